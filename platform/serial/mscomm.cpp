#include "platform/serial/mscomm.h"

#include "formats/linkstream.h"
#include "platform/settings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int StatusPollMs = 1000;

std::string Utf8(const QString& s)
{
    return s.toUtf8().toStdString();
}

struct LineSettings
{
    int Speed = 9600;
    QSerialPort::Parity Parity = QSerialPort::NoParity;
    QSerialPort::DataBits DataBits = QSerialPort::Data8;
    QSerialPort::StopBits StopBits = QSerialPort::OneStop;
};

bool ParseSettings(const QString& text, LineSettings& out)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    if (parts.size() != 4) {
        return false;
    }
    bool ok = false;
    const int speed = parts[0].trimmed().toInt(&ok);
    if (!ok || speed <= 0) {
        return false;
    }
    out.Speed = speed;
    const QString parity = parts[1].trimmed().toLower();
    if (parity == QLatin1String("n")) {
        out.Parity = QSerialPort::NoParity;
    } else if (parity == QLatin1String("e")) {
        out.Parity = QSerialPort::EvenParity;
    } else if (parity == QLatin1String("o")) {
        out.Parity = QSerialPort::OddParity;
    } else if (parity == QLatin1String("m")) {
        out.Parity = QSerialPort::MarkParity;
    } else if (parity == QLatin1String("s")) {
        out.Parity = QSerialPort::SpaceParity;
    } else {
        return false;
    }
    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8) {
        return false;
    }
    out.DataBits = static_cast<QSerialPort::DataBits>(bits);
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1")) {
        out.StopBits = QSerialPort::OneStop;
    } else if (stop == QLatin1String("1.5")) {
        out.StopBits = QSerialPort::OneAndHalfStop;
    } else if (stop == QLatin1String("2")) {
        out.StopBits = QSerialPort::TwoStop;
    } else {
        return false;
    }
    return true;
}

// The system's own text for an error number, in the user's locale where it has one.
std::string SystemText(int error)
{
    return Utf8(QString::fromLocal8Bit(std::strerror(error)));
}

std::string GroupName(gid_t gid)
{
    if (const group* g = ::getgrgid(gid)) {
        return g->gr_name;
    }
    return std::to_string(gid);
}

std::string UserName()
{
    if (const passwd* p = ::getpwuid(::getuid())) {
        return p->pw_name;
    }
    const char* user = std::getenv("USER");
    return user && *user ? std::string(user) : std::to_string(::getuid());
}

// The effective group or one of the supplementary groups, as the system checks access.
bool ProcessInGroup(gid_t gid)
{
    if (::getegid() == gid) {
        return true;
    }
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Why a device would not open, worded so the user knows what to do: the usual causes are an
// adapter not plugged in and a user outside the group that owns the device.
std::string OpenFailure(const QString& device, QSerialPort::SerialPortError error, const QString& qtText)
{
    const QByteArray path = QFile::encodeName(device);
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return "機器が接続されていません (デバイスがありません)";
        }
        return SystemText(errno);
    }
    if (::eaccess(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        // Joining the group helps only where the group may read and write the device.
        constexpr mode_t groupRw = S_IRGRP | S_IWGRP;
        constexpr mode_t othersRw = S_IROTH | S_IWOTH;
        const bool owner = st.st_uid == ::geteuid();
        const bool member = ProcessInGroup(st.st_gid);
        if (!owner && !member && (st.st_mode & groupRw) == groupRw) {
            const std::string group = GroupName(st.st_gid);
            return "このデバイスを使う権限がありません。sudo usermod -aG " + group + " " + UserName() + " で " + group
                + " グループに入り、ログインし直してください";
        }
        if (!owner && (st.st_mode & groupRw) != groupRw && (st.st_mode & othersRw) != othersRw) {
            const passwd* p = ::getpwuid(st.st_uid);
            const std::string ownerName = p ? std::string(p->pw_name) : std::to_string(st.st_uid);
            return "このデバイスを使う権限がありません。所有者の " + ownerName
                + " しか使えないため、udev の規則 (README 参照) で " + UserName() + " も使えるようにしてください";
        }
        // The owner or a member of the group, shut out by the mode or an access list: no group to join.
        return SystemText(EACCES);
    }
    // A node left behind by a removed adapter has no driver: ENXIO.
    if (qtText == QString::fromLocal8Bit(std::strerror(ENXIO))) {
        return "機器が接続されていません (デバイスがありません)";
    }
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return "機器が接続されていません (デバイスがありません)";
    case QSerialPort::PermissionError:
        // Allowed, yet refused: another program holds the device or its lock.
        return "ほかのプログラムが使用中です";
    default:
        return Utf8(qtText);
    }
}

