#pragma once
// The serial port the organizer link talks to, and the wait of a transfer.
// The serial adapter implements the port; test doubles and the CLI do too.

#include <functional>
#include <string>

class LinkPort
{
public:
    virtual ~LinkPort() = default;
    // Each setter returns false when the port refuses the value (see ErrorText).
    virtual bool SetCommPort(int number) = 0;
    virtual bool SetSettings(const std::string& settings) = 0; // "9600,n,8,1"
    virtual bool SetHandshaking(int mode) = 0;
    virtual bool Open() = 0; // false: ErrorText says why
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Queues bytes for transmission; false (and ErrorText) when the port refuses them.
    virtual bool Write(const std::string& bytes) = 0;
    virtual int OutBufferSize() const = 0;
    // Bytes accepted but not yet on the line.
    virtual int OutBufferCount() const = 0;
    // UTF-8 text of the last failure.
    virtual std::string ErrorText() const = 0;
};

// One turn of a link wait: lets pending events run for a short while. The
// window program and the CLI give an event-loop turn as turn; without one it
// yields through Platform::YieldToUI and sleeps a millisecond.
void LinkWaitTurn(const std::function<void()>& turn);
