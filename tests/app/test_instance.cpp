// The running-copy check between two real processes of the window program.
#include "tests/support/gui_mainwindow.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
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
    }

    // Starts palnote with args; answer is what its message boxes get (6 Yes, 7 No).
    QProcess* Start(const QStringList& args, int answer)
    {
        auto* p = new QProcess;
        started.push_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.Path()));
        env.insert(QStringLiteral("PALNOTE_TEST_ANSWER"), QString::number(answer));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString(work.Path()));
        p->start(QStringLiteral(PALNOTE_GUI_PATH), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    QString Socket() const
    {
        return QString::fromStdString(runtime.Path()) + QStringLiteral("/palnote-%1.sock").arg(getuid());
    }

    // The first copy, once it answers on its socket.
    QProcess* StartFirst(const QStringList& args)
    {
        QProcess* p = Start(args, 6);
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(Socket()) && t.elapsed() < 15000 && p->state() == QProcess::Running) {
            QThread::msleep(20);
        }
        EXPECT_TRUE(QFileInfo::exists(Socket())) << "the first copy did not listen";
        return p;
    }

    static QString Err(QProcess* p) { return QString::fromUtf8(p->readAllStandardError()); }

    TempDir runtime; // mkdtemp: user-only, as the runtime directory is
    TempDir work;
    std::vector<QProcess*> started;
};

const char* const Question = "PALNOTEは既に実行中です\nかまわず起動しますか？";

} // namespace

TEST_F(InstanceTest, SameFileRaisesTheFirstCopyAndEnds)
{
    QProcess* first = StartFirst({QStringLiteral("a.txt")});
    struct stat st
    {
    };
    ASSERT_EQ(stat(Socket().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is open to other users";

    QProcess* second = Start({QStringLiteral("a.txt")}, 7);
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(Err(second).contains(QStringLiteral("MSGBOX"))) << "asked a question";
    first->waitForReadyRead(2000);
    EXPECT_TRUE(Err(first).contains(QStringLiteral("RAISED MEMO (a.txt)")));
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(InstanceTest, OtherFileAsksAndNoEnds)
{
    StartFirst({QStringLiteral("a.txt")});
    for (const QStringList& args : {QStringList {QStringLiteral("b.txt")}, QStringList {}}) {
        QProcess* second = Start(args, 7);
        ASSERT_TRUE(second->waitForFinished(15000));
        EXPECT_EQ(second->exitCode(), 0);
        const QString err = Err(second);
        EXPECT_TRUE(err.contains(QStringLiteral("flags=36: ") + QString::fromUtf8(Question))) << err.toStdString();
    }
}

TEST_F(InstanceTest, OtherFileAndYesStartsAnyway)
{
    StartFirst({});
    QProcess* second = Start({QStringLiteral("b.txt")}, 6);
    EXPECT_FALSE(second->waitForFinished(1500)); // it runs its own window
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_TRUE(Err(second).contains(QString::fromUtf8(Question)));
}

TEST_F(InstanceTest, SocketLeftByAKilledCopyIsTakenOver)
{
    QProcess* first = StartFirst({QStringLiteral("a.txt")});
    first->kill();
    first->waitForFinished(5000);
    ASSERT_TRUE(QFileInfo::exists(Socket()));

    QProcess* again = Start({QStringLiteral("a.txt")}, 6);
    // No question: nobody answers on the old socket.
    EXPECT_FALSE(again->waitForFinished(1500));
    QProcess* third = Start({QStringLiteral("a.txt")}, 7);
    ASSERT_TRUE(third->waitForFinished(15000));
    EXPECT_FALSE(Err(third).contains(QStringLiteral("MSGBOX")));
    again->waitForReadyRead(2000);
    const QString err = Err(again);
    EXPECT_FALSE(err.contains(QStringLiteral("MSGBOX"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("RAISED")));
}
