#pragma once
// A pseudo-terminal pair: the program under test opens the slave as its serial
// port or its terminal; the test works the master.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace TestSupport {

class PseudoTerminal
{
public:
    struct Options
    {
        // No echo, no line editing: the line carries bytes exactly.
        bool Raw = true;
        // Reads and writes on the master never block.
        bool NonBlocking = false;
        // A slave descriptor stays open, so the line never hangs up between the
        // program's opens; without it closing the master hangs the line up.
        bool HoldSlave = false;
    };

    PseudoTerminal();
    explicit PseudoTerminal(Options options);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Ok() const { return master_ >= 0 && !slavePath_.empty(); }
    // Close-on-exec, so a child never holds the master.
    int Master() const { return master_; }
    int HeldSlave() const { return slave_; }
    const std::string& SlavePath() const { return slavePath_; }

    // Closes the master: the line hangs up under the program (a pulled cable).
    void CloseMaster();
    void CloseHeldSlave();
    // Writes all of bytes to the master; false when the line would not take them.
    bool Write(const std::string& bytes);
    // What arrives at the master within ms milliseconds, at most max bytes.
    std::string Read(int ms, std::size_t max = 1 << 20);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Two pseudo-terminals joined master to master, as `socat pty pty` joins them:
// what one program writes to one end arrives at the program on the other end.
class JoinedTerminals
{
public:
    JoinedTerminals();
    ~JoinedTerminals();
    JoinedTerminals(const JoinedTerminals&) = delete;
    JoinedTerminals& operator=(const JoinedTerminals&) = delete;

    bool Ok() const { return a_.Ok() && b_.Ok(); }
    const std::string& EndA() const { return a_.SlavePath(); }
    const std::string& EndB() const { return b_.SlavePath(); }

private:
    void Relay();

    PseudoTerminal a_ {{true, false, true}};
    PseudoTerminal b_ {{true, false, true}};
    std::atomic<bool> stop_ {false};
    std::thread relay_;
};

// True when a process other than this one has path open by an open of its own (a
// child forked here that still holds this process's descriptor does not count).
bool OpenedByAnotherProcess(const std::string& path);
// Waits up to timeoutMs until OpenedByAnotherProcess(path).
bool WaitOpenedByAnotherProcess(const std::string& path, int timeoutMs);

} // namespace TestSupport
