#include "platform/qt/instance.h"

#include "platform/messagebox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr int MaxCaptionBytes = 64 * 1024;

// A folder this user owns and no other user may enter. A link is followed only where
// the user named the folder; in the shared temporary folder another user could plant one.
bool IsPrivateFolder(const QByteArray& path, bool followLink)
{
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        return false;
    }
    struct stat st
    {
    };
    const bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
    close(fd);
    return ok;
}

// The runtime directory, else a folder of the user's own in the temporary folder (never
// that shared folder itself); empty when neither is private, and no copy is looked for.
QString SocketDir()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && IsPrivateFolder(runtime, true)) {
        return QFile::decodeName(runtime);
    }
    const QByteArray own
        = QFile::encodeName(QDir::tempPath()) + "/palnote-" + QByteArray::number(static_cast<qulonglong>(getuid()));
    if (mkdir(own.constData(), 0700) != 0 && errno != EEXIST) {
        return QString();
    }
    return IsPrivateFolder(own, false) ? QFile::decodeName(own) : QString();
}

// The graphical session: a copy on another display shows its window where this user
// may not see it, so it is not asked.
QByteArray DisplayKey()
{
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    QByteArray kind = "w";
    if (display.isEmpty()) {
        display = qgetenv("DISPLAY");
        kind = "x";
        // ":0" and ":0.0" are one display.
        const qsizetype colon = display.lastIndexOf(':');
        const qsizetype dot = display.indexOf('.', colon + 1);
        if (colon >= 0 && dot > colon) {
            display.truncate(dot);
        }
    }
    if (display.isEmpty()) {
        return "none";
    }
    return kind + QCryptographicHash::hash(display, QCryptographicHash::Sha256).toHex().left(12);
}

// "palnote-<uid>-<display>-": the uid keeps apart users who share a runtime directory.
QString SocketPrefix()
{
    return QStringLiteral("palnote-%1-%2-")
        .arg(static_cast<qulonglong>(getuid()))
        .arg(QString::fromLatin1(DisplayKey()));
}

// The peer runs as this user. In a private folder nobody else should be there, but a
// caption names the file being opened and an answer ends this copy: trust no one else.
bool PeerIsThisUser(qintptr descriptor)
{
    struct ucred cred
    {
    };
    socklen_t size = sizeof cred;
    return descriptor >= 0 && getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0
        && size == sizeof cred && cred.uid == geteuid();
}

} // namespace

QString InstanceSocketPath(qint64 pid)
{
    const QString dir = SocketDir();
    if (dir.isEmpty()) {
        return QString();
    }
    if (pid < 0) {
        pid = getpid();
    }
    return dir + QLatin1Char('/') + SocketPrefix() + QString::number(pid) + QStringLiteral(".sock");
}

namespace {

// One copy's answer: 1 same caption, 0 another, -1 nobody there.
int AskOne(const QString& path, const QByteArray& message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        if (socket.error() == QLocalSocket::ConnectionRefusedError) {
            // Left behind by a copy that ended abnormally.
            QLocalServer::removeServer(path);
        }
        return -1;
    }
    if (!PeerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return -1;
    }
    socket.write(message);
    socket.flush();
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine() && timer.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(static_cast<int>(timeoutMs - timer.elapsed()))) {
            break;
        }
    }
    // A copy that is there but does not answer counts as one with another file.
    return socket.canReadLine() && socket.readLine().startsWith('1') ? 1 : 0;
}

} // namespace

InstanceServer::InstanceServer(std::function<bool(const QString&)> matchAndRaise, QObject* parent)
    : QObject(parent)
    , match_(std::move(matchAndRaise))
{
}

InstanceServer::~InstanceServer()
{
    if (server_) {
        server_->close();
    }
}

bool InstanceServer::Listen()
{
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &InstanceServer::OnConnection);
    }
    const QString path = InstanceSocketPath();
    if (path.isEmpty()) {
        return false;
    }
    if (server_->listen(path)) {
        return true;
    }
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        // Left behind by a copy that ended abnormally: nobody answers on it.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            return false;
        }
        QLocalServer::removeServer(path);
        return server_->listen(path);
    }
    return false;
}

bool InstanceServer::IsListening() const
{
    return server_ && server_->isListening();
}

void InstanceServer::OnConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (socket->bytesAvailable() > MaxCaptionBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine()) {
                return;
            }
            const QByteArray line = socket->readLine().chopped(1);
            const bool same = match_ && match_(QString::fromUtf8(line));
            socket->write(same ? "1\n" : "0\n");
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

RunningCopy AskRunningCopy(const QString& caption, int timeoutMs)
{
    QByteArray message = caption.toUtf8();
    message.replace('\n', ' ');
    message += '\n';
    const QString dir = SocketDir();
    if (dir.isEmpty()) {
        return RunningCopy::None;
    }
    const QString own = InstanceSocketPath();
    const QStringList names
        = QDir(dir).entryList({SocketPrefix() + QStringLiteral("*.sock")}, QDir::System | QDir::Files, QDir::Name);
    RunningCopy result = RunningCopy::None;
    for (const QString& name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        if (path == own) {
            continue;
        }
        const int answer = AskOne(path, message, timeoutMs);
        if (answer == 1) {
            return RunningCopy::SameCaption;
        }
        if (answer == 0) {
            result = RunningCopy::OtherCaption;
        }
    }
    return result;
}

bool MayStart(const QString& caption)
{
    switch (AskRunningCopy(caption)) {
    case RunningCopy::None:
        return true;
    case RunningCopy::SameCaption:
        return false;
    case RunningCopy::OtherCaption:
        break;
    }
    Beep();
    return MsgBox("PALNOTEは既に実行中です\nかまわず起動しますか？", vbYesNo | vbQuestion) != vbNo;
}

bool RaiseIfCaption(QWidget* window, const QString& caption)
{
    return RaiseIfMatch(window, window && window->windowTitle() == caption);
}

bool RaiseIfMatch(QWidget* window, bool match)
{
    if (!window || !match) {
        return false;
    }
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    window->activateWindow();
    return true;
}

} // namespace Platform
