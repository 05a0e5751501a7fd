#pragma once
// The running-copy check. Every copy listens on a local socket of its own that
// only its user can reach (in a folder private to the user: the runtime
// directory, else one of the user's own in the temporary folder); a starting
// copy of the same user on the same display sends each of them the caption its
// main window would get, and each answers whether its own main window has
// exactly that caption, raising it if so. Only a peer running as the same user
// is told a caption or heard.

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QWidget;

namespace Platform {

class InstanceServer : public QObject
{
    Q_OBJECT

public:
    // matchAndRaise: true when the caller's main window has this caption (and was raised).
    explicit InstanceServer(std::function<bool(const QString& caption)> matchAndRaise, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Starts listening; false when the socket could not be made.
    bool Listen();
    bool IsListening() const;

private:
    void OnConnection();
    std::function<bool(const QString&)> match_;
    QLocalServer* server_ = nullptr;
};

enum class RunningCopy
{
    None, // no other copy answers
    SameCaption, // another copy has this caption; it has raised its window
    OtherCaption // another copy runs with another caption
};

// Asks every running copy about caption; waits at most timeoutMs for each answer.
RunningCopy AskRunningCopy(const QString& caption, int timeoutMs = 3000);

// The socket of the copy with process id pid (this copy's for -1): one per
// copy, per user and display, in the private folder; empty when the user has
// no private folder (then no copy listens or is asked).
QString InstanceSocketPath(qint64 pid = -1);

// The check at start-up, for the caption this copy's main window would get.
// A running copy showing that caption has raised its window: false, end without
// a question. Another running copy: beep and ask whether to start anyway.
// True when this copy goes on.
bool MayStart(const QString& caption);

// The running copy's side: when window has exactly caption, brings it to the
// front (restored if minimized) and returns true.
bool RaiseIfCaption(QWidget* window, const QString& caption);
// The same when match: the caller compared what it asks by (a file name's bytes).
bool RaiseIfMatch(QWidget* window, bool match);

} // namespace Platform
