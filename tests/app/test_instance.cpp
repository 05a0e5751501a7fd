// The running-copy check: a real first copy of the window program answering
// this process's check, and a real second copy asking this process.
#include "platform/messagebox.h"
#include "platform/qt/instance.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "ui/formmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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
        WaitUntilListening(p, Socket(p), 15000);
        EXPECT_TRUE(QFileInfo::exists(Socket(p))) << "the copy did not listen";
        return p;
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
    Platform::InstanceServer server([&window](const QString& asked) { return asked == window.windowTitle(); },
                                    [&window](const QByteArray& token) { Platform::RaiseWindow(&window, token); });
    ASSERT_TRUE(server.Listen());

    QProcess* second = Start({QStringLiteral("a.txt")});
    ASSERT_TRUE(EndsWhilePumping(second, 15000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(window.isMinimized());

    window.showMinimized();
    Pump(20);
    EXPECT_FALSE(Platform::RaiseIfCaption(&window, QStringLiteral("MEMO (b.txt)")));
    EXPECT_TRUE(window.isMinimized());
}

// The second copy hands its activation token to the copy with its file only, which
// raises its window with it; a token that is not one plain line is not passed on.
// Without XDG_ACTIVATION_TOKEN the launcher's startup id is the token (GLib before 2.76).
TEST_F(InstanceTest, TheSecondCopysActivationTokenReachesTheCopyThatRaises)
{
    std::vector<QByteArray> raisedWith;
    int asked = 0;
    bool same = true;
    Platform::InstanceServer server(
        [&](const QString& caption) {
            ++asked;
            return same && caption == QStringLiteral("MEMO (a.txt)");
        },
        [&raisedWith](const QByteArray& token) { raisedWith.push_back(token); });
    ASSERT_TRUE(server.Listen());

    struct Case
    {
        const char* token; // XDG_ACTIVATION_TOKEN; nullptr: none in the environment
        const char* startupId; // DESKTOP_STARTUP_ID; nullptr: none
        QByteArray passed;
    };
    const Case cases[] = {
        {"launcher-token_42.x", nullptr, "launcher-token_42.x"},
        {nullptr, nullptr, ""},
        {"", nullptr, ""},
        {"two words", nullptr, ""},
        {nullptr, "nautilus-2841-host-palnote-1_TIME7311", "nautilus-2841-host-palnote-1_TIME7311"},
        {"launcher-token_42.x", "nautilus_TIME1", "launcher-token_42.x"},
        {"", "nautilus_TIME1", "nautilus_TIME1"},
        {nullptr, "two words", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.token ? c.token : "(none)") + " / " + (c.startupId ? c.startupId : "(none)"));
        raisedWith.clear();
        auto* second = new QProcess;
        started.push_back(second);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.Path()));
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        if (c.token) {
            env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QString::fromUtf8(c.token));
        }
        if (c.startupId) {
            env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromUtf8(c.startupId));
        }
        second->setProcessEnvironment(env);
        second->setWorkingDirectory(QString::fromStdString(work.Path()));
        second->start(QStringLiteral(PALNOTE_GUI_PATH), {QStringLiteral("a.txt")});
        ASSERT_TRUE(second->waitForStarted(10000));
        ASSERT_TRUE(EndsWhilePumping(second, 15000));
        EXPECT_EQ(second->exitCode(), 0);
        // Raised before the second copy ended.
        EXPECT_EQ(raisedWith, std::vector<QByteArray> {c.passed});
    }

    // Asked about another file, the copy raises nothing (the second copy then asks
    // its question, and is ended here).
    same = false;
    raisedWith.clear();
    const int before = asked;
    QProcess* other = Start({QStringLiteral("b.txt")});
    QElapsedTimer t;
    t.start();
    while (asked == before && t.elapsed() < 15000) {
        Pump(10);
    }
    Pump(50);
    EXPECT_EQ(asked, before + 1);
    EXPECT_TRUE(raisedWith.empty());
    other->kill();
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

// A copy too busy to take its connections at once (its backlog full) is still
// there: the check waits for it instead of starting a second copy unasked.
TEST_F(InstanceTest, ACopyWithAFullBacklogIsWaitedForAndAsked)
{
    QProcess* first = StartFirst({QStringLiteral("a.txt")});
    const QByteArray path = QFile::encodeName(Socket(first));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const auto pid = static_cast<pid_t>(first->processId());
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    std::vector<int> waiting;
    bool full = false;
    for (int i = 0; i < 64 && !full; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            waiting.push_back(fd);
        } else {
            full = errno == EAGAIN;
            close(fd);
        }
    }
    ASSERT_TRUE(full) << "the backlog never filled";
    // The copy goes on a little later and takes everything queued.
    std::thread resume([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGCONT);
    });
    const bool mayStart = Platform::MayStart(QStringLiteral("MEMO (a.txt)"));
    resume.join();
    for (const int fd : waiting) {
        close(fd);
    }
    EXPECT_FALSE(mayStart);
    EXPECT_TRUE(Platform::RecordedMessages().empty());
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
    WaitUntilListening(second, secondSocket, 15000);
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

