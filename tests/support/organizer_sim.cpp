/*
 * Plays the device at the far end of a serial line by running an OrganizerLine on the master of a
 * pseudo-terminal. Sending, waiting and the record of received bytes are all forwarded to that
 * line, and the static helpers build the stream to send. The line exists only when the terminal
 * could be opened, so a test has to check Ok() before it calls a method that forwards.
 */
#include "tests/support/organizer_sim.h"

#include "tests/support/fixtures.h"
#include "tests/support/memos.h"

namespace TestSupport {

OrganizerSim::OrganizerSim()
{
    if (pty_.Ok()) {
        line_ = std::make_unique<OrganizerLine>(pty_.Master());
    }
}

OrganizerSim::~OrganizerSim()
{
    Hangup();
}

void OrganizerSim::Hangup()
{
    // The line stops before its descriptor is closed, because a thread still using the number
    // could otherwise reach another file that was given it since.
    if (line_) {
        line_->Stop();
    }
    pty_.CloseMaster();
}

void OrganizerSim::SendChunks(std::vector<std::string> chunks, int paceMs)
{
    line_->Send(std::move(chunks), paceMs);
}

void OrganizerSim::SendChunksWhenOpened(std::vector<std::string> chunks, int paceMs, int timeoutMs)
{
    // The condition refers to this object, so the wait must not outlive it; the destructor stops
    // the line first.
    line_->Send(
        std::move(chunks), paceMs, [this] { return OpenedElsewhere(); }, timeoutMs);
}

void OrganizerSim::SendChunksWhen(std::vector<std::string> chunks, int paceMs, std::function<bool()> ready,
                                  int timeoutMs)
{
    line_->Send(std::move(chunks), paceMs, std::move(ready), timeoutMs);
}

bool OrganizerSim::OpenedElsewhere() const
{
    return OpenedByAnotherProcess(pty_.SlavePath());
}

bool OrganizerSim::WaitSent(int timeoutMs)
{
    return line_->WaitSent(timeoutMs);
}

std::string OrganizerSim::Received() const
{
    return line_->Received();
}

std::vector<std::string> OrganizerSim::Blocks() const
{
    return line_->Blocks();
}

void OrganizerSim::ClearReceived()
{
    line_->ClearReceived();
}

bool OrganizerSim::WaitForByte(char byte, int timeoutMs)
{
    return line_->WaitForByte(byte, timeoutMs);
}

bool OrganizerSim::WaitForBytes(std::size_t n, int timeoutMs)
{
    return line_->WaitForBytes(n, timeoutMs);
}

std::vector<std::string> OrganizerSim::Chop(const std::string& stream, const std::vector<std::size_t>& sizes)
{
    return OrganizerLine::Chop(stream, sizes);
}

std::string OrganizerSim::Stream(const std::vector<std::string>& dataLines, bool bareLf)
{
    const std::string eol = bareLf ? "\n" : "\r\n";
    // The organizer sends the header a memo file begins with.
    std::string s = MemoFileHeader();
    if (bareLf) {
        // Erasing one byte at the match drops the CR and keeps the LF, and the search repeats
        // until no pair is left.
        for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;) {
            s.erase(p, 1);
        }
    }
    for (const std::string& line : dataLines) {
        s += line + eol;
    }
    return OrganizerLine::SendStream(s);
}

std::string OrganizerSim::DataLine(const char* secret, const char* code, const char* name, const char* text)
{
    return MemoFields(S(secret), S(code), S(name), S(text));
}

} // namespace TestSupport
