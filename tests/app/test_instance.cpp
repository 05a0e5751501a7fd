// The running-copy check: a real first copy of the window program answering
// this process's check, and a real second copy asking this process.
#include "platform/messagebox.h"
#include "platform/qt/instance.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/qt_modal.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QWidget>
#include <sys/stat.h>

using namespace TestSupport;

namespace {

class InstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteBytes(work.File("a.txt"), MemoFileBytes({{"あ", "仕事", "会議"}}));
        WriteBytes(work.File("b.txt"), MemoFileBytes({{"か", "買い物", "牛乳"}}));
        oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
        Platform::StartRecording();
    }
    void TearDown() override
    {
        for (QProcess* p : started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        qputenv("XDG_RUNTIME_DIR", oldRuntime_);
    }

    // The real program, offscreen, in the work directory, with this test's runtime directory.
    QProcess* Start(const QStringList& args)
    {
        auto* p = new QProcess;
        started.push_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.Path()));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString(work.Path()));
        p->start(QStringLiteral(PALNOTE_GUI_PATH), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    static QString Socket(const QProcess* p) { return Platform::InstanceSocketPath(p->processId()); }

    // A copy that runs its window, once it answers on its socket.
    QProcess* StartFirst(const QStringList& args)
    {
        QProcess* p = Start(args);
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(Socket(p)) && t.elapsed() < 15000 && p->state() == QProcess::Running) {
            QThread::msleep(20);
        }
        EXPECT_TRUE(QFileInfo::exists(Socket(p))) << "the copy did not listen";
        return p;
    }

    // Waits for p to end while this process keeps answering on its own socket.
    static bool EndsWithin(QProcess* p, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (p->state() != QProcess::NotRunning && t.elapsed() < ms) {
            Pump(10);
            p->waitForFinished(10);
        }
        return p->state() == QProcess::NotRunning;
    }

    TempDir runtime; // mkdtemp: user-only, as the runtime directory is
    TempDir work;
    std::vector<QProcess*> started;

private:
    QByteArray oldRuntime_;
};

const char* const Question = "PALNOTEは既に実行中です\nかまわず起動しますか？";

} // namespace

TEST_F(InstanceTest, SameFileEndsWithoutAQuestion)
{
    QProcess* first = StartFirst({QStringLiteral("a.txt")});
    struct stat st
    {
    };
    ASSERT_EQ(stat(Socket(first).toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is open to other users";

    EXPECT_FALSE(Platform::MayStart(QStringLiteral("MEMO (a.txt)")));
    EXPECT_TRUE(Platform::RecordedMessages().empty());

    // The real second copy ends by itself (a question would keep it waiting).
    QProcess* second = Start({QStringLiteral("a.txt")});
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(InstanceTest, OtherFileOrNoneAsksAndTheAnswerDecides)
{
    StartFirst({QStringLiteral("a.txt")});
    for (const char* caption : {"MEMO (b.txt)", "MEMO (無題)"}) {
        for (int answer : {Platform::vbNo, Platform::vbYes}) {
            Platform::StartRecording();
            Platform::SetNextAnswer(answer);
            EXPECT_EQ(Platform::MayStart(QString::fromUtf8(caption)), answer == Platform::vbYes) << caption;
            ASSERT_EQ(Platform::RecordedMessages().size(), 1u) << caption;
            const auto& m = Platform::RecordedMessages()[0];
            EXPECT_EQ(m.Text, Question);
            EXPECT_EQ(m.Flags, Platform::vbYesNo | Platform::vbQuestion);
            EXPECT_TRUE(m.Beeped);
        }
    }
}

TEST_F(InstanceTest, NoRunningCopyStartsWithoutAQuestion)
{
    EXPECT_TRUE(Platform::MayStart(QStringLiteral("MEMO (a.txt)")));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

TEST_F(InstanceTest, TheFirstCopyRaisesItsWindowForTheSameCaptionOnly)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("MEMO (a.txt)"));
    window.showMinimized();
    Pump(20);
    Platform::InstanceServer server(
        [&window](const QString& asked) { return Platform::RaiseIfCaption(&window, asked); });
    ASSERT_TRUE(server.Listen());

    QProcess* second = Start({QStringLiteral("a.txt")});
    ASSERT_TRUE(EndsWithin(second, 15000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(window.isMinimized());

    window.showMinimized();
    Pump(20);
    EXPECT_FALSE(Platform::RaiseIfCaption(&window, QStringLiteral("MEMO (b.txt)")));
    EXPECT_TRUE(window.isMinimized());
}

TEST_F(InstanceTest, SocketLeftByAKilledCopyIsIgnoredAndRemoved)
{
    QProcess* first = StartFirst({QStringLiteral("a.txt")});
    const QString stale = Socket(first);
    first->kill();
    first->waitForFinished(5000);
    ASSERT_TRUE(QFileInfo::exists(stale));

    EXPECT_TRUE(Platform::MayStart(QStringLiteral("MEMO (a.txt)")));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_FALSE(QFileInfo::exists(stale));

    // A real copy starts without a question and answers.
    QProcess* again = StartFirst({QStringLiteral("a.txt")});
    EXPECT_FALSE(Platform::MayStart(QStringLiteral("MEMO (a.txt)")));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_EQ(again->state(), QProcess::Running);
}

TEST_F(InstanceTest, EveryRunningCopyIsAsked)
{
    // Two copies that both run: the second, started beside the first after a Yes, answers too.
    // (It starts in a runtime directory of its own, then its socket is linked in.)
    QProcess* first = StartFirst({QStringLiteral("a.txt")});
    TempDir otherRuntime;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(otherRuntime.Path()));
    auto* second = new QProcess;
    started.push_back(second);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second->setProcessEnvironment(env);
    second->setWorkingDirectory(QString::fromStdString(work.Path()));
    second->start(QStringLiteral(PALNOTE_GUI_PATH), {QStringLiteral("b.txt")});
    ASSERT_TRUE(second->waitForStarted(10000));
    const QString secondSocket = Socket(second);
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(secondSocket) && t.elapsed() < 15000 && second->state() == QProcess::Running) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(QFileInfo::exists(secondSocket));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
    ASSERT_TRUE(QFile::link(secondSocket, Socket(second)));

    EXPECT_FALSE(Platform::MayStart(QStringLiteral("MEMO (b.txt)")));
    EXPECT_FALSE(Platform::MayStart(QStringLiteral("MEMO (a.txt)")));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    Platform::SetNextAnswer(Platform::vbNo);
    EXPECT_FALSE(Platform::MayStart(QStringLiteral("MEMO (c.txt)")));
    EXPECT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(second->state(), QProcess::Running);
}
