// The organizer's end of the link (palnote-cli organizer and the tests' organizer).
#include "platform/serial/organizer.h"
#include "tests/support/pty.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// The program's side of a pseudo-terminal, its settings raw.
int OpenSlave(const TestSupport::PseudoTerminal& pty)
{
    return ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

std::string ReadSome(int fd, int ms)
{
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return got;
}

} // namespace

TEST(OrganizerLine, SendStreamIsTheFilesLinesThenTheEndByte)
{
    const struct
    {
        std::string File;
        std::string Stream;
    } cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n\x1A"}, {"a\r\nb", "a\r\nb\r\n\x1A"}, // the end byte must stand on a line of its own
        {"a\r\n\x1A", "a\r\n\x1A"}, // a file saved with the end byte keeps one
        {"a\nb\n", "a\nb\n\x1A"},         {"", "\x1A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrganizerLine::SendStream(c.File), c.Stream) << c.File;
    }
}

// Under XON/XOFF the organizer holds its send from an XOFF to the next XON, and
// takes neither byte as data; without it both are data.
TEST(OrganizerLine, XoffHoldsTheSendUntilXonUnderXonXoffOnly)
{
    const std::string stream(300, 'x');
    for (int flow : {0, 1, 3}) {
        SCOPED_TRACE(flow);
        TestSupport::PseudoTerminal pty({true, false, true});
        ASSERT_TRUE(pty.Ok());
        const int slave = OpenSlave(pty);
        ASSERT_GE(slave, 0);
        OrganizerLine line(pty.Master(), flow);
        ASSERT_EQ(::write(slave, "\x13", 1), 1);
        const bool xon = (flow & 1) != 0;
        if (xon) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!line.Held() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_TRUE(line.Held());
        } else {
            ASSERT_TRUE(line.WaitForByte('\x13', 5000));
        }
        line.Send({stream});
        const std::string before = ReadSome(slave, 200);
        EXPECT_EQ(before, xon ? "" : stream);
        ASSERT_EQ(::write(slave, "\x11", 1), 1);
        EXPECT_TRUE(line.WaitSent(5000));
        EXPECT_EQ(before + ReadSome(slave, 200), stream);
        EXPECT_EQ(line.Received(), xon ? "" : "\x13\x11");
        EXPECT_FALSE(line.Held());
        line.Stop();
        ::close(slave);
    }
}

// The other end hanging up (a pulled cable, a closed socat) is seen as a lost line.
TEST(OrganizerLine, LineHangingUpIsLost)
{
    TestSupport::PseudoTerminal pty({true, false, false});
    ASSERT_TRUE(pty.Ok());
    std::string error;
    const int fd = OpenOrganizerDevice(pty.SlavePath(), 9600, 0, error);
    ASSERT_GE(fd, 0) << error;
    OrganizerLine line(fd);
    ASSERT_TRUE(pty.Write("ab"));
    ASSERT_TRUE(line.WaitForBytes(2, 5000));
    EXPECT_FALSE(line.Lost());
    pty.CloseMaster();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!line.Lost() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(line.Lost());
    EXPECT_EQ(line.Received(), "ab");
    line.Stop();
    ::close(fd);
}

// The device is set up raw at the line speed, with RTS/CTS in the driver where asked.
TEST(OrganizerLine, DeviceIsSetUpRawAtTheSpeedWithTheHardwareFlow)
{
    const struct
    {
        int Speed;
        int Flow;
        speed_t Code;
        bool Rtscts;
    } cases[] = {{1200, 0, B1200, false}, {2400, 2, B2400, true}, {4800, 1, B4800, false}, {9600, 3, B9600, true}};
    for (const auto& c : cases) {
        TestSupport::PseudoTerminal pty({false, false, true});
        ASSERT_TRUE(pty.Ok());
        std::string error;
        const int fd = OpenOrganizerDevice(pty.SlavePath(), c.Speed, c.Flow, error);
        ASSERT_GE(fd, 0) << error;
        termios t {};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.Code) << c.Speed;
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.Rtscts) << c.Speed;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << c.Speed;
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u) << c.Speed; // XON/XOFF is the line's own, so it sees both bytes
        ::close(fd);
    }
    std::string error;
    EXPECT_LT(OpenOrganizerDevice("/nonexistent/tty", 9600, 0, error), 0);
    EXPECT_FALSE(error.empty());
}
