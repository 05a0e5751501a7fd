// The serial line failing under palnote-cli receive and send: the line vanishing
// (the pty's master closed) mid-receive and mid-send, a peer that stops reading
// (flow control holding) and random garbage from the line.

#include "tests/faults/faults_support.h"
#include "tests/support/memos.h"
#include "tests/support/messagebox.h"
#include "tests/support/pty.h"

#include "formats/memofile.h"
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

using TestSupport::ReadBytes;
using TestSupport::S;
using TestSupport::TempDir;
using TestSupport::WriteBytes;
using Clock = std::chrono::steady_clock;

namespace {

// A pseudo-terminal whose slave the program opens as its serial port. Nothing
// else holds the slave, so closing the master hangs the line up.
using Line = TestSupport::PseudoTerminal;

// palnote-cli running in the background, standard error to a file.
class Cli
{
public:
    Cli(const std::vector<std::string>& args, const std::string& workDir, const std::string& tmpDir)
        : errFile_(workDir + "/cli-stderr.txt")
    {
        std::vector<std::string> argv {PALNOTE_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const TestSupport::ExecArgs exec(argv, {"TMPDIR=" + tmpDir});
        pid_ = ::fork();
        if (pid_ == 0) {
            const int devNull = ::open("/dev/null", O_RDWR);
            const int err = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(err, 2);
            if (::chdir(workDir.c_str()) != 0) {
                ::_exit(127);
            }
            exec.Exec();
        }
    }
    ~Cli()
    {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // True once the program has the device open.
    bool WaitOpened(const std::string& device, int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
                std::error_code ec2;
                if (std::filesystem::read_symlink(e.path(), ec2) == device) {
                    // Give the port a moment to finish its settings after the open.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Exit status (-1 for a signal, -2 when still running after ms).
    int Wait(int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (Clock::now() < end) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                done_ = true;
                signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -2;
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    int TermSignal() const { return signal_; }
    std::string Err() const { return ReadBytes(errFile_); }

private:
    std::string errFile_;
    pid_t pid_ = -1;
    bool done_ = false;
    int signal_ = 0;
};

std::string Stream(int memos, std::size_t textBytes)
{
    MemoStore s;
    Faults::FillStore(s, memos, textBytes, 1);
    s.SecretShown = true;
    s.RebuildIndex();
    std::string out = TestSupport::MemoFileHeader();
    for (int p = 0; p < s.VisibleCount; ++p) {
        out += MemoDataLine(s, s.VisibleIndex[p]);
    }
    return out;
}

class SerialFault : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(line.Ok());
        std::filesystem::create_directory(tmp);
    }
    bool NoReceiveFile() const { return std::filesystem::is_empty(tmp); }

    TempDir dir;
    std::string tmp = dir.File("tmp");
    std::string out = dir.File("out.txt");
    Line line;
};

TEST_F(SerialFault, LineVanishingMidReceiveIsReportedAndLeavesNothing)
{
    Cli cli({"receive", "--device", line.SlavePath(), "--flow", "none", "-o", out, "--timeout", "60"}, dir.Path(), tmp);
    ASSERT_TRUE(cli.WaitOpened(line.SlavePath(), 20000));
    const std::string stream = Stream(20, 200);
    line.Write(stream.substr(0, stream.size() / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto hungUp = Clock::now();
    line.CloseMaster();
    const int status = cli.Wait(20000);
    const double seconds = std::chrono::duration<double>(Clock::now() - hungUp).count();
    ASSERT_NE(status, -2) << "still waiting 20 s after the line went away: " << cli.Err();
    EXPECT_EQ(cli.TermSignal(), 0) << cli.Err();
    // The timeout (60 s, exit 3) lies beyond the wait: only the lost line can have ended it.
    EXPECT_EQ(status, 1) << cli.Err();
    EXPECT_NE(cli.Err().find("接続が切れました"), std::string::npos) << cli.Err();
    EXPECT_FALSE(TestSupport::FileExists(out));
    EXPECT_TRUE(NoReceiveFile());
    std::printf("status %d after %.2f s: %s", status, seconds, cli.Err().c_str());
}

TEST_F(SerialFault, LineVanishingMidSendIsReported)
{
    MemoStore s;
    Faults::FillStore(s, MaxMemos, 1000, 2);
    Platform::StartRecording();
    ASSERT_TRUE(SaveMemoFile(s, dir.File("memo.txt")));
    Cli cli({"send", dir.File("memo.txt"), "--device", line.SlavePath(), "--flow", "none", "--timeout", "60"},
            dir.Path(), tmp);
    ASSERT_TRUE(cli.WaitOpened(line.SlavePath(), 20000));
    const std::string first = line.Read(300, 8192);
    EXPECT_FALSE(first.empty());
    const auto hungUp = Clock::now();
    line.CloseMaster();
    const int status = cli.Wait(20000);
    const double seconds = std::chrono::duration<double>(Clock::now() - hungUp).count();
    ASSERT_NE(status, -2) << "still sending 20 s after the line went away: " << cli.Err();
    EXPECT_EQ(cli.TermSignal(), 0) << cli.Err();
    // The timeout (60 s, exit 3) lies beyond the wait: only the lost line can have ended it.
    EXPECT_NE(status, 0) << cli.Err();
    EXPECT_NE(status, 3) << cli.Err();
    EXPECT_NE(cli.Err().find("接続が切れました"), std::string::npos) << cli.Err();
    std::printf("status %d after %.2f s: %s", status, seconds, cli.Err().c_str());
}

// The organizer holds the line with XOFF and reads nothing more: Ctrl-C still ends the send.
TEST_F(SerialFault, SendHeldByFlowControlCanBeCancelled)
{
    MemoStore s;
    Faults::FillStore(s, MaxMemos, 1000, 3);
    Platform::StartRecording();
    ASSERT_TRUE(SaveMemoFile(s, dir.File("memo.txt")));
    Cli cli({"send", dir.File("memo.txt"), "--device", line.SlavePath(), "--flow", "xon", "--timeout", "60"},
            dir.Path(), tmp);
    ASSERT_TRUE(cli.WaitOpened(line.SlavePath(), 20000));
    line.Write("\x13");
    line.Read(300, 4096);
    EXPECT_EQ(cli.Wait(500), -2) << "the send ended although the line is held: " << cli.Err();
    const auto asked = Clock::now();
    cli.Signal(SIGINT);
    const int status = cli.Wait(20000);
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    ASSERT_NE(status, -2) << "Ctrl-C did not end a held send";
    EXPECT_EQ(status, 3) << cli.Err();
    std::printf("status %d after %.2f s: %s", status, seconds, cli.Err().c_str());
}

// A peer that just stops reading: the timeout ends the send.
TEST_F(SerialFault, SendToAPeerThatStopsReadingTimesOut)
{
    MemoStore s;
    Faults::FillStore(s, MaxMemos, 1000, 4);
    Platform::StartRecording();
    ASSERT_TRUE(SaveMemoFile(s, dir.File("memo.txt")));
    Cli cli({"send", dir.File("memo.txt"), "--device", line.SlavePath(), "--flow", "none", "--timeout", "2"},
            dir.Path(), tmp);
    ASSERT_TRUE(cli.WaitOpened(line.SlavePath(), 20000));
    const int status = cli.Wait(20000);
    ASSERT_NE(status, -2) << "the timeout did not end a send nobody reads";
    EXPECT_EQ(status, 3) << cli.Err();
}

TEST_F(SerialFault, GarbageFromTheLineEndsInTheLoadersMessages)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Line noisy;
        ASSERT_TRUE(noisy.Ok());
        Cli cli({"receive", "--device", noisy.SlavePath(), "--flow", "none", "-o", out, "--timeout", "20"}, dir.Path(),
                tmp);
        ASSERT_TRUE(cli.WaitOpened(noisy.SlavePath(), 20000));
        std::string garbage(32 * 1024, '\0');
        for (char& c : garbage) {
            c = static_cast<char>(rng() & 0xFF);
        }
        // Round 1 looks like memo data at first, so the loader meets the garbage inside records.
        if (round == 1) {
            garbage = Stream(3, 50) + garbage;
        }
        for (std::size_t i = 0; i < garbage.size(); i += 1000) {
            noisy.Write(garbage.substr(i, 1000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        noisy.Write("\n\x1a");
        const int status = cli.Wait(20000);
        ASSERT_NE(status, -2) << "receive of garbage never ended";
        EXPECT_EQ(cli.TermSignal(), 0) << cli.Err();
        EXPECT_TRUE(status == 0 || status == 1 || status == 3) << status << ": " << cli.Err();
        if (status == 1) {
            const std::string err = cli.Err();
            EXPECT_TRUE(err.find("メモ・データーではありません") != std::string::npos
                        || err.find("データーが異常です") != std::string::npos
                        || err.find("指定されたファイル名は誤りです") != std::string::npos
                        || err.find("データーが大きすぎて読み込めません") != std::string::npos)
                << err;
        }
        EXPECT_TRUE(NoReceiveFile());
        std::printf("round %d: status %d: %s", round, status, cli.Err().c_str());
        ::unlink(out.c_str());
    }
}

} // namespace

// A pulled USB adapter: its stable /dev/serial/by-id name goes and the line fails under
// the transfer. Either way the transfer ends as on a hang-up, and a receive leaves nothing.
TEST_F(SerialFault, AdapterPulledOutWithItsDeviceNodeEndsTheTransfer)
{
    MemoStore s;
    Faults::FillStore(s, 300, 1000, 2);
    ASSERT_TRUE(SaveMemoFile(s, dir.File("memo.txt")));
    for (const bool receive : {true, false}) {
        Line adapter;
        ASSERT_TRUE(adapter.Ok());
        const std::string byId = dir.File("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
        std::filesystem::create_symlink(adapter.SlavePath(), byId);
        const std::vector<std::string> command = receive ? std::vector<std::string> {"receive", "-o", out}
                                                         : std::vector<std::string> {"send", dir.File("memo.txt")};
        std::vector<std::string> args = command;
        args.insert(args.end(), {"--device", byId, "--flow", "none", "--timeout", "60"});
        Cli cli(args, dir.Path(), tmp);
        ASSERT_TRUE(cli.WaitOpened(adapter.SlavePath(), 20000)) << receive;
        if (receive) {
            const std::string stream = Stream(20, 200);
            adapter.Write(stream.substr(0, stream.size() / 2));
        } else {
            EXPECT_FALSE(adapter.Read(300, 8192).empty());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::filesystem::remove(byId);
        adapter.CloseMaster();
        const int status = cli.Wait(20000);
        ASSERT_NE(status, -2) << receive << ": still running 20 s after the adapter went: " << cli.Err();
        EXPECT_EQ(cli.TermSignal(), 0) << cli.Err();
        // As on a hang-up: a receive ends with the message (1), a send with the line unusable (2);
        // the timeout (60 s, exit 3) lies beyond the wait.
        EXPECT_EQ(status, receive ? 1 : 2) << receive << ": " << cli.Err();
        EXPECT_NE(cli.Err().find(byId + " との接続が切れました。ケーブルと機器を確かめてください"), std::string::npos)
            << cli.Err();
        EXPECT_FALSE(TestSupport::FileExists(out));
        EXPECT_TRUE(NoReceiveFile());
    }
}