// The system's text of a write that would have had to wait.
bool WriteWouldBlockText(const QString& text)
{
    return text == QString::fromLocal8Bit(std::strerror(EAGAIN));
}

// The system's text of the errors a device that went away fails with.
bool DeviceGoneText(const QString& text)
{
    for (int e : {EIO, ENXIO, ENODEV}) {
        if (text == QString::fromLocal8Bit(std::strerror(e))) {
            return true;
        }
    }
    return false;
}

} // namespace

MSComm::MSComm(QObject* parent)
    : QObject(parent)
    , port_(new QSerialPort(this))
    , statusTimer_(new QTimer(this))
{
    statusTimer_->setInterval(StatusPollMs);
    connect(statusTimer_, &QTimer::timeout, this, &MSComm::pollStatus);
    connect(port_, &QSerialPort::readyRead, this, &MSComm::onReadyRead);
    connect(port_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(static_cast<int>(e)); });
}

MSComm::~MSComm()
{
    Close();
}

bool MSComm::SetCommPort(int number)
{
    if (IsOpen() && number != commPort_) {
        errorText_ = "シリアルポートが開いているため、ポート番号を変更できません";
        return false;
    }
    commPort_ = number;
    return true;
}

bool MSComm::SetSettings(const std::string& settings)
{
    const QString text = QString::fromUtf8(settings.c_str());
    LineSettings parsed;
    if (!ParseSettings(text, parsed)) {
        errorText_ = "通信条件 \"" + settings + "\" は使用できません";
        return false;
    }
    settings_ = text.trimmed();
    return IsOpen() ? applyLineSettings() : true;
}

bool MSComm::SetHandshaking(int mode)
{
    if (mode < Settings::Handshaking.Min || mode > Settings::Handshaking.Max) {
        errorText_ = "フロー制御の指定 " + std::to_string(mode) + " は使用できません";
        return false;
    }
    handshaking_ = mode;
    return IsOpen() ? applyLineSettings() : true;
}

QString MSComm::PortDevice(int number, const QString& profilePath)
{
    const std::string dev = Settings::File(Utf8(profilePath)).ReadPortDevice(number);
    return dev.empty() ? QString() : QString::fromLocal8Bit(dev.c_str());
}

QString MSComm::DevicePath() const
{
    return devicePath_.isEmpty() ? PortDevice(commPort_, profilePath_) : devicePath_;
}

QString MSComm::portLabel() const
{
    if (!devicePath_.isEmpty()) {
        return devicePath_;
    }
    return QStringLiteral("COM%1 (%2)").arg(commPort_).arg(DevicePath());
}

bool MSComm::Open()
{
    if (IsOpen()) {
        return true;
    }
    lostText_.clear();
    if (devicePath_.isEmpty() && (commPort_ < 1 || commPort_ > 4)) {
        errorText_
            = "ポート番号 " + std::to_string(commPort_) + " は使用できません。COM1〜COM4 のいずれかを選んでください";
        return false;
    }
    LineSettings parsed;
    if (!ParseSettings(settings_, parsed)) {
        errorText_ = "通信条件 \"" + Utf8(settings_) + "\" は使用できません";
        return false;
    }
    const QString device = DevicePath();
    openDevice_ = QFile::encodeName(device);
    port_->setPortName(device);
    if (!port_->open(QIODevice::ReadWrite)) {
        errorText_ = Utf8(portLabel()) + " を開けません: " + OpenFailure(device, port_->error(), port_->errorString());
        port_->clearError();
        return false;
    }
    if (!applyLineSettings()) {
        const std::string why = errorText_;
        port_->close();
        errorText_ = Utf8(portLabel()) + " を設定できません: " + why;
        return false;
    }
    // Some adapters only talk while DTR is up; a pty refuses this, which is harmless.
    port_->setDataTerminalReady(true);
    port_->clearError();
    ++session_;
    overflowReported_ = false;
    countersValid_ = false;
    pollStatus();
    statusTimer_->start();
    return true;
}