namespace {

// Sets (or, for nullptr, unsets) one environment variable for a scope.
class EnvSet
{
public:
    EnvSet(const char* name, const char* value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , old_(qgetenv(name))
    {
        Set(value);
    }
    ~EnvSet() { had_ ? (void)qputenv(name_, old_) : (void)qunsetenv(name_); }
    void Set(const char* value) { value ? (void)qputenv(name_, value) : (void)qunsetenv(name_); }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

constexpr uid_t Nobody = 65534;

// A socket of another user: listens at path as user nobody and answers "1" to any line,
// as a copy with the same caption would. Returns 1 when any line but the closing "END"
// reached it, 0 when none did. Raw system calls only: it runs in a child of this process.
int ListenAsAnotherUser(const char* path)
{
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    // Open to everyone only once it listens, which is when the test goes on.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 8) != 0
        || chmod(path, 0777) != 0)
        return 3;
    int told = 0;
    for (;;) {
        pollfd wait {s, POLLIN, 0};
        if (poll(&wait, 1, 60000) <= 0)
            return 4;
        const int c = accept(s, nullptr, nullptr);
        if (c < 0)
            return 5;
        char line[512];
        std::size_t got = 0;
        pollfd in {c, POLLIN, 0};
        while (got < sizeof line && poll(&in, 1, 5000) > 0) {
            const ssize_t n = read(c, line + got, sizeof line - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
            if (std::memchr(line, '\n', got))
                break;
        }
        if (got == 4 && std::memcmp(line, "END\n", 4) == 0) {
            close(c);
            return told;
        }
        if (got > 0)
            told = 1;
        (void)!send(c, "1\n", 2, MSG_NOSIGNAL);
        close(c);
    }
}

// Runs ListenAsAnotherUser aside until Close; the socket is ready when Start returns.
class AnotherUsersSocket
{
public:
    explicit AnotherUsersSocket(std::string path)
        : path_(std::move(path))
    {
        result_ = std::async(std::launch::async, [this] {
            return TestSupport::RunUnprivileged([this] { return ListenAsAnotherUser(path_.c_str()); });
        });
        struct stat st
        {
        };
        QElapsedTimer t;
        t.start();
        while ((stat(path_.c_str(), &st) != 0 || (st.st_mode & 0777) != 0777) && t.elapsed() < 30000
               && result_.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) { }
        ready_ = stat(path_.c_str(), &st) == 0 && st.st_uid == Nobody && (st.st_mode & 0777) == 0777;
    }
    bool Ready() const { return ready_; }
    // 0 when nothing reached the socket, 1 when a caption did.
    int Close()
    {
        const int c = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            (void)!send(c, "END\n", 4, MSG_NOSIGNAL);
        close(c);
        return result_.get();
    }

private:
    std::string path_;
    std::future<int> result_;
    bool ready_ = false;
};

std::string Local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::string Folder(const QString& socketPath)
{
    return Local(QFileInfo(socketPath).path());
}

} // namespace

// The sockets live in a folder that the user owns and nobody else may enter: the runtime
// directory when it is one, else a folder of the user's own in the temporary folder.
TEST_F(InstanceTest, TheSocketFolderIsPrivateToTheUser)
{
    TempDir temp;
    TempDir folders;
    const std::string own = temp.File("palnote-" + std::to_string(getuid()));
    EnvSet tmpdir("TMPDIR", temp.Path().c_str());

    struct Case
    {
        const char* what;
        std::function<std::string()> make; // the runtime directory's name
        bool used;
    };
    int n = 0;
    // Empty when the folder cannot be made: only root makes one for another user.
    auto folder = [&folders, &n](mode_t mode, uid_t owner) {
        if (owner != geteuid() && geteuid() != 0)
            return std::string();
        const std::string path = folders.File(std::to_string(n++));
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    };
    const std::vector<Case> cases = {
        {"own, 0700", [&] { return folder(0700, getuid()); }, true},
        {"own, 0755", [&] { return folder(0755, getuid()); }, false},
        {"own, 0770", [&] { return folder(0770, getuid()); }, false},
        {"own, 0701", [&] { return folder(0701, getuid()); }, false},
        {"another user's, 0700", [&] { return folder(0700, Nobody); }, false},
        {"shared, 1777", [&] { return folder(01777, geteuid()); }, false},
        {"a file",
         [&] {
             const std::string path = folders.File("file");
             WriteBytes(path, "x");
             return path;
         },
         false},
        {"relative", [] { return std::string("runtime"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string runtime = c.make();
        if (runtime.empty())
            continue;
        EnvSet xdg("XDG_RUNTIME_DIR", runtime.c_str());
        EXPECT_EQ(Folder(Platform::InstanceSocketPath()), c.used ? runtime : own);
    }

    // Without a runtime directory, the user's own folder in the temporary folder is made
    // for the user alone.
    EnvSet xdg("XDG_RUNTIME_DIR", nullptr);
    rmdir(own.c_str());
    EXPECT_EQ(Folder(Platform::InstanceSocketPath()), own);
    struct stat st
    {
    };
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Where that folder is not the user's alone (another user may have made it first),
    // none is used at all.
    const std::vector<Case> planted = {
        {"another user's", [&] { return folder(0700, Nobody); }, false},
        {"own, 0755", [&] { return folder(0755, getuid()); }, false},
        {"a link to an own private folder", [&] { return folder(0700, getuid()); }, false},
    };
    for (const Case& c : planted) {
        SCOPED_TRACE(c.what);
        rmdir(own.c_str());
        const std::string made = c.make();
        if (made.empty())
            continue;
        if (std::string(c.what).rfind("a link", 0) == 0)
            ASSERT_EQ(symlink(made.c_str(), own.c_str()), 0);
        else
            ASSERT_EQ(rename(made.c_str(), own.c_str()), 0);
        EXPECT_EQ(Platform::InstanceSocketPath(), QString());
        Platform::InstanceServer server([](const QString&) { return true; }, nullptr);
        EXPECT_FALSE(server.Listen());
        EXPECT_TRUE(Platform::MayStart(QStringLiteral("MEMO (a.txt)")));
        unlink(own.c_str());
    }
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

// The shared temporary folder is never the socket folder, even when another user took
// the names of the fallback folders first: a socket planted there is told nothing and
// cannot end a start.
TEST_F(InstanceTest, ASocketPlantedInTheSharedTemporaryFolderIsNeverAsked)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user is played by nobody, which needs root";
    TempDir shared;
    ASSERT_EQ(chmod(shared.Path().c_str(), 01777), 0);
    const std::string uid = std::to_string(getuid());
    // Qt's fallback runtime directory and this program's own folder.
    const std::vector<std::string> taken = {"runtime-" + std::string(getpwuid(geteuid())->pw_name), "palnote-" + uid};
    for (const std::string& name : taken) {
        const std::string path = shared.File(name);
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        ASSERT_EQ(chown(path.c_str(), Nobody, Nobody), 0);
    }
    AnotherUsersSocket planted(shared.File("palnote-" + uid + "-1.sock"));
    ASSERT_TRUE(planted.Ready());

    EnvSet tmpdir("TMPDIR", shared.Path().c_str());
    EnvSet xdg("XDG_RUNTIME_DIR", nullptr);
    EXPECT_TRUE(Platform::MayStart(QStringLiteral("MEMO (a.txt)")));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    Platform::InstanceServer server([](const QString&) { return true; }, nullptr);
    EXPECT_FALSE(server.Listen());
    EXPECT_EQ(planted.Close(), 0) << "the caption reached another user's socket";
}

// In the user's own folder, a socket that another user answers on (linked in here) is
// told no caption and its answer does not count.
TEST_F(InstanceTest, ASocketOfAnotherUserIsToldNothingAndNotHeard)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user is played by nobody, which needs root";
    TempDir shared;
    ASSERT_EQ(chmod(shared.Path().c_str(), 0777), 0);
    AnotherUsersSocket planted(shared.File("planted.sock"));
    ASSERT_TRUE(planted.Ready());
    ASSERT_EQ(symlink(shared.File("planted.sock").c_str(), Local(Platform::InstanceSocketPath(4242)).c_str()), 0);

    EXPECT_TRUE(Platform::MayStart(QStringLiteral("MEMO (a.txt)")));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_EQ(planted.Close(), 0) << "the caption reached another user's socket";
}

// A running copy does not answer a peer of another user (which could only reach its
// socket through a link to it that is open to everyone).
TEST_F(InstanceTest, TheRunningCopyDoesNotAnswerAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user is played by nobody, which needs root";
    std::vector<QString> asked;
    Platform::InstanceServer server(
        [&asked](const QString& caption) {
            asked.push_back(caption);
            return true;
        },
        nullptr);
    ASSERT_TRUE(server.Listen());
    TempDir shared;
    ASSERT_EQ(chmod(shared.Path().c_str(), 0777), 0);
    const std::string door = shared.File("door.sock");
    ASSERT_EQ(link(Local(Platform::InstanceSocketPath()).c_str(), door.c_str()), 0);
    ASSERT_EQ(chmod(door.c_str(), 0777), 0);

    // 1 when an answer came, 0 when the copy closed without one, 3 when it kept silent.
    auto answer = std::async(std::launch::async, [&door] {
        return TestSupport::RunUnprivileged([&door]() -> int {
            const int c = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, door.c_str(), sizeof address.sun_path - 1);
            if (connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return 2;
            (void)!send(c, "MEMO (a.txt)\n", 13, MSG_NOSIGNAL);
            char reply[4];
            pollfd in {c, POLLIN, 0};
            if (poll(&in, 1, 30000) <= 0)
                return 3;
            // Closed or reset without a byte: no answer.
            return read(c, reply, sizeof reply) > 0 ? 1 : 0;
        });
    });
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        Pump(10);
    }
    EXPECT_EQ(answer.get(), 0);
    EXPECT_TRUE(asked.empty());
}

// The check is one per display: a copy showing its window on another display is not
// asked about, so it neither raises a window out of sight nor brings the question.
TEST_F(InstanceTest, OnlyACopyOnTheSameDisplayIsAsked)
{
    EnvSet wayland("WAYLAND_DISPLAY", nullptr);
    EnvSet display("DISPLAY", ":71");
    StartFirst({QStringLiteral("a.txt")});

    struct Case
    {
        const char* wayland;
        const char* display;
        const char* caption;
        bool starts;
        bool asks;
    };
    const Case cases[] = {
        {nullptr, ":72", "MEMO (a.txt)", true, false},     {nullptr, nullptr, "MEMO (a.txt)", true, false},
        {"wayland-0", ":71", "MEMO (a.txt)", true, false}, {nullptr, ":71.0", "MEMO (a.txt)", false, false},
        {nullptr, ":71", "MEMO (b.txt)", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wayland ? c.wayland : "-") + " " + (c.display ? c.display : "-"));
        wayland.Set(c.wayland);
        display.Set(c.display);
        Platform::StartRecording();
        if (c.asks)
            Platform::SetNextAnswer(Platform::vbNo);
        EXPECT_EQ(Platform::MayStart(QString::fromUtf8(c.caption)), c.starts);
        EXPECT_EQ(Platform::RecordedMessages().size(), c.asks ? 1u : 0u);
    }
}

// A name in Shift-JIS or other bytes that are not UTF-8 reaches the program as
// it is: the shell hands the bytes over unconverted.
TEST_F(InstanceTest, FileNamesThatAreNotUtf8AreComparedByTheirBytes)
{
    const std::string name = "\xFF\x83\x81\x83\x82.txt"; // shown as "�メモ.txt"
    const std::string alike = "\xFE\x83\x81\x83\x82.txt"; // shown the same
    WriteBytes(work.File(name), MemoFileBytes({{"あ", "仕事", "会議"}}));
    WriteBytes(work.File(alike), MemoFileBytes({{"か", "買い物", "牛乳"}}));
    ASSERT_EQ(ShownFileName(name), ShownFileName(alike));

    const auto startNamed = [this](const std::string& bytes) {
        auto* p = new QProcess;
        started.push_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.Path()));
        QString octal;
        for (unsigned char c : bytes) {
            octal += QStringLiteral("\\%1").arg(c, 3, 8, QLatin1Char('0'));
        }
        env.insert(QStringLiteral("PALNOTE_NAME_BYTES"), octal);
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString(work.Path()));
        // The name's bytes as octal escapes, so that no conversion touches them.
        p->start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf \"$PALNOTE_NAME_BYTES\")\""),
                  QStringLiteral(PALNOTE_GUI_PATH)});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    };

    QProcess* first = startNamed(name);
    WaitUntilListening(first, Socket(first), 15000);
    ASSERT_TRUE(QFileInfo::exists(Socket(first))) << "the copy did not listen";

    // The same bytes: the running copy has the file open.
    EXPECT_FALSE(Platform::MayStart(CaptionKey(name)));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    QProcess* second = startNamed(name);
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // A name shown alike is another file: the question comes.
    Platform::SetNextAnswer(Platform::vbNo);
    EXPECT_FALSE(Platform::MayStart(CaptionKey(alike)));
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, Question);
}
