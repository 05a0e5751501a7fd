#pragma once
// The serial-port component of the organizer link, over QSerialPort: port
// number, settings text, handshaking, buffers, and one OnComm event whose
// CommEvent code tells what happened.

#include "platform/linkport.h"
#include "platform/profile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QSerialPort;
class QTimer;

struct LinkSession;

class MSComm : public QObject, public LinkPort
{
    Q_OBJECT

public:
    enum CommEvents
    {
        comEvSend = 1,
        comEvReceive = 2,
        comEvCTS = 3,
        comEvDSR = 4,
        comEvCD = 5,
        comEvRing = 6,
        comEvEOF = 7,
        comEventBreak = 1001,
        comEventCTSTO = 1002,
        comEventDSRTO = 1003,
        comEventFrame = 1004,
        comEventOverrun = 1006,
        comEventCDTO = 1007,
        comEventRxOver = 1008,
        comEventRxParity = 1009,
        comEventTxFull = 1010
    };

    explicit MSComm(QObject* parent = nullptr);
    ~MSComm() override;

    // COM1..COM4; the number is kept as given, other numbers fail at Open.
    int CommPort() const { return commPort_; }
    bool SetCommPort(int number) override;

    // "9600,n,8,1": speed, parity (n/e/o/m/s), data bits (5-8), stop bits (1, 1.5, 2).
    QString Settings() const { return settings_; }
    bool SetSettings(const std::string& settings) override;

    // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both.
    int Handshaking() const { return handshaking_; }
    bool SetHandshaking(int mode) override;

    bool Open() override;
    void Close() override;
    bool IsOpen() const override;

    int InBufferSize() const { return inBufferSize_; }
    void SetInBufferSize(int bytes) { inBufferSize_ = bytes; }
    int OutBufferSize() const override { return outBufferSize_; }
    void SetOutBufferSize(int bytes) { outBufferSize_ = bytes; }
    // A receive event is raised once this many bytes wait (0 = no receive events).
    void SetRThreshold(int bytes) { rThreshold_ = bytes; }

    int CommEvent() const { return commEvent_; }

    // Every byte waiting in the input buffer.
    std::string Input();
    int InBufferCount() const;
    // Queues bytes; false (ErrorText) when the port is closed or refuses them.
    bool Output(const std::string& bytes);
    bool Write(const std::string& bytes) override { return Output(bytes); }
    // Bytes not yet on the line: ours and the driver's output queue.
    int OutBufferCount() const override;

    std::string ErrorText() const override { return errorText_; }

    // The device a port number maps to: palnote.ini "Ports" "COMn", else /dev/ttyS(n-1).
    // Empty for numbers other than 1 to 4.
    static QString PortDevice(int number, const QString& profilePath = QString::fromLatin1(SettingsFileName));
    // The settings file holding the "Ports" mapping (default "palnote.ini" in the current directory).
    void SetProfilePath(const QString& path) { profilePath_ = path; }
    // A device used instead of the COMn mapping (palnote-cli --device); empty = mapping.
    void SetDevicePath(const QString& path) { devicePath_ = path; }
    QString DevicePath() const;

    // Sets CommEvent and raises OnComm, as the driver's notifications do.
    void RaiseEvent(int code);

    // The message an event code is reported with, or null for the codes that are
    // not reported (receive, send, line changes, break, framing and parity).
    static const char* EventMessage(int code);

    // Whether a port error means the device went away: QSerialPort's error code and text,
    // and whether the line reads as hung up or its device node has gone.
    static bool DeviceGone(int serialError, const QString& errorText, bool lineHungUp);

signals:
    void OnComm();
    // The line went away while open (device unplugged, the other end hung up): the port
    // has been closed and ErrorText says so.
    void LineLost();

private:
    void onReadyRead();
    void onError(int error);
    void pollStatus();
    bool lineHungUp() const;
    void queueEvent(int code);
    bool applyLineSettings();
    QString portLabel() const;

    QSerialPort* port_ = nullptr;
    QTimer* statusTimer_ = nullptr;
    int commPort_ = 1;
    QString settings_ = QStringLiteral("9600,n,8,1");
    int handshaking_ = 0;
    int inBufferSize_ = 4096;
    int outBufferSize_ = 1024;
    int rThreshold_ = 0;
    int commEvent_ = 0;
    bool overflowReported_ = false;
    bool countersValid_ = false;
    int counters_[8] = {};
    bool polling_ = false;
    bool lossPending_ = false;
    std::string lostText_; // why the line was lost, until the next open
    int session_ = 0; // counts opens, so queued events of an earlier opening are dropped
    QString profilePath_ = QString::fromLatin1(SettingsFileName);
    QString devicePath_;
    QByteArray openDevice_; // the path opened last, to tell when its node goes
    std::string errorText_;
};

// One serial event of comm on link: received bytes go to ReceiveChunk, the
// message of an error event to onError; other events are let go.
void DispatchLinkEvent(MSComm& comm, LinkSession& link, const std::function<void(const char* message)>& onError);

// A link wait's turn (LinkSession::WaitTurn) as a short nested event loop, so
// that serial events, buttons and the port's own writing run while a transfer waits.
void LinkEventLoopTurn();
