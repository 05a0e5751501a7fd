// The launcher's "starting" feedback on X11: a second copy that hands its file to the
// running copy shows no window, so it sends the startup notification's "remove"
// itself. Heard here as a launcher hears it, on a real X server (Xvfb).
#include "platform/qt/instance.h"
#include "platform/qt/startupnotify.h"
#include "tests/support/daemon.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"
#include "tests/support/qt_modal.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

using namespace TestSupport;

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t {XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// An X client that listens on the root window as a launcher does and puts together
// the startup messages sent there.
class StartupListener
{
public:
    explicit StartupListener(const std::string& display)
        : c_(xcb_connect(display.c_str(), nullptr))
    {
        if (xcb_connection_has_error(c_)) {
            return;
        }
        begin_ = Atom(c_, "_NET_STARTUP_INFO_BEGIN");
        more_ = Atom(c_, "_NET_STARTUP_INFO");
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_generic_error_t* error
            = xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root, XCB_CW_EVENT_MASK, &mask));
        ok_ = !error;
        std::free(error);
    }
    ~StartupListener() { xcb_disconnect(c_); }
    StartupListener(const StartupListener&) = delete;
    StartupListener& operator=(const StartupListener&) = delete;

    bool Ok() const { return ok_; }

    // Every whole message sent since the last call; a round trip first, so that all
    // the server delivered so far is in.
    std::vector<std::string> Messages()
    {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                Take(*reinterpret_cast<const xcb_client_message_event_t*>(e));
            }
            std::free(e);
        }
        std::vector<std::string> done;
        done.swap(done_);
        return done;
    }

private:
    // A message begins with _NET_STARTUP_INFO_BEGIN, goes on in _NET_STARTUP_INFO
    // pieces of the same window and ends at its NUL.
    void Take(const xcb_client_message_event_t& e)
    {
        if (e.format != 8 || (e.type != begin_ && e.type != more_)) {
            return;
        }
        std::string& text = partial_[e.window];
        if (e.type == begin_) {
            text.clear();
        }
        const char* data = reinterpret_cast<const char*>(e.data.data8);
        const void* nul = std::memchr(data, '\0', 20);
        text.append(data, nul ? static_cast<const char*>(nul) - data : 20);
        if (nul) {
            done_.push_back(text);
            partial_.erase(e.window);
        }
    }

    xcb_connection_t* c_;
    xcb_atom_t begin_ = XCB_ATOM_NONE;
    xcb_atom_t more_ = XCB_ATOM_NONE;
    bool ok_ = false;
    std::map<xcb_window_t, std::string> partial_;
    std::vector<std::string> done_;
};

} // namespace

TEST(StartupNotify, TheRemoveMessageQuotesValuesWithBlanksQuotesOrBackslashes)
{
    const struct
    {
        const char* id;
        const char* message;
    } cases[] = {
        {"nautilus-2841-host-palnote-1_TIME7311", "remove: ID=nautilus-2841-host-palnote-1_TIME7311"},
        {"two words", R"(remove: ID="two words")"},
        {R"(say "hi")", R"(remove: ID="say \"hi\"")"},
        {R"(back\slash)", R"(remove: ID="back\\slash")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::StartupRemoveMessage(c.id).toStdString(), c.message) << c.id;
    }
}

// Longer than one 20-byte piece, and with a value that needs quotes: the listener
// puts the pieces together as a launcher does. The startup id is also the token
// the running copy raises with (where it is one that may be passed on), though
// Qt's xcb plugin takes it out of the second copy's environment.
TEST(StartupNotify, ASecondCopyThatHandsOverOnX11EndsTheLaunchersFeedback)
{
    Daemon x;
    std::string reason;
    const std::string display = StartXServer(x, &reason);
    if (display.empty()) {
        PALNOTE_SKIP_WITHOUT_COMPONENT(reason);
    }
    StartupListener listener(display);
    ASSERT_TRUE(listener.Ok()) << "cannot listen on the root window of " << display;

    TempDir runtime;
    TempDir work;
    WriteBytes(work.File("a.txt"), MemoFileBytes({{"あ", "仕事", "会議"}}));
    // This process stands for the running copy, on the same display.
    const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path());
    const ScopedEnv xDisplay("DISPLAY", display);
    const ScopedEnv noWayland("WAYLAND_DISPLAY", "");
    std::vector<QByteArray> raisedWith;
    Platform::InstanceServer server([](const QString& caption) { return caption == QStringLiteral("MEMO (a.txt)"); },
                                    [&raisedWith](const QByteArray& token) { raisedWith.push_back(token); });
    ASSERT_TRUE(server.Listen());

    const struct
    {
        const char* id;
        const char* message;
        QByteArray token;
    } cases[] = {
        {"nautilus-2841-host-palnote-1_TIME7311", "remove: ID=nautilus-2841-host-palnote-1_TIME7311",
         "nautilus-2841-host-palnote-1_TIME7311"},
        {R"(a "quoted" id_TIME5)", R"(remove: ID="a \"quoted\" id_TIME5")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        raisedWith.clear();
        ASSERT_TRUE(listener.Messages().empty());
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromUtf8(c.id));
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(QString::fromStdString(work.Path()));
        second.start(QStringLiteral(PALNOTE_GUI_PATH), {QStringLiteral("a.txt")});
        ASSERT_TRUE(second.waitForStarted(10000));
        ASSERT_TRUE(EndsWhilePumping(&second, 15000)) << second.readAllStandardError().toStdString();
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_EQ(raisedWith, std::vector<QByteArray> {c.token});
        EXPECT_EQ(listener.Messages(), std::vector<std::string> {c.message});
    }
}
