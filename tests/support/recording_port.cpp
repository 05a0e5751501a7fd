/*
 * Stands in for a serial port by keeping state in memory: opening and closing only flip a flag,
 * and accepted writes are stored as separate blocks that a test can inspect singly or joined.
 * Write does not look at whether the port is open.
 */
#include "tests/support/recording_port.h"

namespace TestSupport {

bool RecordingPort::SetCommPort(int n)
{
    Port = n;
    return true;
}

bool RecordingPort::SetSettings(const std::string& s)
{
    Settings = s;
    return !RefuseSettings;
}

bool RecordingPort::SetHandshaking(int h)
{
    Handshake = h;
    return true;
}

bool RecordingPort::Open()
{
    return open_ = true;
}

void RecordingPort::Close()
{
    open_ = false;
}

bool RecordingPort::IsOpen() const
{
    return open_;
}

bool RecordingPort::Write(const std::string& bytes)
{
    // With FailAtWrite = 3, two blocks are stored and 2 + 1 >= 3 refuses the third write. A
    // refused write adds no block, so later ones fail too; 0 turns this off.
    if (FailAtWrite > 0 && static_cast<int>(Blocks.size()) + 1 >= FailAtWrite) {
        ++FailedWrites;
        return false;
    }
    Blocks.push_back(bytes);
    Pending = DrainAtOnce ? 0 : static_cast<int>(bytes.size());
    return true;
}

std::string RecordingPort::ErrorText() const
{
    return "COM9 に書き込めません: 試験";
}

std::string RecordingPort::All() const
{
    std::string s;
    for (const auto& b : Blocks) {
        s += b;
    }
    return s;
}

} // namespace TestSupport
