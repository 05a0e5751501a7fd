// The window program's command line: a lone --help or --version prints and
// ends without a window; anything else, or a file of that name, is the file.
#include "platform/qt/instance.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <string>

using namespace TestSupport;

namespace {

// The program with no display of any kind: a window could not even start.
ProcessResult RunWithoutDisplay(const std::vector<std::string>& args, const std::string& workDir)
{
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "QT_QPA_PLATFORM", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                     "timeout",      "30", PALNOTE_GUI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, std::string(), workDir);
}

} // namespace

TEST(CommandLine, LoneHelpOrVersionPrintsOnStdoutAndEndsWithoutAWindow)
{
    struct Case
    {
        const char* Arg;
        std::string Begins;
    };
    const Case cases[] = {
        {"--help", "Usage: palnote [FILE]\n"},
        {"--version", "palnote " PALNOTE_VERSION "\n"},
    };
    TempDir work;
    for (const Case& c : cases) {
        const ProcessResult r = RunWithoutDisplay({c.Arg}, work.Path());
        EXPECT_EQ(r.ExitCode, 0) << c.Arg << r.Err;
        EXPECT_EQ(r.Out.rfind(c.Begins, 0), 0u) << c.Arg << ": " << r.Out;
        EXPECT_EQ(r.Err, "") << c.Arg;
    }
    EXPECT_EQ(RunWithoutDisplay({"--version"}, work.Path()).Out, "palnote " PALNOTE_VERSION "\n");
}

TEST(CommandLine, HelpNamesEveryOptionOfTheProgram)
{
    TempDir work;
    const std::string out = RunWithoutDisplay({"--help"}, work.Path()).Out;
    for (const char* word :
         {"--screenshot PICTURE", "--help", "--version", "palnote.ini", "palnote.hlp", "Exit status"}) {
        EXPECT_NE(out.find(word), std::string::npos) << word;
    }
}

// A memo file called "--help" is a file name like any other: the window opens it.
TEST(CommandLine, AFileNamedLikeTheOptionIsOpened)
{
    TempDir work;
    TempDir runtime;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
    for (const char* name : {"--help", "--version"}) {
        WriteBytes(work.File(name), MemoFileBytes({{"あ", "仕事", "会議"}}));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.Path()));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(work.Path()));
        p.start(QStringLiteral(PALNOTE_GUI_PATH), {QString::fromUtf8(name)});
        ASSERT_TRUE(p.waitForStarted(10000));
        // The window's copy listens for later starts once its window is up.
        QElapsedTimer t;
        t.start();
        const QString socket = Platform::InstanceSocketPath(p.processId());
        while (!QFileInfo::exists(socket) && t.elapsed() < 15000 && p.state() == QProcess::Running) {
            QThread::msleep(20);
        }
        EXPECT_TRUE(QFileInfo::exists(socket)) << name << ": no window";
        EXPECT_EQ(p.readAllStandardOutput().toStdString(), "") << name;
        p.kill();
        p.waitForFinished(5000);
    }
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}
