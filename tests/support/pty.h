#pragma once
// A pseudo-terminal pair: the program under test opens the slave as its serial
// port or its terminal; the test works the master.

#include <cstddef>
#include <string>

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

} // namespace TestSupport
