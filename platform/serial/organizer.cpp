/*
 * Sends and records bytes on one descriptor with two background threads. The reader, started by
 * the constructor, appends what arrives to received_ and blocks_ and, under XON/XOFF, sets held_,
 * which pauses the writer that Send starts. The atomics stop_ and lost_ end both loops, while
 * mutex_ guards sending_ and the received data, and changed_ wakes the waiting calls. A descriptor
 * from OpenOrganizerDevice can be handed to the constructor, and the caller closes it after Stop.
 */
#include "platform/serial/organizer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char Xon = 0x11;
constexpr char Xoff = 0x13;

speed_t SpeedCode(int bitsPerSecond)
{
    switch (bitsPerSecond) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    default:
        return B9600;
    }
}

} // namespace

OrganizerLine::OrganizerLine(int fd, int flow, int bitsPerSecond)
    : fd_(fd)
    , flow_(flow)
    , bitsPerSecond_(bitsPerSecond)
{
    if (fd_ >= 0) {
        reader_ = std::thread([this] { readLoop(); });
    }
}

OrganizerLine::~OrganizerLine()
{
    Stop();
}

// stop_ is set before the joins because a running loop ends by testing it or lost_. Joined threads
// are no longer joinable, so a second call, such as the destructor's after an explicit Stop, has
// nothing left to wait for.
void OrganizerLine::Stop()
{
    stop_ = true;
    Notify();
    if (writer_.joinable()) {
        writer_.join();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    sending_ = false;
    changed_.notify_all();
}

void OrganizerLine::Notify()
{
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

void OrganizerLine::markLost()
{
    lost_ = true;
    Notify();
}

void OrganizerLine::readLoop()
{
    char buf[4096];
    while (!stop_ && !lost_) {
        pollfd p {fd_, POLLIN, 0};
        // The 20 ms limit lets the loop see stop_ on a quiet line, so Stop does not hang in the
        // join.
        const int r = ::poll(&p, 1, 20);
        if (r <= 0) {
            continue;
        }
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // A line with nothing to read that reports a hang-up: poll again shortly
                // (a pseudo-terminal whose other side is between opens says so too).
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            continue;
        }
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n == 0 || (n < 0 && (errno == EIO || errno == ENXIO))) {
            markLost();
            break;
        }
        if (n < 0) {
            continue;
        }
        std::string block(buf, static_cast<std::size_t>(n));
        if (flow_ & 1) {
            std::string data;
            // With 'A', 0x13, 'B' in one read, data becomes AB and held_ stays true until an XON
            // arrives.
            for (char c : block) {
                if (c == Xoff) {
                    held_ = true;
                } else if (c == Xon) {
                    held_ = false;
                } else {
                    data += c;
                }
            }
            block.swap(data);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!block.empty()) {
            received_ += block;
            blocks_.push_back(std::move(block));
        }
        changed_.notify_all();
    }
}

// At 9600 bits per second a slice is 9600 / 10 / 50 = 19 bytes, which take about 19.8 ms. Below
// 500 the division gives 0, and the floor of 1 keeps a write of 0 bytes from being taken for a
// lost line.
void OrganizerLine::writeAll(const std::string& chunk)
{
    // At a line speed, slices of about 20 ms of line time, so an XOFF stops the
    // sending within a slice as the organizer's own buffer would.
    const std::size_t slice = bitsPerSecond_ > 0
        ? std::max<std::size_t>(1, static_cast<std::size_t>(bitsPerSecond_) / 10 / 50)
        : chunk.size();
    std::size_t done = 0;
    while (done < chunk.size() && !stop_ && !lost_) {
        if (held_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const std::size_t size = std::min(slice, chunk.size() - done);
        // Taken before the write, so time the write itself spends counts toward the line time.
        const auto start = std::chrono::steady_clock::now();
        const ssize_t n = ::write(fd_, chunk.data() + done, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (n <= 0) {
            markLost(); // a line that takes no more bytes is as good as gone
            break;
        }
        done += static_cast<std::size_t>(n);
        if (bitsPerSecond_ > 0) {
            // Ten bits a byte: start, eight data bits, stop.
            std::this_thread::sleep_until(start + std::chrono::microseconds(n * 10 * 1000000LL / bitsPerSecond_));
        }
    }
}

void OrganizerLine::Send(std::vector<std::string> chunks, int paceMs, std::function<bool()> ready, int readyTimeoutMs)
{
    // Assigning to a std::thread that is still joinable ends the program, so the earlier writer is
    // joined first.
    if (writer_.joinable()) {
        writer_.join();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread starts, so a WaitSent right after Send cannot see the idle state
        // from before.
        sending_ = true;
    }
    writer_ = std::thread([this, chunks = std::move(chunks), paceMs, ready = std::move(ready), readyTimeoutMs] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyTimeoutMs);
        // ready is called on the writer thread about every 20 ms; when the time runs out the
        // chunks are sent anyway.
        while (ready && !stop_ && !ready() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const std::string& chunk : chunks) {
            if (stop_ || lost_) {
                break;
            }
            if (paceMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
            }
            writeAll(chunk);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Reached after a stop or a loss too, so WaitSent does not wait for chunks that will not
        // go out.
        sending_ = false;
        changed_.notify_all();
    });
}

bool OrganizerLine::WaitSent(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !sending_; });
}

std::string OrganizerLine::Received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> OrganizerLine::Blocks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
}

void OrganizerLine::ClearReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    blocks_.clear();
}

// Looks through all bytes since the last ClearReceived, so one that came before the call counts at
// once.
bool OrganizerLine::WaitForByte(char byte, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.find(byte) != std::string::npos; });
}

bool OrganizerLine::WaitForBytes(std::size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}

// The bytes a, LF, b become a, LF, b, CR, LF, 0x1A; an empty file gives the end byte alone.
std::string OrganizerLine::SendStream(const std::string& fileBytes)
{
    std::string s = fileBytes;
    // A file saved with a DOS end byte already carries it.
    if (!s.empty() && s.back() == '\x1A') {
        s.pop_back();
    }
    if (!s.empty() && s.back() != '\n') {
        s += "\r\n";
    }
    s += '\x1A';
    return s;
}

// Ten bytes with sizes 4 and 3 give pieces of 4, 3 and 3; with sizes 4 and 20 they give 4 and 6,
// since substr stops at the end.
std::vector<std::string> OrganizerLine::Chop(const std::string& stream, const std::vector<std::size_t>& sizes)
{
    std::vector<std::string> out;
    std::size_t p = 0;
    for (std::size_t size : sizes) {
        if (p >= stream.size()) {
            break;
        }
        out.push_back(stream.substr(p, size));
        p += size;
    }
    if (p < stream.size()) {
        out.push_back(stream.substr(p));
    }
    return out;
}

int OpenOrganizerDevice(const std::string& path, int bitsPerSecond, int flow, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    termios t {};
    if (::tcgetattr(fd, &t) != 0) {
        // Read before close, which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (flow & 2) {
        t.c_cflag |= CRTSCTS;
    }
    // Left on, IXON would make the driver swallow the two control bytes before readLoop could act
    // on them.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    ::cfsetispeed(&t, SpeedCode(bitsPerSecond));
    ::cfsetospeed(&t, SpeedCode(bitsPerSecond));
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}
