// palnote-cli receive and send against the organizer simulator on a pty.
#include "formats/memofile.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"
#include "tests/support/organizer_sim.h"
#include "text/password.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using TestSupport::OrganizerSim;
using TestSupport::ProcessResult;
using TestSupport::RunProcess;
using TestSupport::S;

namespace {

const std::string Cli = PALNOTE_CLI_PATH;

std::vector<std::string> Lines()
{
    return {OrganizerSim::DataLine(" ", "あ", "仕事", "会議\x1f三時"),
            OrganizerSim::DataLine("*", "い", "私用", "日記 \"秘密\" です"),
            OrganizerSim::DataLine(" ", "０", "数字", "日月")};
}

// The received lines as the receive file holds them (quotes inside fields cleaned).
std::string ReceivedLines()
{
    std::string s;
    for (std::string l : Lines()) {
        const std::string quoted = S("\"秘密\"");
        const auto p = l.find(quoted);
        if (p != std::string::npos) {
            l.replace(p, quoted.size(), S("'秘密'"));
        }
        s += l + "\r\n";
    }
    return s;
}

// The file the window program would save after receiving Lines() onto prefix.
std::string SavedFile(const std::string& receivedFile)
{
    TestSupport::TempDir d;
    TestSupport::WriteBytes(d.File("in"), receivedFile);
    Store.Clear();
    LoadMemoFile(Store, d.File("in"));
    SaveMemoFile(Store, d.File("out"));
    return TestSupport::ReadBytes(d.File("out"));
}

class CliLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Ok());
        tmp = dir.File("tmp");
        std::filesystem::create_directory(tmp);
    }

    ProcessResult Run(std::vector<std::string> args, const std::string& input = std::string())
    {
        std::vector<std::string> argv = {"/usr/bin/env", "TMPDIR=" + tmp, Cli};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, input, dir.Path());
    }

    bool TmpEmpty() const { return std::filesystem::is_empty(tmp); }

    // Memo file with a secret memo, written by the program's own writer.
    std::string MemoFile()
    {
        Store.Clear();
        for (const TestSupport::MemoSpec& m : {TestSupport::MemoSpec {"い", "分類", "いの一"},
                                               {"あ", "分類", "あの一"},
                                               {"あ", "分類", "あの秘密", true},
                                               {"う", "分類", "うの一"},
                                               {"い", "分類", "いの二"}}) {
            TestSupport::PutMemo(m);
        }
        Store.RebuildIndex();
        const std::string path = dir.File("memo.txt");
        SaveMemoFile(Store, path);
        return path;
    }

    TestSupport::TempDir dir;
    std::string tmp;
    OrganizerSim sim;
};

TEST_F(CliLinkTest, ReceiveSavesTheMemosAndLeavesNoReceiveFile)
{
    const std::string stream = OrganizerSim::Stream(Lines());
    sim.SendChunksWhenOpened(OrganizerSim::Chop(stream, {5, 61, 2, 17, 100}), 20, 10000);
    const ProcessResult r
        = Run({"receive", "--device", sim.SlavePath(), "--flow", "none", "-o", "out.txt", "--timeout", "20"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "3 memos received\n");
    const std::string header = OrganizerSim::Stream({});
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("out.txt")),
              SavedFile(header.substr(0, header.size() - 1) + ReceivedLines()));
    EXPECT_TRUE(TmpEmpty());
    EXPECT_FALSE(TestSupport::FileExists(dir.File("ReadData.$$$")));
}

TEST_F(CliLinkTest, ReceiveAppendsBehindTheGivenFile)
{
    const std::string memo = MemoFile();
    sim.SendChunksWhenOpened({OrganizerSim::Stream(Lines(), true)}, 20, 10000);
    const ProcessResult r = Run({"receive", "--device", sim.SlavePath(), "--speed", "2400", "-o", "out.txt", "--append",
                                 memo, "--timeout", "20"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "3 memos received\n");
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("out.txt")), SavedFile(TestSupport::ReadBytes(memo) + ReceivedLines()));
}