void MSComm::Close()
{
    statusTimer_->stop();
    if (port_->isOpen()) {
        // Give bytes already queued (the end byte after a cancel) a moment to leave, but never
        // wait on a line whose flow control holds them back.
        if (port_->bytesToWrite() > 0) {
            port_->waitForBytesWritten(250);
        }
        QElapsedTimer waited;
        waited.start();
        while (OutBufferCount() > 0 && waited.elapsed() < 250) {
            ::usleep(5000);
        }
        // Output still stuck is dropped so the close cannot block; what already left is never flushed.
        port_->clear(OutBufferCount() > 0 ? QSerialPort::AllDirections : QSerialPort::Input);
        port_->close();
    }
    port_->clearError();
}

bool MSComm::IsOpen() const
{
    return port_->isOpen();
}

bool MSComm::applyLineSettings()
{
    LineSettings s;
    if (!ParseSettings(settings_, s)) {
        errorText_ = "通信条件 \"" + Utf8(settings_) + "\" は使用できません";
        return false;
    }
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (handshaking_ == 1 || handshaking_ == 3) {
        flow = QSerialPort::SoftwareControl;
    } else if (handshaking_ == 2) {
        flow = QSerialPort::HardwareControl;
    }
    const bool ok = port_->setBaudRate(s.Speed) && port_->setParity(s.Parity) && port_->setDataBits(s.DataBits)
        && port_->setStopBits(s.StopBits) && port_->setFlowControl(flow);
    if (!ok) {
        errorText_ = Utf8(port_->errorString());
        port_->clearError();
        return false;
    }
    if (handshaking_ == 3) {
        // QSerialPort has no "both": add RTS/CTS to its XON/XOFF on the terminal itself.
        const int fd = static_cast<int>(port_->handle());
        termios t {};
        if (::tcgetattr(fd, &t) != 0) {
            errorText_ = "端末属性を読めません";
            return false;
        }
        t.c_cflag |= CRTSCTS;
        if (::tcsetattr(fd, TCSANOW, &t) != 0) {
            errorText_ = "RTS/CTS フロー制御を設定できません";
            return false;
        }
    }
    return true;
}

