#pragma once
// The organizer's end of the link on an open descriptor: a serial device (the
// stand-in organizer of palnote-cli) or the master of a pseudo-terminal (the
// tests). It sends a memo stream in chunks and records what it receives, one
// block per read. Threads and POSIX calls only, so the tests' organizer and
// the users' are one program.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OrganizerLine
{
public:
    // Flow control as the link settings number it: 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both.
    // bitsPerSecond above 0 paces the sending at that line speed; 0 writes each chunk at once.
    // The descriptor stays the caller's; it must outlive Stop().
    explicit OrganizerLine(int fd, int flow = 0, int bitsPerSecond = 0);
    ~OrganizerLine();

    OrganizerLine(const OrganizerLine&) = delete;
    OrganizerLine& operator=(const OrganizerLine&) = delete;

    // Writes the chunks one after another from a background thread, pausing
    // paceMs before each one. With ready, first waits until it holds (at most
    // readyTimeoutMs). A second call waits for the first to finish.
    void Send(std::vector<std::string> chunks, int paceMs = 0, std::function<bool()> ready = {},
              int readyTimeoutMs = 0);
    // True once every chunk of the last Send was written (or the line went away).
    bool WaitSent(int timeoutMs);
    // Ends both threads; nothing more is sent or received.
    void Stop();

    // Everything received so far, and the same bytes as they arrived, one block per read.
    // Under XON/XOFF the two control bytes are taken as flow control, not as data.
    std::string Received() const;
    std::vector<std::string> Blocks() const;
    void ClearReceived();
    bool WaitForByte(char byte, int timeoutMs);
    bool WaitForBytes(std::size_t n, int timeoutMs);
    // True once a read or write found the line gone (hung up, device removed).
    bool Lost() const { return lost_; }
    // True while an XOFF holds the sending.
    bool Held() const { return held_; }
    // Wakes the waits (a signal, a timeout seen by the caller).
    void Notify();

    // The organizer's send of a memo file: its lines, each ended as in the file
    // (a last line without an end gets CR LF), then the end byte 0x1A.
    static std::string SendStream(const std::string& fileBytes);
    // Cuts a stream into pieces of the given sizes; the rest forms the last piece.
    static std::vector<std::string> Chop(const std::string& stream, const std::vector<std::size_t>& sizes);

private:
    void readLoop();
    void writeAll(const std::string& chunk);
    void markLost();

    int fd_;
    int flow_;
    int bitsPerSecond_;
    std::atomic<bool> stop_ {false};
    std::atomic<bool> lost_ {false};
    std::atomic<bool> held_ {false};
    std::thread reader_;
    std::thread writer_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    std::vector<std::string> blocks_;
    bool sending_ = false;
};

// Opens a serial device for the organizer's end: raw 8N1 at bitsPerSecond, RTS/CTS
// in the driver when flow asks for it (XON/XOFF is OrganizerLine's). Returns the
// descriptor, or -1 with error holding the system's reason.
int OpenOrganizerDevice(const std::string& path, int bitsPerSecond, int flow, std::string& error);