TEST_F(CliLinkTest, TimeoutCancelsAndWritesNothing)
{
    TestSupport::WriteBytes(dir.File("out.txt"), "old");
    sim.SendChunksWhenOpened({Lines()[0] + "\r\n"}, 5, 10000); // a partial send, never ended
    const ProcessResult r = Run({"receive", "--device", sim.SlavePath(), "-o", "out.txt", "--timeout", "1.5"});
    EXPECT_EQ(r.ExitCode, 3) << r.Err;
    EXPECT_NE(r.Err.find("timed out"), std::string::npos) << r.Err;
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("out.txt")), "old");
    EXPECT_TRUE(TmpEmpty());
}

TEST_F(CliLinkTest, CtrlCCancelsAndWritesNothing)
{
    const std::string errPath = dir.File("err");
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("TMPDIR", tmp.c_str(), 1);
        if (chdir(dir.Path().c_str()) != 0) {
            _exit(127);
        }
        execl(Cli.c_str(), Cli.c_str(), "receive", "--device", sim.SlavePath().c_str(), "-o", "out.txt", "--timeout",
              "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sim.OpenedElsewhere() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGINT);
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "receive did not end on SIGINT";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << TestSupport::ReadBytes(errPath);
    EXPECT_NE(TestSupport::ReadBytes(errPath).find("cancelled"), std::string::npos);
    EXPECT_FALSE(TestSupport::FileExists(dir.File("out.txt")));
    EXPECT_TRUE(TmpEmpty());
}

TEST_F(CliLinkTest, LineHangingUpMidReceiveIsReportedAndWritesNothing)
{
    const std::string stream = OrganizerSim::Stream(Lines());
    sim.SendChunksWhenOpened({stream.substr(0, stream.size() / 2)}, 100, 10000);
    std::thread cable([this] {
        if (sim.WaitSent(15000)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        sim.Hangup();
    });
    const ProcessResult r = Run({"receive", "--device", sim.SlavePath(), "-o", "out.txt", "--timeout", "60"});
    cable.join();
    EXPECT_EQ(r.ExitCode, 1) << r.Err; // not the timeout's 3
    EXPECT_NE(r.Err.find("接続が切れました"), std::string::npos) << r.Err;
    EXPECT_FALSE(TestSupport::FileExists(dir.File("out.txt")));
    EXPECT_TRUE(TmpEmpty());
}

TEST_F(CliLinkTest, DeviceThatCannotBeOpenedIsReported)
{
    const ProcessResult r = Run({"receive", "--device", dir.File("nope"), "-o", "out.txt", "--timeout", "5"});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("nope"), std::string::npos) << r.Err;
    EXPECT_FALSE(TestSupport::FileExists(dir.File("out.txt")));
    EXPECT_TRUE(TmpEmpty());
    const ProcessResult s = Run({"send", MemoFile(), "--device", dir.File("nope"), "--timeout", "5"});
    EXPECT_EQ(s.ExitCode, 2);
    EXPECT_NE(s.Err.find("nope"), std::string::npos) << s.Err;
}

TEST_F(CliLinkTest, SendAllSendsTheFileWithSecretsAndTheEndByte)
{
    const std::string memo = MemoFile();
    const ProcessResult r = Run({"send", memo, "--device", sim.SlavePath(), "--flow", "both", "--timeout", "20"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "5 memos sent\n");
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    EXPECT_EQ(sim.Received(), TestSupport::ReadBytes(memo) + "\x1A");
}

TEST_F(CliLinkTest, SendCategoriesGoesInDisplayOrderWithoutHiddenSecrets)
{
    const std::string memo = MemoFile();
    const ProcessResult r
        = Run({"send", memo, "--device", sim.SlavePath(), "--category", "い", "--category=あ", "--timeout", "20"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "3 memos sent\n");
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    Store.Clear();
    LoadMemoFile(Store, memo);
    EXPECT_EQ(sim.Received(),
              TestSupport::MemoFileHeader() + MemoDataLine(Store, 0) + MemoDataLine(Store, 2) + MemoDataLine(Store, 3)
                  + "\x1A");
}

TEST_F(CliLinkTest, IncludeSecretAsksForThePassword)
{
    const std::string memo = MemoFile();
    std::string plain = "himitsu";
    const std::string hash = MakePasswordHash(plain);
    TestSupport::WriteBytes(dir.File("palnote.ini"), "[Position]\r\nRight=" + hash + "\r\n");

    const ProcessResult wrong
        = Run({"send", memo, "--device", sim.SlavePath(), "--category", "あ", "--include-secret", "--timeout", "20"},
              "wrong\n");
    EXPECT_EQ(wrong.ExitCode, 1);
    EXPECT_NE(wrong.Err.find("パスワードが違います"), std::string::npos) << wrong.Err;

    const ProcessResult r
        = Run({"send", memo, "--device", sim.SlavePath(), "--category", "あ", "--include-secret", "--timeout", "20"},
              "himitsu\n");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "2 memos sent\n");
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    Store.Clear();
    LoadMemoFile(Store, memo);
    EXPECT_EQ(sim.Received(), TestSupport::MemoFileHeader() + MemoDataLine(Store, 0) + MemoDataLine(Store, 1) + "\x1A");
}

TEST_F(CliLinkTest, TimeoutEndsASendTheOrganizerHoldsBackWithXoff)
{
    Store.Clear();
    for (int i = 0; i < MaxMemos; ++i) {
        const std::string text = "止められる送信のメモ本文です" + std::to_string(i);
        TestSupport::PutMemo({"あ", "分類", text.c_str()});
    }
    Store.RebuildIndex();
    const std::string memo = dir.File("big.txt");
    SaveMemoFile(Store, memo);
    // XOFF over and over from the moment the port is open: the organizer takes no more bytes.
    sim.SendChunksWhenOpened(std::vector<std::string>(400, "\x13"), 2, 10000);
    const ProcessResult r = Run({"send", memo, "--device", sim.SlavePath(), "--flow", "xon", "--timeout", "2"});
    EXPECT_EQ(r.ExitCode, 3) << r.Err; // ended by the timeout, not killed
    EXPECT_NE(r.Err.find("timed out"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Buffer"), std::string::npos) << r.Err;
    EXPECT_LT(sim.Received().size(), TestSupport::ReadBytes(memo).size());
}

TEST_F(CliLinkTest, UsageErrors)
{
    const std::string memo = MemoFile();
    const std::vector<std::vector<std::string>> cases = {
        {"receive", "-o", "out.txt"},
        {"receive", "--device", sim.SlavePath()},
        {"receive", "--device", sim.SlavePath(), "-o", "out.txt", "--speed", "19200"},
        {"receive", "--device", sim.SlavePath(), "-o", "out.txt", "--flow", "dtr"},
        {"receive", "--device", sim.SlavePath(), "-o", "out.txt", "--timeout", "soon"},
        {"send", "--device", sim.SlavePath()},
        {"send", memo, "--device", sim.SlavePath(), "--category", "A"},
        {"send", memo, memo, "--device", sim.SlavePath()},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Run(c);
        EXPECT_EQ(r.ExitCode, 2) << c[0] << " " << c.back() << ": " << r.Err;
    }
    EXPECT_TRUE(sim.Received().empty());
    EXPECT_FALSE(TestSupport::FileExists(dir.File("out.txt")));
}

// A $TMPDIR that fills up mid-receive: the receive file cannot take every line,
// so nothing is saved and OUT keeps the memos it held.
TEST_F(CliLinkTest, ReceiveFileThatCouldNotTakeEveryLineLeavesOutAsItWas)
{
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.push_back(OrganizerSim::DataLine(
            " ", "あ", "仕事",
            ("電子手帳から受信したメモの本文です。\x1f二行目もあります、その" + std::to_string(i)).c_str()));
    }
    const std::string stream = OrganizerSim::Stream(twelve);
    ASSERT_GT(stream.size(), 1024u);
    const std::string out = MemoFile();
    const std::string old = TestSupport::ReadBytes(out);
    sim.SendChunksWhenOpened(OrganizerSim::Chop(stream, {40, 300, 7}), 10, 10000);
    // Files of the program take 512 bytes (sh counts blocks of 512); a write beyond fails with EFBIG.
    const ProcessResult r
        = RunProcess({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "sh", "/usr/bin/env", "TMPDIR=" + tmp,
                      Cli, "receive", "--device", sim.SlavePath(), "--flow", "none", "-o", out, "--timeout", "20"},
                     std::string(), dir.Path());
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("palnote-cli: 受信ファイル \"" + tmp + "/palnote-receive-"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("\" に書き込めなかったため受信したデーターを読み込めません: "
                         + std::string(std::strerror(EFBIG)) + "\n"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Err.find("指定されたファイル名は誤りです"), std::string::npos) << r.Err;
    EXPECT_EQ(TestSupport::ReadBytes(out), old);
    EXPECT_TRUE(TmpEmpty());
}

} // namespace

// The receive file holds memo text, secret memos included: whichever of SIGINT, SIGTERM,
// SIGHUP and SIGQUIT ends a receive, it is gone afterwards and OUT is not written. The
// first two cancel the receive; the others end the program by the signal.
TEST_F(CliLinkTest, ReceiveEndedByASignalLeavesNoReceiveFile)
{
    const std::string errPath = dir.File("err");
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        OrganizerSim organizer;
        ASSERT_TRUE(organizer.Ok());
        const pid_t pid = fork();
        if (pid == 0) {
            struct rlimit none
            {
            };
            setrlimit(RLIMIT_CORE, &none);
            const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("TMPDIR", tmp.c_str(), 1);
            if (chdir(dir.Path().c_str()) != 0) {
                _exit(127);
            }
            execl(Cli.c_str(), Cli.c_str(), "receive", "--device", organizer.SlavePath().c_str(), "--flow", "none",
                  "-o", "out.txt", "--timeout", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // A send that never ends: the secret memo's line waits in the receive file.
        organizer.SendChunksWhenOpened(
            {OrganizerSim::Stream({}).substr(0, OrganizerSim::Stream({}).size() - 1) + Lines()[1] + "\r\n"}, 5, 10000);
        std::string held;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (held.empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (const auto& e : std::filesystem::directory_iterator(tmp)) {
                const std::string bytes = TestSupport::ReadBytes(e.path().string());
                if (bytes.find(S("日記")) != std::string::npos) {
                    held = e.path().filename().string();
                }
            }
        }
        kill(pid, sig);
        int status = 0;
        pid_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "receive did not end";
        }
        EXPECT_NE(held, "") << "the receive file never held the line";
        if (sig == SIGINT || sig == SIGTERM) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << TestSupport::ReadBytes(errPath);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        }
        EXPECT_FALSE(TestSupport::FileExists(dir.File("out.txt")));
        EXPECT_TRUE(TmpEmpty()) << "the receive file was left";
    }
}

// An OUT that could never be written is refused before the command waits for the
// organizer, so no transfer is made in vain.
TEST(CliReceive, UnwritableOutIsRefusedBeforeTheTransfer)
{
    OrganizerSim sim;
    ASSERT_TRUE(sim.Ok());
    TestSupport::TempDir dir;
    std::filesystem::create_directory(dir.File("adir"));
    const std::vector<std::string> outs = {dir.File("missing/out.txt"), dir.File("adir")};
    for (const std::string& out : outs) {
        // Without the check the command would wait for the organizer until the timeout (status 3).
        const ProcessResult r = RunProcess(
            {PALNOTE_CLI_PATH, "receive", "--device", sim.SlavePath(), "-o", out, "--timeout", "3"}, "", dir.Path());
        EXPECT_EQ(r.ExitCode, 2) << out << ": " << r.Err;
        EXPECT_EQ(r.Err.rfind("palnote-cli: ファイルを保存できませんでした " + out + " ", 0), 0u) << r.Err;
        EXPECT_TRUE(r.Out.empty()) << r.Out;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("adir")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

// Both commands say in Japanese why the device would not open and what to do about it.
TEST(CliDeviceRefused, AMissingAdapterIsSaidToBeNotConnected)
{
    TestSupport::TempDir dir;
    const std::string memo = dir.File("memo.txt");
    TestSupport::WriteBytes(memo, TestSupport::MemoFileBytes({{"あ", "分類", "あの一"}}));
    const std::string device = dir.File("ttyUSB0");
    for (const std::vector<std::string>& command :
         {std::vector<std::string> {"receive", "-o", dir.File("out.txt")}, std::vector<std::string> {"send", memo}}) {
        std::vector<std::string> argv = {PALNOTE_CLI_PATH};
        argv.insert(argv.end(), command.begin(), command.end());
        argv.insert(argv.end(), {"--device", device, "--timeout", "5"});
        const ProcessResult r = RunProcess(argv, "", dir.Path());
        EXPECT_EQ(r.ExitCode, 2) << command[0];
        EXPECT_EQ(r.Err, "palnote-cli: " + device + " を開けません: 機器が接続されていません (デバイスがありません)\n")
            << command[0];
    }
}

TEST(CliDeviceRefused, ADeviceTheUserMayNotUseNamesTheGroupAndTheFix)
{
    OrganizerSim sim;
    ASSERT_TRUE(sim.Ok());
    TestSupport::TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    const std::string memo = dir.File("memo.txt");
    TestSupport::WriteBytes(memo, TestSupport::MemoFileBytes({{"あ", "分類", "あの一"}}));
    ::chmod(memo.c_str(), 0644);
    // As udev leaves an adapter: the dialout group's, where the system has it.
    const bool root = ::geteuid() == 0;
    const group* dialout = ::getgrnam("dialout");
    if (root && dialout) {
        ASSERT_EQ(::chown(sim.SlavePath().c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(::chmod(sim.SlavePath().c_str(), 0660), 0);
    } else {
        ASSERT_EQ(::chmod(sim.SlavePath().c_str(), 0), 0);
    }
    struct stat st;
    ASSERT_EQ(::stat(sim.SlavePath().c_str(), &st), 0);
    const group* g = ::getgrgid(st.st_gid);
    const std::string groupName = g ? g->gr_name : std::to_string(st.st_gid);
    const passwd* p = root ? ::getpwnam("nobody") : ::getpwuid(::getuid());
    ASSERT_NE(p, nullptr);
    const std::string user = p->pw_name;
    const std::string want = "palnote-cli: " + sim.SlavePath()
        + " を開けません: このデバイスを使う権限がありません。sudo usermod -aG " + groupName + " " + user + " で "
        + groupName + " グループに入り、ログインし直してください\n";
    for (const std::vector<std::string>& command :
         {std::vector<std::string> {"receive", "-o", dir.File("out.txt")}, std::vector<std::string> {"send", memo}}) {
        std::vector<std::string> argv = {PALNOTE_CLI_PATH};
        argv.insert(argv.end(), command.begin(), command.end());
        argv.insert(argv.end(), {"--device", sim.SlavePath(), "--timeout", "5"});
        const ProcessResult r = TestSupport::RunUnprivilegedProcess(argv, "", dir.Path());
        if (!r.SkipReason.empty()) {
            GTEST_SKIP() << r.SkipReason;
        }
        EXPECT_EQ(r.ExitCode, 2) << command[0];
        EXPECT_EQ(r.Err, want) << command[0];
        EXPECT_FALSE(TestSupport::FileExists(dir.File("out.txt")));
    }
}
