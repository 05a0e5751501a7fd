#include "platform/qt/instance.h"

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// The entries of dir named prefix*.sock (letter case aside) that are no folders, in
// name order. Read with readdir: a name filter of QDir would build a regular
// expression, and load its library, at every start.
QStringList SocketNames(const QString& dir, const QString& prefix)
{
    QStringList names;
    DIR* d = opendir(QFile::encodeName(dir).constData());
    if (!d) {
        return names;
    }
    const QString suffix = QStringLiteral(".sock");
    while (const dirent* entry = readdir(d)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name.size() < prefix.size() + suffix.size() || !name.startsWith(prefix, Qt::CaseInsensitive)
            || !name.endsWith(suffix, Qt::CaseInsensitive)) {
            continue;
        }
        struct stat st
        {
        };
        if (fstatat(dirfd(d), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            continue;
        }
        names << name;
    }
    closedir(d);
    names.sort();
    return names;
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

// Longer tokens are none a compositor hands out; a token is one line of plain ASCII.
constexpr int MaxTokenBytes = 4096;

bool IsPassableToken(const QByteArray& token)
{
    if (token.isEmpty() || token.size() > MaxTokenBytes) {
        return false;
    }
    for (const char c : token) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

// The socket address of path; false when it does not fit.
bool SocketAddress(const QByteArray& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address->sun_path) {
        return false;
    }
    std::memcpy(address->sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Waits until fd can be read (or written, for POLLOUT) within the time left.
bool WaitFor(int fd, short events, const QElapsedTimer& timer, int timeoutMs)
{
    for (;;) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0) {
            return false;
        }
        pollfd wait {fd, events, 0};
        const int n = poll(&wait, 1, static_cast<int>(left));
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

bool SendAll(int fd, const QByteArray& bytes, const QElapsedTimer& timer, int timeoutMs)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, timer, timeoutMs)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// Reads up to the first line end; false when none came in time.
bool ReadLine(int fd, QByteArray* line, const QElapsedTimer& timer, int timeoutMs)
{
    line->clear();
    char c = 0;
    while (line->size() < MaxCaptionBytes) {
        const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
        if (n == 1) {
            if (c == '\n') {
                return true;
            }
            line->append(c);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLIN, timer, timeoutMs)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return false;
}

// Connects to the socket at path without waiting longer than timeoutMs; -1 and
// errno when nobody listens there.
int ConnectTo(const QByteArray& path, const QElapsedTimer& timer, int timeoutMs)
{
    sockaddr_un address {};
    if (!SocketAddress(path, &address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A full backlog: the copy is there, but busy. A Unix socket then stays
    // unconnected, so the connect is tried again until the time is up.
    while (result != 0 && errno == EAGAIN && timer.elapsed() < timeoutMs) {
        poll(nullptr, 0, 10);
        result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (result == 0) {
        return fd;
    }
    if (errno == EINPROGRESS) {
        int error = 0;
        socklen_t size = sizeof error;
        if (WaitFor(fd, POLLOUT, timer, timeoutMs) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0
            && error == 0) {
            return fd;
        }
        errno = ETIMEDOUT;
    } else if (errno == EAGAIN) {
        errno = ETIMEDOUT;
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

// One copy's answer: 1 same caption, 0 another, -1 nobody there.
int AskOne(const QString& path, const QByteArray& message, const QByteArray& token, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray local = QFile::encodeName(path);
    const Descriptor socket(ConnectTo(local, timer, timeoutMs));
    if (socket.Get() < 0) {
        if (errno == ECONNREFUSED) {
            // Left behind by a copy that ended abnormally.
            unlink(local.constData());
        }
        return -1;
    }
    if (!PeerIsThisUser(socket.Get())) {
        return -1;
    }
    QByteArray answer;
    // A copy that is there but does not answer counts as one with another file.
    if (!SendAll(socket.Get(), message, timer, timeoutMs) || !ReadLine(socket.Get(), &answer, timer, timeoutMs)
        || !answer.startsWith('1')) {
        return 0;
    }
    // The copy raises its window once it has the token (or the end of the message), and
    // closes: this copy waits for that, so that the raise comes before it ends. The
    // token gets a time of its own, so that a slow answer does not cost the raise it.
    timer.restart();
    SendAll(socket.Get(), (IsPassableToken(token) ? token : QByteArray()) + '\n', timer, timeoutMs);
    shutdown(socket.Get(), SHUT_WR);
    char rest[64];
    while (WaitFor(socket.Get(), POLLIN, timer, timeoutMs) && recv(socket.Get(), rest, sizeof rest, 0) > 0) { }
    return 1;
}

// One asking copy, on the running copy's side: its caption, then its token.
class Peer : public QObject
{
public:
    Peer(int fd, InstanceServer* server, std::function<bool(const QString&)> match,
         std::function<void(const QByteArray&)> raise)
        : QObject(server)
        , fd_(fd)
        , notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this))
        , match_(std::move(match))
        , raise_(std::move(raise))
    {
        connect(notifier_, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        // An asker that goes quiet holds neither the raise nor its descriptor for long.
        QTimer::singleShot(5000, this, [this] { Finish(); });
    }
    ~Peer() override
    {
        delete notifier_; // before its descriptor goes
        close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

private:
    void OnReadable()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                buffer_.append(chunk, n);
                if (buffer_.size() > MaxCaptionBytes + MaxTokenBytes + 2) {
                    Drop();
                    return;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            const bool ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            Take(ended);
            return;
        }
    }

    // Works through the lines that are in; ended: the asker sends nothing more.
    void Take(bool ended)
    {
        if (!matched_) {
            const qsizetype end = buffer_.indexOf('\n');
            if (end < 0) {
                if (ended) {
                    Drop();
                }
                return;
            }
            const QByteArray caption = buffer_.left(end);
            buffer_.remove(0, end + 1);
            const bool same = match_ && match_(QString::fromUtf8(caption));
            (void)!send(fd_, same ? "1\n" : "0\n", 2, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (!same) {
                Drop();
                return;
            }
            matched_ = true;
        }
        const qsizetype end = buffer_.indexOf('\n');
        if (end >= 0 || ended) {
            token_ = end >= 0 ? buffer_.left(end) : QByteArray();
            Finish();
        }
    }

    // Raises the window of a matched asker, once, and lets it go.
    void Finish()
    {
        if (matched_ && !raised_) {
            raised_ = true;
            if (raise_) {
                raise_(IsPassableToken(token_) ? token_ : QByteArray());
            }
        }
        Drop();
    }

    void Drop()
    {
        notifier_->setEnabled(false);
        shutdown(fd_, SHUT_RDWR);
        deleteLater();
    }

    int fd_;
    QSocketNotifier* notifier_;
    std::function<bool(const QString&)> match_;
    std::function<void(const QByteArray&)> raise_;
    QByteArray buffer_;
    QByteArray token_;
    bool matched_ = false;
    bool raised_ = false;
};

// A socket bound at path for this user alone and listening; -1 when path is taken.
int BindAndListen(const QByteArray& path)
{
    struct stat st;
    if (lstat(path.constData(), &st) == 0) {
        errno = EADDRINUSE;
        return -1;
    }
    // Bound under a name no asker looks for and put in place once it listens: an
    // asker that met the node between bind and listen would be refused, take it for
    // one left behind and remove it. (Where that name does not fit, bound in place.)
    QByteArray bound = path + ".new";
    sockaddr_un address {};
    if (!SocketAddress(bound, &address)) {
        bound = path;
        if (!SocketAddress(bound, &address)) {
            return -1;
        }
    }
    // Left by a killed copy that had this process's number.
    unlink(bound.constData());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    // The node takes the socket's mode at bind: never open to others, even for a moment.
    if (fchmod(fd, 0600) != 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    if (listen(fd, 16) != 0 || (bound != path && rename(bound.constData(), path.constData()) != 0)) {
        const int saved = errno;
        unlink(bound.constData());
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

} // namespace

InstanceServer::InstanceServer(std::function<bool(const QString&)> matches,
                               std::function<void(const QByteArray&)> raise, QObject* parent)
    : QObject(parent)
    , match_(std::move(matches))
    , raise_(std::move(raise))
{
}

InstanceServer::~InstanceServer()
{
    Close();
}

void InstanceServer::Close()
{
    if (fd_ < 0) {
        return;
    }
    delete notifier_;
    notifier_ = nullptr;
    unlink(path_.constData());
    close(fd_);
    fd_ = -1;
}

bool InstanceServer::Listen()
{
    if (fd_ >= 0) {
        return true;
    }
    const QString path = InstanceSocketPath();
    if (path.isEmpty()) {
        return false;
    }
    path_ = QFile::encodeName(path);
    fd_ = BindAndListen(path_);
    if (fd_ < 0 && errno == EADDRINUSE) {
        // Left behind by a copy that ended abnormally: nobody answers on it.
        QElapsedTimer timer;
        timer.start();
        const Descriptor probe(ConnectTo(path_, timer, 500));
        if (probe.Get() >= 0 || errno != ECONNREFUSED) {
            return false;
        }
        unlink(path_.constData());
        fd_ = BindAndListen(path_);
    }
    if (fd_ < 0) {
        return false;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InstanceServer::OnConnection);
    return true;
}

void InstanceServer::OnConnection()
{
    for (;;) {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            if (errno == EINTR) {
                continue;
            }
            if ((errno == EMFILE || errno == ENFILE) && notifier_) {
                // The connection stays queued and would wake the notifier at once
                // again: listen again once descriptors may have come free.
                notifier_->setEnabled(false);
                QTimer::singleShot(100, this, [this] {
                    if (notifier_) {
                        notifier_->setEnabled(true);
                    }
                });
            }
            return;
        }
        if (!PeerIsThisUser(c)) {
            close(c);
            continue;
        }
        new Peer(c, this, match_, raise_);
    }
}

QByteArray StartupActivationToken()
{
    // Launchers on GLib before 2.76 hand the token over as the startup id only.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(name);
        if (IsPassableToken(token)) {
            return token;
        }
    }
    return QByteArray();
}

RunningCopy AskRunningCopy(const QString& caption, int timeoutMs)
{
    return AskRunningCopy(caption, StartupActivationToken(), timeoutMs);
}

RunningCopy AskRunningCopy(const QString& caption, const QByteArray& token, int timeoutMs)
{
    QByteArray message = caption.toUtf8();
    message.replace('\n', ' ');
    message += '\n';
    const QString dir = SocketDir();
    if (dir.isEmpty()) {
        return RunningCopy::None;
    }
    const QString own = InstanceSocketPath();
    const QStringList names = SocketNames(dir, SocketPrefix());
    RunningCopy result = RunningCopy::None;
    for (const QString& name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        if (path == own) {
            continue;
        }
        const int answer = AskOne(path, message, token, timeoutMs);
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
    return MayStart(caption, StartupActivationToken());
}

bool MayStart(const QString& caption, const QByteArray& token)
{
    switch (AskRunningCopy(caption, token)) {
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

bool RaiseIfCaption(QWidget* window, const QString& caption, const QByteArray& token)
{
    return RaiseIfMatch(window, window && window->windowTitle() == caption, token);
}

bool RaiseIfMatch(QWidget* window, bool match, const QByteArray& token)
{
    if (!window || !match) {
        return false;
    }
    RaiseWindow(window, token);
    return true;
}

void RaiseWindow(QWidget* window, const QByteArray& token)
{
    if (!window) {
        return;
    }
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->raise();
    if (!CompositorPlacesWindows() || token.isEmpty()) {
        window->activateWindow();
        return;
    }
    // Qt's Wayland plugin activates with the token it finds here and takes it away;
    // where the compositor has no activation it stays unused, and must not linger.
    qputenv("XDG_ACTIVATION_TOKEN", token);
    window->activateWindow();
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

} // namespace Platform
