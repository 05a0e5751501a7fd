#pragma once
// The running-copy check. Every copy listens on a local socket of its own that
// only its user can reach (in a folder private to the user: the runtime
// directory, else one of the user's own in the temporary folder); a starting
// copy of the same user on the same display sends each of them the caption its
// main window would get, and each answers whether its own main window has
// exactly that caption. The copy that has it then hears the starting copy's
// activation token (empty without one) and raises its window with it: Wayland
// lets a window come to the front only with a token from the user's launch.
// Only a peer running as the same user is told a caption or heard. Plain Unix
// sockets: the window program need not load a network module for this.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QWidget;

namespace Platform {

class InstanceServer : public QObject
{
    Q_OBJECT

public:
    // matches: true when the caller's main window has this caption; raise then
    // brings it to the front with the asker's activation token.
    InstanceServer(std::function<bool(const QString& caption)> matches,
                   std::function<void(const QByteArray& token)> raise, QObject* parent = nullptr);
    ~InstanceServer() override;
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Starts listening; false when the socket could not be made.
    bool Listen();

private:
    void OnConnection();
    void Close();
    std::function<bool(const QString&)> match_;
    std::function<void(const QByteArray&)> raise_;
    int fd_ = -1;
    QByteArray path_;
    QSocketNotifier* notifier_ = nullptr;
};

enum class RunningCopy
{
    None, // no other copy answers
    SameCaption, // another copy has this caption; it has raised its window
    OtherCaption // another copy runs with another caption
};

// Asks every running copy about caption; waits at most timeoutMs for each answer.
// The copy with that caption is handed token (by default StartupActivationToken()).
RunningCopy AskRunningCopy(const QString& caption, int timeoutMs = 3000);
RunningCopy AskRunningCopy(const QString& caption, const QByteArray& token, int timeoutMs = 3000);

// The token this copy was started with, when it is one that may be passed on:
// XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID. Read it before the QApplication
// exists, whose xcb plugin takes DESKTOP_STARTUP_ID out of the environment.
QByteArray StartupActivationToken();

// The socket of the copy with process id pid (this copy's for -1): one per
// copy, per user and display, in the private folder; empty when the user has
// no private folder (then no copy listens or is asked).
QString InstanceSocketPath(qint64 pid = -1);

// The check at start-up, for the caption this copy's main window would get.
// A running copy showing that caption has raised its window: false, end without
// a question. Another running copy: beep and ask whether to start anyway.
// True when this copy goes on.
bool MayStart(const QString& caption);
// The same, handing token to the copy that raises its window.
bool MayStart(const QString& caption, const QByteArray& token);

// The running copy's side: when window has exactly caption, brings it to the
// front (restored if minimized) and returns true.
bool RaiseIfCaption(QWidget* window, const QString& caption, const QByteArray& token = QByteArray());
// The same when match: the caller compared what it asks by (a file name's bytes).
bool RaiseIfMatch(QWidget* window, bool match, const QByteArray& token = QByteArray());
// Restores window if minimized and brings it to the front; on Wayland with token,
// through the compositor's activation, which refuses a raise without one.
void RaiseWindow(QWidget* window, const QByteArray& token);

} // namespace Platform
