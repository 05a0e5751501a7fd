// The window program's command line: a lone --help or --version prints and
// ends without a window; anything else, or a file of that name, is the file.
#include "platform/qt/instance.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"
#include "tests/support/qt_modal.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>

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

// The window program, offscreen, on arg; true once its window is up (its copy
// then listens for later starts).
bool StartWindow(QProcess& p, const TempDir& work, const TempDir& runtime, const QString& arg)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.Path()));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(work.Path()));
    // No core dump when a signal such as SIGQUIT ends it: where cores go to a
    // collector, the dump could outlast the wait for the end.
    p.setChildProcessModifier([] {
        rlimit none {};
        ::setrlimit(RLIMIT_CORE, &none);
    });
    p.start(QStringLiteral(PALNOTE_GUI_PATH), {arg});
    if (!p.waitForStarted(10000)) {
        return false;
    }
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
    const QString socket = Platform::InstanceSocketPath(p.processId());
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    WaitUntilListening(&p, socket, 15000);
    return QFileInfo::exists(socket);
}

// The signals a process catches, from its status in /proc.
unsigned long long CaughtSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
        }
    }
    return 0;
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
    // A text that standard output does not take is a failure, not a success.
    for (const Case& c : cases) {
        const ProcessResult r
            = RunProcess({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", PALNOTE_GUI_PATH, c.Arg}, "", work.Path());
        EXPECT_EQ(r.ExitCode, 1) << c.Arg;
        EXPECT_EQ(r.Err, "palnote: cannot write the output: " + std::string(std::strerror(ENOSPC)) + "\n") << c.Arg;
    }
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
    for (const char* name : {"--help", "--version"}) {
        WriteBytes(work.File(name), MemoFileBytes({{"あ", "仕事", "会議"}}));
        QProcess p;
        EXPECT_TRUE(StartWindow(p, work, runtime, QString::fromUtf8(name))) << name << ": no window";
        EXPECT_EQ(p.readAllStandardOutput().toStdString(), "") << name;
        p.kill();
        p.waitForFinished(5000);
    }
}

// Files the window has open for writing (a memo file being saved, the receive
// file) hold memo text: each of the signals that end a program runs the cleanup
// that takes them away, and then ends the window by the same signal.
TEST(CommandLine, TheWindowCleansUpOnTheSignalsThatEndAProgramAndEndsByThem)
{
    TempDir work;
    TempDir runtime;
    WriteBytes(work.File("a.txt"), MemoFileBytes({{"あ", "仕事", "会議"}}));
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        QProcess p;
        ASSERT_TRUE(StartWindow(p, work, runtime, QStringLiteral("a.txt"))) << strsignal(sig);
        EXPECT_TRUE(CaughtSignals(p.processId()) & (1ULL << (sig - 1))) << strsignal(sig) << " is not caught";
        ASSERT_EQ(kill(static_cast<pid_t>(p.processId()), sig), 0);
        ASSERT_TRUE(p.waitForFinished(10000)) << strsignal(sig);
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << strsignal(sig);
    }
}
