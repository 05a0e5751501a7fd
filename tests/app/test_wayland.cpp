// The window program natively on Wayland: this test's QApplication talks to a
// headless weston of its own (started by main() below, in a private runtime
// directory), and so do the copies of the program it starts.
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/instance.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/memos.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_main.h"
#include "tests/support/qt_modal.h"
#include "ui/formmain.h"
#include "ui/formmove.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace TestSupport;

namespace {

constexpr const char* SocketName = "palnote-test-wayland";
constexpr uid_t Nobody = 65534;

// A compositor with a headless backend in a runtime directory of its own (mkdtemp:
// 0700, as Wayland wants it); ended with the object. One that refuses root (sway)
// runs as nobody, who then owns that directory.
class HeadlessCompositor
{
public:
    struct Options
    {
        std::vector<std::string> Argv; // the program first, looked up in PATH
        std::vector<std::string> Env; // NAME=VALUE, beside this process's environment
        std::string Socket; // empty: the one it makes itself
        bool RefusesRoot = false;
    };

    explicit HeadlessCompositor(const Options& options)
        : socket_(options.Socket)
        , named_(!options.Socket.empty())
    {
        const std::string log = runtime_.File("compositor.log");
        const bool asNobody = options.RefusesRoot && geteuid() == 0;
        if (asNobody && chown(runtime_.Path().c_str(), Nobody, Nobody) != 0) {
            reason_ = "the runtime directory cannot be given to nobody";
            return;
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) {
                env.emplace_back(*e);
            }
        }
        env.push_back("XDG_RUNTIME_DIR=" + runtime_.Path());
        env.push_back("HOME=" + runtime_.Path());
        env.insert(env.end(), options.Env.begin(), options.Env.end());
        std::vector<std::string> argv = options.Argv;
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe after a fork from a process with threads.
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(logFd, 1);
            dup2(logFd, 2);
            if (asNobody && (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)) {
                _exit(126);
            }
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(logFd);
        if (pid_ < 0) {
            reason_ = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
            return;
        }
        // Ready once its socket takes connections.
        for (int waited = 0; waited < 15000; waited += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                reason_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                    ? argv[0] + " is not installed (scripts/install-deps.sh brings it)"
                    : argv[0] + " ended at once: " + ReadBytes(log);
                return;
            }
            if (Connects()) {
                return;
            }
            usleep(20000);
        }
        reason_ = argv[0] + " did not listen within 15 s: " + ReadBytes(log);
    }
    ~HeadlessCompositor()
    {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        for (int waited = 0; waited < 5000; waited += 20) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                return;
            }
            usleep(20000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // Empty when the compositor is up.
    const std::string& SkipReason() const { return reason_; }
    const std::string& RuntimeDir() const { return runtime_.Path(); }
    const std::string& Socket() const { return socket_; }

private:
    bool Connects()
    {
        if (!named_ && socket_.empty()) {
            // Named by the compositor: wayland-N beside its lock file.
            for (const std::string& name : DirEntries(runtime_.Path())) {
                if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) {
                    socket_ = name;
                }
            }
            if (socket_.empty()) {
                return false;
            }
        }
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = runtime_.File(socket_);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) {
            close(fd);
        }
        return ok;
    }

    TempDir runtime_;
    std::string socket_;
    bool named_;
    pid_t pid_ = -1;
    std::string reason_;
};

HeadlessCompositor* Compositor = nullptr;

// The environment of a copy of the program on this test's compositor.
QProcessEnvironment WaylandEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(SocketName));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(Compositor->RuntimeDir()));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    return env;
}

class WaylandTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        if (!Compositor->SkipReason().empty()) {
            PALNOTE_SKIP_WITHOUT_COMPONENT(Compositor->SkipReason());
        }
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        Platform::StartRecording();
    }
    void TearDown() override
    {
        for (QProcess* p : started_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        MainWindowTest::TearDown();
    }

    // The main window with a file of three memos in one category, shown and exposed.
    FormMain* OpenFile()
    {
        WriteBytes(dir.File("a.txt"), MemoFileBytes({{"か", "四", "A"}, {"か", "四", "B"}, {"か", "四", "C"}}));
        FormMain* main = Open(QStringLiteral("a.txt"));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main, 10000));
        return main;
    }

    // The move started on row source of the individual list; the panel it shows.
    FormMoveMsg* StartMove(int source)
    {
        w->Bunrui_Botn_Click();
        w->Lists.SelectListLine(0);
        w->KobetuBotn_Click();
        w->Lists.SelectListLine(source);
        EXPECT_TRUE(ChooseMenuItem(w->Menu_Move));
        const auto panels = w->findChildren<FormMoveMsg*>();
        return panels.isEmpty() ? nullptr : panels.last();
    }

    QProcess* Start(const QStringList& args, const QProcessEnvironment& env)
    {
        auto* p = new QProcess;
        started_.push_back(p);
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString(dir.Path()));
        p->start(QStringLiteral(PALNOTE_GUI_PATH), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

private:
    std::vector<QProcess*> started_;
};

