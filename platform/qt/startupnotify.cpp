/*
 * Tells an X11 desktop that a launch is over by sending a text message to the root window.
 * EndStartupFeedback first rules out an empty id, a platform other than xcb and a broken
 * connection, then looks up two atoms and the root, builds the text and sends it in pieces from a
 * temporary window. The connection belongs to Qt, so it is borrowed and not closed here.
 */
#include "platform/qt/startupnotify.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace Platform {

namespace {

// A message goes out in pieces of this size, the data of one ClientMessage.
constexpr int PieceBytes = 20;

bool NeedsQuotes(const QByteArray& value)
{
    for (const char c : value) {
        if (c == ' ' || c == '\t' || c == '"' || c == '\\') {
            return true;
        }
    }
    return false;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    // With 0 for only_if_exists the server creates a missing atom; a failed request gives
    // XCB_ATOM_NONE, which the caller checks before sending.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t {XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The root window of the screen DISPLAY names (the first where it names none).
xcb_window_t RootWindow(xcb_connection_t* c)
{
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // xcb_parse_display returns 0 on failure; on success host is allocated and must be freed. With
    // DISPLAY ":0.1" screen becomes 1 and the loop returns the second root; a number past the last
    // screen falls back to the first.
    if (xcb_parse_display(nullptr, &host, &display, &screen) != 0) {
        std::free(host);
    } else {
        screen = 0;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    xcb_window_t first = XCB_WINDOW_NONE;
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (first == XCB_WINDOW_NONE) {
            first = it.data->root;
        }
        if (i == screen) {
            return it.data->root;
        }
    }
    return first;
}

} // namespace

QByteArray StartupRemoveMessage(const QByteArray& startupId)
{
    if (!NeedsQuotes(startupId)) {
        return "remove: ID=" + startupId;
    }
    // Inside the quotes a quote or backslash gets a backslash before it: a"b becomes "a\"b".
    QByteArray quoted = "\"";
    for (const char c : startupId) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return "remove: ID=" + quoted + '"';
}

void EndStartupFeedback(const QByteArray& startupId)
{
    if (startupId.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c)) {
        return;
    }
    const xcb_atom_t begin = Atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(c, "_NET_STARTUP_INFO");
    const xcb_window_t root = RootWindow(c);
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE || root == XCB_WINDOW_NONE) {
        return;
    }
    // The messages name a window of the sender's; this copy has none, so one is
    // made for them, never shown.
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray message = StartupRemoveMessage(startupId) + '\0';
    // The closing NUL marks the end of the text and is sent too: an id of 30 plain bytes gives 11
    // + 30 + 1 = 42, sent as 20, 20 and 2. Only the first piece has the begin type; the zeroed
    // event pads the last.
    for (qsizetype at = 0; at < message.size(); at += PieceBytes) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + at,
                    static_cast<std::size_t>(std::min<qsizetype>(PieceBytes, message.size() - at)));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
    xcb_destroy_window(c, window);
    // A round trip: the server has taken every piece before this copy ends.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace Platform