std::string MSComm::Input()
{
    if (!IsOpen()) {
        return std::string();
    }
    const QByteArray bytes = port_->readAll();
    overflowReported_ = false;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

int MSComm::InBufferCount() const
{
    return IsOpen() ? static_cast<int>(port_->bytesAvailable()) : 0;
}

bool MSComm::Output(const std::string& bytes)
{
    if (!IsOpen()) {
        errorText_ = lostText_.empty() ? std::string("シリアルポートが開いていないため送信できません") : lostText_;
        return false;
    }
    const int room = outBufferSize_ - OutBufferCount();
    if (static_cast<long long>(bytes.size()) > room) {
        queueEvent(comEventTxFull);
    }
    const qint64 n = port_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (n != static_cast<qint64>(bytes.size())) {
        errorText_ = Utf8(portLabel()) + " に書き込めません: " + Utf8(port_->errorString());
        port_->clearError();
        return false;
    }
    return true;
}

int MSComm::OutBufferCount() const
{
    if (!IsOpen()) {
        return 0;
    }
    long long count = port_->bytesToWrite();
    int queued = 0;
    if (::ioctl(static_cast<int>(port_->handle()), TIOCOUTQ, &queued) == 0 && queued > 0) {
        count += queued;
    }
    return static_cast<int>(std::min<long long>(count, 0x7fffffff));
}

void MSComm::RaiseEvent(int code)
{
    commEvent_ = code;
    emit OnComm();
}

const char* MSComm::EventMessage(int code)
{
    switch (code) {
    case comEvSend:
    case comEvReceive:
    case comEvCTS:
    case comEvDSR:
    case comEvCD:
    case comEvRing:
    case comEvEOF:
    case comEventBreak:
    case comEventFrame:
    case comEventRxParity:
        return nullptr;
    case comEventCTSTO:
        return "CTS Timeout";
    case comEventDSRTO:
        return "DSR Timeout";
    case comEventOverrun:
        return "Overrun Error";
    case comEventCDTO:
        return "Carrier Detect Timeout";
    case comEventRxOver:
        return "Receive Buffer Overflow";
    case comEventTxFull:
        return "Transmit Buffer Full";
    default:
        return "Unknown error or event";
    }
}

void MSComm::queueEvent(int code)
{
    // Raised from the event loop, so a handler's message box never runs inside a write or a read.
    // An event of a port that has closed since (the end byte queued after a cancel) is stale.
    const int session = session_;
    QTimer::singleShot(0, this, [this, code, session] {
        if (IsOpen() && session == session_) {
            RaiseEvent(code);
        }
    });
}

void MSComm::onReadyRead()
{
    const qint64 waiting = port_->bytesAvailable();
    if (waiting > inBufferSize_ && !overflowReported_) {
        overflowReported_ = true;
        queueEvent(comEventRxOver);
    }
    if (rThreshold_ > 0 && waiting >= rThreshold_) {
        RaiseEvent(comEvReceive);
    }
}

void MSComm::onError(int error)
{
    if (error == QSerialPort::NoError || !IsOpen()) {
        return;
    }
    // A hung-up line reads as end of file again and again: QSerialPort calls that a read error.
    const bool lost = DeviceGone(error, port_->errorString(), lineHungUp());
    if (!lost && error == QSerialPort::ResourceError) {
        port_->clearError(); // a write found the line held back, not gone
        return;
    }
    errorText_ = Utf8(portLabel()) + ": " + Utf8(port_->errorString());
    if (!lost || lossPending_) {
        return;
    }
    // The device went away (cable or adapter pulled, the other end hung up). Closed from the
    // event loop, not inside the port's own notification; later writes fail with this text.
    lossPending_ = true;
    lostText_ = Utf8(portLabel()) + " との接続が切れました。ケーブルと機器を確かめてください";
    QTimer::singleShot(0, this, [this] {
        lossPending_ = false;
        if (!IsOpen()) {
            return;
        }
        Close();
        errorText_ = lostText_;
        emit LineLost();
    });
}

bool MSComm::DeviceGone(int serialError, const QString& errorText, bool lineHungUp)
{
    if (serialError == QSerialPort::ResourceError) {
        // A write that finds the line stopped (the other end holds it back with XOFF)
        // fails with EAGAIN, which QSerialPort also calls a resource error; it keeps the
        // bytes and writes them once the line takes them again.
        return !WriteWouldBlockText(errorText) || lineHungUp;
    }
    if (serialError != QSerialPort::ReadError && serialError != QSerialPort::WriteError) {
        return false;
    }
    // A pulled USB adapter fails reads with EIO or ENXIO (QSerialPort calls only the first a
    // resource error) and may take its device node with it.
    return DeviceGoneText(errorText) || lineHungUp;
}

bool MSComm::lineHungUp() const
{
    const int fd = static_cast<int>(port_->handle());
    termios t {};
    if (::tcgetattr(fd, &t) != 0 && (errno == EIO || errno == ENXIO || errno == ENODEV)) {
        return true;
    }
    if (::access(openDevice_.constData(), F_OK) != 0 && errno == ENOENT) {
        return true; // the device node went with the adapter
    }
    pollfd p {fd, 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void MSComm::pollStatus()
{
    if (!IsOpen() || polling_) {
        return; // a handler's message box may run the event loop inside the previous poll
    }
    polling_ = true;
    const int fd = static_cast<int>(port_->handle());
    serial_icounter_struct ic {};
    if (::ioctl(fd, TIOCGICOUNT, &ic) == 0) {
        const int now[8] = {ic.cts, ic.dsr, ic.dcd, ic.rng, ic.brk, ic.frame, ic.overrun + ic.buf_overrun, ic.parity};
        static const int codes[8]
            = {comEvCTS, comEvDSR, comEvCD, comEvRing, comEventBreak, comEventFrame, comEventOverrun, comEventRxParity};
        if (countersValid_) {
            for (int i = 0; i < 8; ++i) {
                if (now[i] != counters_[i]) {
                    counters_[i] = now[i];
                    RaiseEvent(codes[i]);
                    if (!IsOpen()) {
                        break; // the handler closed the port
                    }
                }
            }
        } else {
            std::copy(now, now + 8, counters_);
            countersValid_ = true;
        }
    }
    polling_ = false;
}

void DispatchLinkEvent(MSComm& comm, LinkSession& link, const std::function<void(const char*)>& onError)
{
    const int code = comm.CommEvent();
    if (code == MSComm::comEvReceive) {
        ReceiveChunk(link, comm.Input());
    } else if (const char* error = MSComm::EventMessage(code)) {
        onError(error);
    }
}

void LinkEventLoopTurn()
{
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}
