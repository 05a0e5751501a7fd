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

} // namespace

QString InstanceSocketPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        dir = QDir::tempPath();
    }
    // The runtime directory is the user's own; the uid keeps a shared fallback apart.
    return dir + QStringLiteral("/palnote-%1.sock").arg(static_cast<qulonglong>(getuid()));
}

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
    QLocalSocket socket;
    socket.connectToServer(InstanceSocketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        return RunningCopy::None;
    }
    QByteArray msg = caption.toUtf8();
    msg.replace('\n', ' ');
    socket.write(msg + '\n');
    socket.flush();
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine() && timer.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(static_cast<int>(timeoutMs - timer.elapsed()))) {
            break;
        }
    }
    if (!socket.canReadLine()) {
        // A copy is there but does not answer: treat it as another file.
        return RunningCopy::OtherCaption;
    }
    return socket.readLine().startsWith('1') ? RunningCopy::SameCaption : RunningCopy::OtherCaption;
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