// Answers the next real message box with its first button; what it saw stays here.
struct BoxWatch
{
    QString Text;
    const QWindow* TransientParent = nullptr;
    bool Seen = false;
    QTimer Timer;

    BoxWatch()
    {
        Timer.setInterval(20);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->windowHandle() || box->buttons().isEmpty()) {
                return;
            }
            Seen = true;
            Text = box->text();
            TransientParent = box->windowHandle()->transientParent();
            box->buttons().value(0)->click();
        });
        Timer.start();
    }
};

// The real boxes, not the recorder, while one lives.
class RealBoxes
{
public:
    RealBoxes()
    {
        Platform::StopRecording();
        Platform::InstallQtHandlers();
    }
    ~RealBoxes() { Platform::StartRecording(); }
    RealBoxes(const RealBoxes&) = delete;
    RealBoxes& operator=(const RealBoxes&) = delete;
};

} // namespace

TEST_F(WaylandTest, TheWindowOpensAFileOnTheCompositor)
{
    FormMain* main = OpenFile();
    ASSERT_NE(main->windowHandle(), nullptr);
    EXPECT_NE(main->windowHandle()->handle(), nullptr);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("MEMO (a.txt)"));
    EXPECT_EQ(ListLines(main).size(), 3u);
}

// The compositor places windows as it likes, so the panel is drawn inside the main
// window, over its text pane: always where it belongs and above what it covers.
TEST_F(WaylandTest, TheMovePanelLiesInsideTheMainWindowOverItsTextPane)
{
    OpenFile();
    FormMoveMsg* panel = StartMove(0);
    ASSERT_NE(panel, nullptr);
    Pump(50);
    EXPECT_FALSE(panel->isWindow());
    EXPECT_EQ(panel->window(), w.get());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), w->Text1->mapTo(w.get(), QPoint(0, 2 * w->Label2->height())));
    EXPECT_TRUE(w->rect().contains(panel->geometry())) << "the panel is cut off by the main window's edge";
    // Above the text pane it covers: a click there reaches the panel.
    const QWidget* hit = w->childAt(panel->geometry().center());
    EXPECT_TRUE(hit == panel || panel->isAncestorOf(hit));
    EXPECT_EQ(w->childAt(panel->mapTo(w.get(), panel->CmdOk->geometry().center())), panel->CmdOk);

    ClickRow(w->List1, 2);
    const QPointer<FormMoveMsg> closing(panel);
    MouseClick(panel->CmdOk, panel->CmdOk->rect().center());
    Pump(50);
    EXPECT_EQ(ListLines(w.get()), (std::vector<std::string> {"B", "A", "C"}));
    EXPECT_TRUE(!closing || !closing->isVisible());
    EXPECT_FALSE(w->Lists.Moving);
    EXPECT_TRUE(w->Dirty);
}

// A box without a transient parent is placed anywhere by the compositor: every box
// belongs to the main window, also when the compositor has not activated it.
TEST_F(WaylandTest, AMessageBoxBelongsToTheMainWindow)
{
    OpenFile();
    FormMoveMsg* panel = StartMove(1);
    ASSERT_NE(panel, nullptr);
    {
        RealBoxes real;
        BoxWatch watch;
        MouseClick(panel->CmdOk, panel->CmdOk->rect().center()); // the source row again
        Pump(50);
        EXPECT_TRUE(watch.Seen);
        EXPECT_EQ(watch.Text.toStdString(), "移動元と異動先が同じです");
        EXPECT_EQ(watch.TransientParent, w->windowHandle());
    }
    // The move goes on.
    EXPECT_TRUE(w->Lists.Moving);
    MouseClick(panel->CmdCancel, panel->CmdCancel->rect().center());
    Pump(50);
    EXPECT_FALSE(w->Lists.Moving);
}

// A second copy for the same file ends and hands its activation token to the running
// copy, which raises its window with it and keeps no token behind.
TEST_F(WaylandTest, ASecondCopyRaisesTheRunningCopyWithItsToken)
{
    FormMain* main = OpenFile();
    std::vector<QByteArray> raisedWith;
    Platform::InstanceServer server([main](const QString& asked) { return asked == main->windowTitle(); },
                                    [main, &raisedWith](const QByteArray& token) {
                                        raisedWith.push_back(token);
                                        Platform::RaiseWindow(main, token);
                                    });
    ASSERT_TRUE(server.Listen());

    QProcessEnvironment env = WaylandEnvironment();
    env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("palnote-test-token"));
    QProcess* second = Start({QStringLiteral("a.txt")}, env);
    ASSERT_TRUE(EndsWhilePumping(second, 20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(raisedWith, std::vector<QByteArray> {"palnote-test-token"});
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMinimized());
}

