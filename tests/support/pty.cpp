/*
 * Opens pseudo-terminal pairs, relays bytes between two of them and finds out whether another
 * process has a terminal open. A PseudoTerminal owns its master and, if asked, one slave
 * descriptor, with -1 meaning closed. JoinedTerminals runs a thread that copies between two
 * masters until its stop flag is set. The check for other processes walks /proc and compares
 * descriptors, so it works only on Linux.
 */
#include "tests/support/pty.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/kcmp.h>
#include <poll.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TestSupport {

PseudoTerminal::PseudoTerminal()
    : PseudoTerminal(Options())
{
}

PseudoTerminal::PseudoTerminal(Options options)
{
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | (options.NonBlocking ? O_NONBLOCK : 0));
    if (master_ < 0) {
        return;
    }
    // The slave cannot be opened before both calls have succeeded. On failure the master is closed
    // again and the path stays empty, so Ok() is false.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        CloseMaster();
        return;
    }
    // ptsname returns a buffer that its next call overwrites, so the path is copied at once.
    slavePath_ = ::ptsname(master_);
    if (!options.Raw && !options.HoldSlave) {
        return;
    }
    const int s = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s >= 0 && options.Raw) {
        // The settings belong to the line, so they hold for the program's own opens too.
        termios t {};
        if (::tcgetattr(s, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(s, TCSANOW, &t);
        }
    }
    if (options.HoldSlave) {
        slave_ = s;
    } else if (s >= 0) {
        ::close(s);
    }
}

PseudoTerminal::~PseudoTerminal()
{
    CloseMaster();
    CloseHeldSlave();
}

void PseudoTerminal::CloseMaster()
{
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void PseudoTerminal::CloseHeldSlave()
{
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}

bool PseudoTerminal::Write(const std::string& bytes)
{
    std::size_t done = 0;
    // A write may take only part of the bytes, so done moves on by what was taken and the loop
    // sends the rest.
    while (done < bytes.size() && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        // A full non-blocking master gives EAGAIN. The loop then retries every millisecond with no
        // time limit, so the other side has to read.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
}

std::string PseudoTerminal::Read(int ms, std::size_t max)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Each poll waits at most 10 ms, so the deadline is checked often even when nothing arrives.
    while (master_ >= 0 && got.size() < max && std::chrono::steady_clock::now() < end) {
        pollfd p {master_, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(master_, buf, std::min(sizeof buf, max - got.size()));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            // On Linux the master reports an error once the last slave descriptor is closed; what
            // was read before that is still returned.
            if (n <= 0) {
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
    return got;
}

JoinedTerminals::JoinedTerminals()
{
    if (Ok()) {
        relay_ = std::thread([this] { Relay(); });
    }
}

JoinedTerminals::~JoinedTerminals()
{
    // The flag is set before the join, and the thread sees it after at most one 20 ms poll when
    // the line is idle. The terminals are members, so their descriptors close only after the
    // thread has ended.
    stop_ = true;
    if (relay_.joinable()) {
        relay_.join();
    }
}

void JoinedTerminals::Relay()
{
    const int ends[2] = {a_.Master(), b_.Master()};
    std::string pending[2]; // bytes read from end i, not yet written to the other
    while (!stop_) {
        pollfd p[2] = {{ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
        for (int i = 0; i < 2; ++i) {
            // Bytes read from one end wait to be written to the other: pending[1] goes to end 0.
            // Room to write is asked for only when something waits, since an idle terminal is
            // nearly always writable and poll would return at once, over and over.
            if (!pending[1 - i].empty()) {
                p[i].events |= POLLOUT;
            }
        }
        if (::poll(p, 2, 20) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (p[i].revents & POLLIN) {
                char buf[4096];
                const ssize_t n = ::read(ends[i], buf, sizeof buf);
                if (n > 0) {
                    pending[i].append(buf, static_cast<std::size_t>(n));
                }
            }
        }
        for (int i = 0; i < 2; ++i) {
            std::string& out = pending[i];
            if (out.empty()) {
                continue;
            }
            pollfd w {ends[1 - i], POLLOUT, 0};
            if (::poll(&w, 1, 0) > 0 && (w.revents & POLLOUT)) {
                // POLLOUT promises some room, not room for the whole buffer. A blocking write
                // could hold up both directions, so the descriptor is non-blocking for this one
                // call and then gets its old flags back.
                const int flags = ::fcntl(ends[1 - i], F_GETFL);
                ::fcntl(ends[1 - i], F_SETFL, flags | O_NONBLOCK);
                const ssize_t n = ::write(ends[1 - i], out.data(), out.size());
                ::fcntl(ends[1 - i], F_SETFL, flags);
                if (n > 0) {
                    // Only the written part is removed; the rest stays in front of later bytes,
                    // which keeps the order.
                    out.erase(0, static_cast<std::size_t>(n));
                }
            }
        }
    }
}

namespace {

// The descriptors of process dir ("/proc/PID") that have path open.
std::vector<int> DescriptorsOf(const std::filesystem::path& dir, const std::string& path)
{
    std::vector<int> fds;
    std::error_code ec;
    // A process may end during the scan or belong to another user. With the error code the
    // iterator is then empty instead of throwing, and the process counts as having nothing open.
    for (const auto& fd : std::filesystem::directory_iterator(dir / "fd", ec)) {
        std::error_code ec2;
        if (std::filesystem::read_symlink(fd.path(), ec2).string() == path) {
            fds.push_back(std::atoi(fd.path().filename().c_str()));
        }
    }
    return fds;
}

} // namespace

bool OpenedByAnotherProcess(const std::string& path)
{
    const pid_t self = ::getpid();
    // A child forked here holds this process's own descriptors until it execs: one of
    // them is the same open file, not an open of its own.
    const std::vector<int> own = DescriptorsOf("/proc/self", path);
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename().string();
        // Only the directories in /proc whose names are all digits are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
        if (pid == self) {
            continue;
        }
        for (const int theirs : DescriptorsOf(proc.path(), path)) {
            bool inherited = false;
            for (const int mine : own) {
                // kcmp returns 0 when both descriptors share one open file, as after a fork. A
                // failed call gives -1, so the descriptor then counts as an open of its own.
                inherited = inherited || ::syscall(SYS_kcmp, self, pid, KCMP_FILE, mine, theirs) == 0;
            }
            if (!inherited) {
                return true;
            }
        }
    }
    return false;
}

bool WaitOpenedByAnotherProcess(const std::string& path, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!OpenedByAnotherProcess(path)) {
        // The deadline is looked at only after a check has failed, so a time-out of 0 still makes
        // one check.
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace TestSupport
