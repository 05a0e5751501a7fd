#pragma once
// The end of a launcher's "starting" feedback on X11 (freedesktop startup
// notification). Qt ends it when the first window shows; a copy that hands its
// file to a running copy ends without a window, and ends the feedback here.

#include <QByteArray>

namespace Platform {

// "remove: ID=<startupId>", the value quoted where it holds blanks, quotes or backslashes.
QByteArray StartupRemoveMessage(const QByteArray& startupId);

// Sends that message to the root window when this copy runs on xcb; nothing
// elsewhere or without an id. startupId is DESKTOP_STARTUP_ID as it was before
// the QApplication, whose xcb plugin takes it out of the environment.
void EndStartupFeedback(const QByteArray& startupId);

} // namespace Platform
