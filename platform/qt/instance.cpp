#include "platform/qt/instance.h"

#include "platform/messagebox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>
#include <unistd.h>

namespace Platform {

namespace {

constexpr int MaxCaptionBytes = 64 * 1024;

QString SocketDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

// "palnote-<uid>-": the runtime directory is the user's own; the uid keeps a shared fallback apart.
QString SocketPrefix()
{
    return QStringLiteral("palnote-%1-").arg(static_cast<qulonglong>(getuid()));
}

} // namespace

QString InstanceSocketPath(qint64 pid)
{
    if (pid < 0) {
        pid = getpid();
    }
    return SocketDir() + QLatin1Char('/') + SocketPrefix() + QString::number(pid) + QStringLiteral(".sock");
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
    const QString own = InstanceSocketPath();
    const QStringList names
        = QDir(SocketDir())
              .entryList({SocketPrefix() + QStringLiteral("*.sock")}, QDir::System | QDir::Files, QDir::Name);
    RunningCopy result = RunningCopy::None;
    for (const QString& name : names) {
        const QString path = SocketDir() + QLatin1Char('/') + name;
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
    if (!window || window->windowTitle() != caption) {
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