// The real program as the first copy on the compositor: it answers, and a second
// copy for its file ends without a question while the first goes on.
TEST_F(WaylandTest, TheProgramRunsAsTheFirstCopyOnTheCompositor)
{
    WriteBytes(dir.File("b.txt"), MemoFileBytes({{"あ", "仕事", "会議"}}));
    QProcess* first = Start({QStringLiteral("b.txt")}, WaylandEnvironment());
    const QString socket = Platform::InstanceSocketPath(first->processId());
    WaitUntilListening(first, socket, 20000);
    ASSERT_TRUE(QFileInfo::exists(socket)) << first->readAllStandardError().toStdString();

    EXPECT_FALSE(Platform::MayStart(QStringLiteral("MEMO (b.txt)")));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    QProcessEnvironment env = WaylandEnvironment();
    env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("another-token"));
    QProcess* second = Start({QStringLiteral("b.txt")}, env);
    ASSERT_TRUE(EndsWhilePumping(second, 20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

// weston has no activation protocol; sway has. There the running copy asks the
// compositor to activate its window with the very token the second copy was started
// with (seen in the Wayland messages the running copy sends).
TEST(WaylandActivation, TheRunningCopyActivatesItsWindowWithTheSecondCopysToken)
{
    TempDir config;
    WriteBytes(config.File("sway.conf"), "xwayland disable\n");
    chmod(config.Path().c_str(), 0755);
    HeadlessCompositor sway(
        HeadlessCompositor::Options {{"sway", "-c", config.File("sway.conf")},
                                     {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"},
                                     {},
                                     true});
    if (!sway.SkipReason().empty()) {
        PALNOTE_SKIP_WITHOUT_COMPONENT(sway.SkipReason());
    }
    TempDir work;
    TempDir tmp; // the copies' socket folder, should the runtime directory be nobody's
    WriteBytes(work.File("a.txt"), MemoFileBytes({{"あ", "仕事", "会議"}}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromStdString(sway.Socket()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(sway.RuntimeDir()));
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.Path()));
    env.insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), QStringLiteral("1"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));

    QProcess first;
    QProcessEnvironment traced = env;
    traced.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    first.setProcessEnvironment(traced);
    first.setWorkingDirectory(QString::fromStdString(work.Path()));
    first.start(QStringLiteral(PALNOTE_GUI_PATH), {QStringLiteral("a.txt")});
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray messages;
    const auto sent = [&first, &messages](const QByteArray& what, int ms) {
        QElapsedTimer t;
        t.start();
        while (!messages.contains(what) && t.elapsed() < ms && first.state() == QProcess::Running) {
            first.waitForReadyRead(50);
            messages += first.readAllStandardError();
        }
        return messages.contains(what);
    };
    // Shown with the file; then it listens, in the runtime directory or its stand-in.
    ASSERT_TRUE(sent("set_title(\"MEMO (a.txt)\")", 20000)) << messages.right(2000).toStdString();
    const auto listening = [&tmp, &sway] {
        for (const std::string& dir : {sway.RuntimeDir(), tmp.File("palnote-" + std::to_string(getuid()))}) {
            for (const std::string& name : DirEntries(dir)) {
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) {
                    return true;
                }
            }
        }
        return false;
    };
    QElapsedTimer t;
    t.start();
    while (!listening() && t.elapsed() < 20000) {
        first.waitForReadyRead(20);
        messages += first.readAllStandardError();
    }
    ASSERT_TRUE(listening());

    QProcess second;
    env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("palnote-activation-test"));
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(QString::fromStdString(work.Path()));
    second.start(QStringLiteral(PALNOTE_GUI_PATH), {QStringLiteral("a.txt")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(sent(".activate(\"palnote-activation-test\", wl_surface@", 10000))
        << messages.right(2000).toStdString();
    first.kill();
    first.waitForFinished(5000);
}

// Before the QApplication: the compositor this process and its children show on.
int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    }
    std::unique_ptr<HeadlessCompositor> weston;
    if (!listing) {
        weston = std::make_unique<HeadlessCompositor>(HeadlessCompositor::Options {
            {"weston", "--backend=headless-backend.so", std::string("--socket=") + SocketName, "--idle-time=0"},
            {},
            SocketName});
        Compositor = weston.get();
    }
    if (weston && weston->SkipReason().empty()) {
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        setenv("WAYLAND_DISPLAY", SocketName, 1);
        setenv("XDG_RUNTIME_DIR", weston->RuntimeDir().c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("XDG_ACTIVATION_TOKEN");
        // Qt's title bars load the GL driver, whose allocations outlive the process and
        // would be blamed on it by the leak check; they draw nothing looked at here.
        setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    return RunQtTests(argc, argv);
}
