#include "tests/support/pty.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace TestSupport {

PseudoTerminal::PseudoTerminal()
    : PseudoTerminal(Options())
{
}

PseudoTerminal::PseudoTerminal(Options options)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | (options.NonBlocking ? O_NONBLOCK : 0));
    if (master_ < 0) {
        return;
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        CloseMaster();
        return;
    }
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
    while (done < bytes.size() && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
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
    while (master_ >= 0 && got.size() < max && std::chrono::steady_clock::now() < end) {
        pollfd p {master_, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(master_, buf, std::min(sizeof buf, max - got.size()));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
    return got;
}

} // namespace TestSupport
