#pragma once
// The organizer of palnote-cli (OrganizerLine) on the master side of a
// pseudo-terminal: the program under test opens the slave as its serial port.
// The simulator sends a memo stream in chunks at a chosen pace and records what
// it receives, one block per read.

#include "platform/serial/organizer.h"
#include "tests/support/pty.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

class OrganizerSim
{
public:
    OrganizerSim(); // opens the pair; Ok() tells whether it worked
    ~OrganizerSim(); // stops the threads and closes both sides

    OrganizerSim(const OrganizerSim&) = delete;
    OrganizerSim& operator=(const OrganizerSim&) = delete;

    bool Ok() const { return pty_.Ok(); }
    const std::string& SlavePath() const { return pty_.SlavePath(); }
    // The simulator's own descriptor of the slave side (to read the line settings).
    int SlaveFd() const { return pty_.HeldSlave(); }

    // Writes the chunks one after another from a background thread, pausing
    // paceMs before each one. A second call waits for the first to finish.
    void SendChunks(std::vector<std::string> chunks, int paceMs = 5);
    // As SendChunks, but first waits (up to timeoutMs) until another process has
    // the slave open, for a program started as a child process.
    void SendChunksWhenOpened(std::vector<std::string> chunks, int paceMs, int timeoutMs);
    // As SendChunks, but first waits (up to timeoutMs) until ready() is true.
    void SendChunksWhen(std::vector<std::string> chunks, int paceMs, std::function<bool()> ready, int timeoutMs);
    // True when a process other than this one has the slave open.
    bool OpenedElsewhere() const;
    // True once every chunk of the last SendChunks was written.
    bool WaitSent(int timeoutMs);

    // Closes the master side: the line hangs up under the program (a pulled cable).
    // The simulator sends and receives nothing more; what it received stays readable.
    void Hangup();

    // Everything received so far, and the same bytes as they arrived, one block per read.
    std::string Received() const;
    std::vector<std::string> Blocks() const;
    void ClearReceived();
    // Waits until the received bytes hold byte (0x1A: the end of a send).
    bool WaitForByte(char byte, int timeoutMs);
    // Waits until at least n bytes were received.
    bool WaitForBytes(std::size_t n, int timeoutMs);

    // Cuts a stream into pieces of the given sizes; the rest forms the last piece.
    static std::vector<std::string> Chop(const std::string& stream, const std::vector<std::size_t>& sizes);
    // The organizer's send: item line, title line, the data lines, each with
    // CR LF (bare LF when bareLf), then 0x1A.
    static std::string Stream(const std::vector<std::string>& dataLines, bool bareLf = false);
    // One data line (without line end) from UTF-8 fields.
    static std::string DataLine(const char* secret, const char* code, const char* name, const char* text);

private:
    PseudoTerminal pty_ {{true, false, true}};
    std::unique_ptr<OrganizerLine> line_;
};

} // namespace TestSupport
