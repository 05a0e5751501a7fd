#pragma once
// A link port that records what a transfer writes, one block per write, for
// the tests of the link stream and of the commands that send.

#include "platform/linkport.h"

#include <string>
#include <vector>

namespace TestSupport {

class RecordingPort : public LinkPort
{
public:
    bool SetCommPort(int n) override;
    bool SetSettings(const std::string& s) override;
    bool SetHandshaking(int h) override;
    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    // Fails from write FailAtWrite on; otherwise the bytes wait in the output
    // buffer (Pending) until the test drains them, or go at once with DrainAtOnce.
    bool Write(const std::string& bytes) override;
    int OutBufferSize() const override { return 1024; }
    int OutBufferCount() const override { return Pending; }
    std::string ErrorText() const override;

    // Everything written, in order.
    std::string All() const;

    int Port = 0;
    std::string Settings;
    int Handshake = -1;
    bool RefuseSettings = false;
    bool DrainAtOnce = false;
    std::vector<std::string> Blocks;
    int Pending = 0;
    int FailAtWrite = 0; // 1-based write that fails, and every one after it
    int FailedWrites = 0;

private:
    bool open_ = false;
};

} // namespace TestSupport
