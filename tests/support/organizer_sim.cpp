#include "tests/support/organizer_sim.h"

#include "tests/support/fixtures.h"
#include "tests/support/memos.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

namespace TestSupport {

OrganizerSim::OrganizerSim()
{
    if (pty_.Ok()) {
        reader_ = std::thread([this] { readLoop(); });
    }
}

OrganizerSim::~OrganizerSim()
{
    Hangup();
}

void OrganizerSim::readLoop()
{
    char buf[4096];
    while (!stop_) {
        pollfd p {pty_.Master(), POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r <= 0 || !(p.revents & POLLIN)) {
            continue;
        }
        const ssize_t n = ::read(pty_.Master(), buf, sizeof buf);
        if (n <= 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, static_cast<std::size_t>(n));
        blocks_.emplace_back(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
}

void OrganizerSim::Hangup()
{
    stop_ = true;
    if (writer_.joinable()) {
        writer_.join();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    pty_.CloseMaster();
    std::lock_guard<std::mutex> lock(mutex_);
    sending_ = false;
    changed_.notify_all();
}

void OrganizerSim::SendChunks(std::vector<std::string> chunks, int paceMs)
{
    start(std::move(chunks), paceMs, 0);
}

void OrganizerSim::SendChunksWhenOpened(std::vector<std::string> chunks, int paceMs, int timeoutMs)
{
    start(std::move(chunks), paceMs, timeoutMs);
}

bool OrganizerSim::OpenedElsewhere() const
{
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
            continue;
        }
        std::error_code ec2;
        for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", ec2)) {
            std::error_code ec3;
            if (std::filesystem::read_symlink(fd.path(), ec3).string() == pty_.SlavePath()) {
                return true;
            }
        }
    }
    return false;
}

void OrganizerSim::start(std::vector<std::string> chunks, int paceMs, int openTimeoutMs)
{
    if (writer_.joinable()) {
        writer_.join();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sending_ = true;
    }
    writer_ = std::thread([this, chunks = std::move(chunks), paceMs, openTimeoutMs] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(openTimeoutMs);
        while (openTimeoutMs > 0 && !stop_ && !OpenedElsewhere() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const std::string& chunk : chunks) {
            if (stop_) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
            std::size_t done = 0;
            while (done < chunk.size() && !stop_) {
                const ssize_t n = ::write(pty_.Master(), chunk.data() + done, chunk.size() - done);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        sending_ = false;
        changed_.notify_all();
    });
}

bool OrganizerSim::WaitSent(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !sending_; });
}

std::string OrganizerSim::Received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> OrganizerSim::Blocks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
}

void OrganizerSim::ClearReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    blocks_.clear();
}

bool OrganizerSim::WaitForByte(char byte, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.find(byte) != std::string::npos; });
}

bool OrganizerSim::WaitForBytes(std::size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}

std::vector<std::string> OrganizerSim::Chop(const std::string& stream, const std::vector<std::size_t>& sizes)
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

std::string OrganizerSim::Stream(const std::vector<std::string>& dataLines, bool bareLf)
{
    const std::string eol = bareLf ? "\n" : "\r\n";
    // The organizer sends the header a memo file begins with.
    std::string s = MemoFileHeader();
    if (bareLf) {
        for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;) {
            s.erase(p, 1);
        }
    }
    for (const std::string& line : dataLines) {
        s += line + eol;
    }
    s += '\x1A';
    return s;
}

std::string OrganizerSim::DataLine(const char* secret, const char* code, const char* name, const char* text)
{
    return MemoFields(S(secret), S(code), S(name), S(text));
}

} // namespace TestSupport
