// palnote-cli receive and send against the organizer simulator on a pty.
#include "formats/memofile.h"
#include "platform/settings.h"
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
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using TestSupport::OrganizerSim;
using TestSupport::ProcessResult;
using TestSupport::RunProcess;
using TestSupport::S;

namespace {

// Waits up to ten seconds for the child to end; a child that does not is killed
// (and reaped) and false is returned.
bool WaitForExit(pid_t pid, int& status)
{
    // The steady clock does not jump when the system time is set, so the ten seconds hold whatever
    // happens to the wall clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t done = 0;
    // With WNOHANG waitpid gives 0 while the child still runs and its pid once it has ended, so
    // done stays 0 only when the deadline passed first. The test of done comes first, so a child
    // that ended is noticed even at the deadline.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this blocking wait ends soon and leaves no
        // zombie. The status it stores is that of the kill; callers look at status only when the
        // result is true.
        waitpid(pid, &status, 0);
        return false;
    }
    return true;
}

const std::string Cli = PALNOTE_CLI_PATH;

// The three records differ on purpose in what they exercise: the first has a line break inside its
// text, held as 0x1F, the second is marked secret by "*" and has double quotes inside a field, the
// third is filed under a digit. Tests pick them by index, so their order matters.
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
    // Each line is taken by value, since the quotes are replaced in the copy. Only the second line
    // holds the quoted word; the others get just their CR LF.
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
    // The expected bytes come from the program's own loader and writer, so any reordering or
    // reformatting they do is part of the expectation. The global Store is overwritten: a test
    // that needs its records must load them again afterwards.
    TestSupport::TempDir d;
    TestSupport::WriteBytes(d.File("in"), receivedFile);
    Store.Clear();
    LoadMemoFile(Store, d.File("in"));
    SaveMemoFile(Store, d.File("out"));
    // The bytes are read into the returned string before d goes out of scope and its folder with
    // it.
    return TestSupport::ReadBytes(d.File("out"));
}

// Each test gets its own folder, which is also the working directory of the program it runs, so
// relative names such as out.txt and a palnote.ini are found there. TMPDIR points to a subfolder
// of its own, which lets a test tell a leftover receive file from the files it made itself.
class CliLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests of this fixture
        // need not check sim again.
        ASSERT_TRUE(sim.Ok());
        tmp = dir.File("tmp");
        std::filesystem::create_directory(tmp);
    }

    // Runs the command line program to its end and returns its status and output. It blocks, so
    // whatever the simulator is to do meanwhile must be armed before the call or be done from
    // another thread. The input reaches the program as standard input.
    ProcessResult Run(std::vector<std::string> args, const std::string& input = std::string())
    {
        // The link settings of the user running the tests stay out of them.
        std::vector<std::string> argv
            = {"/usr/bin/env", "-u", "PALNOTE_PORT", "-u", "PALNOTE_SPEED", "-u", "PALNOTE_FLOW", "TMPDIR=" + tmp, Cli};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, input, dir.Path());
    }

    // True when no receive file is left; it means something only for a program started with TMPDIR
    // set to tmp.
    bool TmpEmpty() const { return std::filesystem::is_empty(tmp); }

    // Memo file with a secret memo, written by the program's own writer.
    std::string MemoFile()
    {
        // The memos go in unsorted. Tests that load the file back count on the sorted order:
        // records 0 and 1 are あ, with 1 the secret one, 2 and 3 are い and 4 is う. Changing this
        // list changes those indexes and the expected counts of 5, 3 and 2 memos.
        Store.Clear();
        for (const TestSupport::MemoSpec& m : {TestSupport::MemoSpec {"い", "分類", "いの一"},
                                               {"あ", "分類", "あの一"},
                                               {"あ", "分類", "あの秘密", true},
                                               {"う", "分類", "うの一"},
                                               {"い", "分類", "いの二"}}) {
            TestSupport::PutMemo(m);
        }
        // The index is rebuilt once, after the last memo is in and before the writer runs.
        Store.RebuildIndex();
        const std::string path = dir.File("memo.txt");
        SaveMemoFile(Store, path);
        return path;
    }

    // A memo file of MaxMemos memos, each text followed by its number: a send long
    // enough to be held back mid-way.
    std::string FullMemoFile(const std::string& text)
    {
        // This uses the same global Store as MemoFile() but another file name, so a test can have
        // both files at once; the Store then holds the memos of whichever was called last.
        Store.Clear();
        for (int i = 0; i < MaxMemos; ++i) {
            // The number makes the memos distinct. The string is a named local so that the pointer
            // from c_str() stays valid through the PutMemo call.
            const std::string numbered = text + std::to_string(i);
            TestSupport::PutMemo({"あ", "分類", numbered.c_str()});
        }
        Store.RebuildIndex();
        const std::string path = dir.File("big.txt");
        SaveMemoFile(Store, path);
        return path;
    }

    // Members are destroyed in reverse order, so the simulator goes before the folder is removed.
    TestSupport::TempDir dir;
    std::string tmp;
    OrganizerSim sim;
};

TEST_F(CliLinkTest, ReceiveSavesTheMemosAndLeavesNoReceiveFile)
{
    const std::string stream = OrganizerSim::Stream(Lines());
    // The chunks are cut without regard to records or characters: the first ends after 5 bytes,
    // inside the header. The receiver therefore has to put lines together across reads. The
    // simulator is armed first because Run() returns only once the program has ended.
    sim.SendChunksWhenOpened(OrganizerSim::Chop(stream, {5, 61, 2, 17, 100}), 20, 10000);
    const ProcessResult r
        = Run({"receive", "--device", sim.SlavePath(), "--flow", "none", "-o", "out.txt", "--timeout", "20"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "3 memos received\n");
    // A stream of no lines is the header and the end byte 0x1A. Without its last byte it is the
    // header alone, which the received lines then follow.
    const std::string header = OrganizerSim::Stream({});
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("out.txt")),
              SavedFile(header.substr(0, header.size() - 1) + ReceivedLines()));
    EXPECT_TRUE(TmpEmpty());
    // The receive file belongs in TMPDIR, so none may turn up in the working directory under this
    // name either.
    EXPECT_FALSE(TestSupport::FileExists(dir.File("ReadData.$$$")));
}

TEST_F(CliLinkTest, ReceiveAppendsBehindTheGivenFile)
{
    const std::string memo = MemoFile();
    sim.SendChunksWhenOpened({OrganizerSim::Stream(Lines(), true)}, 20, 10000);
    const ProcessResult r = Run({"receive", "--device", sim.SlavePath(), "--speed", "2400", "-o", "out.txt", "--append",
                                 memo, "--timeout", "20"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Only the memos from the line are counted: the result holds 5 + 3 = 8 memos, but the message
    // says 3.
    EXPECT_EQ(r.Out, "3 memos received\n");
    // The received lines follow the bytes of the given file directly, without a second header,
    // before both are loaded and saved as one.
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("out.txt")), SavedFile(TestSupport::ReadBytes(memo) + ReceivedLines()));
}

// A quote right after a lead byte is cleaned as any quote inside a field: the
// memo keeps the rest of its text and no quote is stored.
TEST_F(CliLinkTest, QuoteAfterALeadByteNeverEntersAReceivedMemo)
{
    // The first four fields of a record with their separators; each line below adds only the text
    // field.
    const std::string head = "\"D\",\" \",\"" + S("あ") + "\",\"" + S("仕事") + "\",";
    // 0x81 and 0x9F are lead bytes of two-byte Shift_JIS characters, so a reader that skips the
    // byte after one would miss the quote. The first of these texts also has a comma behind the
    // inner quote, which must not split the field.
    const std::vector<std::string> lines
        = {Lines()[0], head + "\"A\x81\"B,C\"", head + "\"A\x81\"B\"", head + "\"\x9F\"\x81\"\""};
    sim.SendChunksWhenOpened({OrganizerSim::Stream(lines)}, 20, 10000);
    const ProcessResult r
        = Run({"receive", "--device", sim.SlavePath(), "--flow", "none", "-o", "out.txt", "--timeout", "20"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "4 memos received\n");
    EXPECT_EQ(r.Err, "");
    Store.Clear();
    // The load result is asserted first, as the indexes below would mean nothing after a failed or
    // short load.
    ASSERT_EQ(LoadMemoFile(Store, dir.File("out.txt")), LoadResult::Loaded);
    ASSERT_EQ(Store.RecordCount, 4);
    // Only the inner quote changes: A 0x81 " B,C becomes A 0x81 ' B,C, with the lead byte and the
    // part behind the comma kept.
    EXPECT_EQ(Store.Record[1].Text, "A\x81'B,C");
    EXPECT_EQ(Store.Record[2].Text, "A\x81'B");
    // Of the three quotes behind 0x9F the last closes the field, so two are cleaned: one after
    // each lead byte.
    EXPECT_EQ(Store.Record[3].Text, "\x9F'\x81'");
}

// As merge leaves OUT: after a loader message OUT keeps what it held, and the
// message names the device the memos came from, never the private receive file.
TEST_F(CliLinkTest, LoaderMessageLeavesOutAsItWasAndNamesTheDevice)
{
    const std::string item = "\"i\",\"SCRT\",\"CLSC\",\"CLAS\",\"MEM1\"\r\n";
    const std::string header = OrganizerSim::Stream({});
    // This file is already at the limit of MaxMemos, so the three memos of Lines() appended to it
    // are three too many.
    const std::string full = FullMemoFile("満杯のメモ");
    struct Case
    {
        const char* What;
        std::string Stream;
        std::vector<std::string> Append;
        std::string Err;
    };
    // Each row breaks the data at another stage: no header at all, a record with three of its five
    // fields, an unknown record tag, a header that is not that of memo data, and good data that
    // does not fit. Err is the whole message after the program's name, since it is compared for
    // equality below.
    const Case cases[] = {
        {"only the item line", item + "\x1A", {}, "指定されたファイル名は誤りです " + sim.SlavePath()},
        {"record cut short",
         header.substr(0, header.size() - 1) + "\"D\",\" \",\"" + S("か") + "\"\r\n\x1A",
         {},
         "指定されたファイル名は誤りです " + sim.SlavePath()},
        {"bad tag", OrganizerSim::Stream({Lines()[0], "\"X\",\" \",\"a\",\"b\",\"c\""}), {}, "データーが異常です"},
        {"not memo data",
         item + S("\"T\",\"分類名\"\r\n") + Lines()[0] + "\r\n\x1A",
         {},
         "メモ・データーではありません"},
        {"too many memos", OrganizerSim::Stream(Lines()), {"--append", full}, "データーが大きすぎて読み込めません"},
    };
    // OUT exists beforehand with valid memos, so a write that should not happen would show as
    // changed bytes.
    const std::string out = MemoFile();
    const std::string old = TestSupport::ReadBytes(out);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        sim.SendChunksWhenOpened({c.Stream}, 20, 10000);
        std::vector<std::string> args
            = {"receive", "--device", sim.SlavePath(), "--flow", "none", "-o", out, "--timeout", "20"};
        args.insert(args.end(), c.Append.begin(), c.Append.end());
        const ProcessResult r = Run(args);
        // The program uses 1 when the data or the line failed, 2 for wrong usage or a device that
        // cannot be opened, and 3 when the transfer timed out or was cancelled. Scripts can tell
        // them apart, so the tests here check the exact number.
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, "palnote-cli: " + c.Err + "\n");
        EXPECT_EQ(TestSupport::ReadBytes(out), old);
        // Nor may a backup copy be left beside OUT, as that would show that a save had been
        // started.
        EXPECT_FALSE(TestSupport::FileExists(out + "~"));
        EXPECT_TRUE(TmpEmpty());
    }
}

TEST_F(CliLinkTest, TimeoutCancelsAndWritesNothing)
{
    TestSupport::WriteBytes(dir.File("out.txt"), "old");
    sim.SendChunksWhenOpened({Lines()[0] + "\r\n"}, 5, 10000); // a partial send, never ended
    // The timeout may have a fraction. As 0x1A never comes, only this limit can end the receive.
    const ProcessResult r = Run({"receive", "--device", sim.SlavePath(), "-o", "out.txt", "--timeout", "1.5"});
    EXPECT_EQ(r.ExitCode, 3) << r.Err;
    EXPECT_NE(r.Err.find("timed out"), std::string::npos) << r.Err;
    // The old content is no memo file at all, so it survives only if the program leaves OUT
    // untouched.
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("out.txt")), "old");
    EXPECT_TRUE(TmpEmpty());
}

TEST_F(CliLinkTest, CtrlCCancelsAndWritesNothing)
{
    const std::string errPath = dir.File("err");
    // The arguments are prepared before the fork. This process may have other threads, and the
    // child of such a process should do little more than plain system calls until it runs the new
    // program.
    const TestSupport::ExecArgs exec({Cli, "receive", "--device", sim.SlavePath(), "-o", "out.txt", "--timeout", "30"},
                                     {"TMPDIR=" + tmp});
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Both outputs go to one file, which the parent reads after the child has ended.
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir(dir.Path().c_str()) != 0) {
            // _exit leaves at once, without running the exit handlers and destructors of the test
            // program copied into the child.
            _exit(127);
        }
        exec.Exec();
    }
    ASSERT_GT(pid, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A signal sent before the program is up would kill it by default action instead of cancelling
    // the receive. The open device is the sign, visible from outside, that it has got that far.
    while (!sim.OpenedElsewhere() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Opening comes before the wait for data; the short pause lets the program get from one to the
    // other.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGINT);
    int status = 0;
    // On false the child has been killed and reaped already, so the test can stop here without
    // leaving a process behind.
    if (!WaitForExit(pid, status)) {
        FAIL() << "receive did not end on SIGINT";
    }
    // An ordinary exit is required first: WEXITSTATUS has no meaning for a process that died by
    // the signal.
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
    // Run() blocks this thread until the program ends, so the cable has to be pulled from another
    // one.
    std::thread cable([this] {
        if (sim.WaitSent(15000)) {
            // The pause gives the program time to read what was sent, so that the hangup meets a
            // receive in progress.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // The hangup is made even when the send did not finish, as the program would otherwise
        // wait for its full 60 second timeout.
        sim.Hangup();
    });
    const ProcessResult r = Run({"receive", "--device", sim.SlavePath(), "-o", "out.txt", "--timeout", "60"});
    // The thread is joined before the first check. A joinable std::thread that is destroyed ends
    // the whole test program.
    cable.join();
    EXPECT_EQ(r.ExitCode, 1) << r.Err; // not the timeout's 3
    EXPECT_NE(r.Err.find("接続が切れました"), std::string::npos) << r.Err;
    EXPECT_FALSE(TestSupport::FileExists(dir.File("out.txt")));
    EXPECT_TRUE(TmpEmpty());
}

TEST_F(CliLinkTest, DeviceThatCannotBeOpenedIsReported)
{
    // The path lies in the test's own folder, where nothing of that name exists, so the result
    // does not depend on the devices of the machine.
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
    // Without --category the whole file goes out as it is, secret memo included, and no password
    // is asked for; the count is therefore 5.
    const ProcessResult r = Run({"send", memo, "--device", sim.SlavePath(), "--flow", "both", "--timeout", "20"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "5 memos sent\n");
    // The program may end before the simulator has taken the last bytes off the terminal. Waiting
    // for the end byte makes the comparison below see the complete send.
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    EXPECT_EQ(sim.Received(), TestSupport::ReadBytes(memo) + "\x1A");
}

TEST_F(CliLinkTest, SendCategoriesGoesInDisplayOrderWithoutHiddenSecrets)
{
    const std::string memo = MemoFile();
    // The categories are given as い before あ, and in both spellings of the option, while the send
    // is expected to start with あ.
    const ProcessResult r
        = Run({"send", memo, "--device", sim.SlavePath(), "--category", "い", "--category=あ", "--timeout", "20"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // One open memo of あ and two of い; the secret one of あ is left out without a word.
    EXPECT_EQ(r.Out, "3 memos sent\n");
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    // The file is loaded again so that the indexes below are those of its own order: 0 is the open
    // memo of あ, 1 the skipped secret one, 2 and 3 are the two of い.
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
    // The program looks for palnote.ini in its working directory, which Run() sets to this folder.
    // The password is kept there as a hash, under the key Right of the section Position.
    TestSupport::WriteBytes(dir.File("palnote.ini"), "[Position]\r\nRight=" + hash + "\r\n");

    // The password comes from standard input, ended by a line feed.
    const ProcessResult wrong
        = Run({"send", memo, "--device", sim.SlavePath(), "--category", "あ", "--include-secret", "--timeout", "20"},
              "wrong\n");
    EXPECT_EQ(wrong.ExitCode, 1);
    EXPECT_NE(wrong.Err.find("パスワードが違います"), std::string::npos) << wrong.Err;

    const ProcessResult r
        = Run({"send", memo, "--device", sim.SlavePath(), "--category", "あ", "--include-secret", "--timeout", "20"},
              "himitsu\n");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Both memos of あ go out now, the secret one included; compare the count of the send without
    // --include-secret.
    EXPECT_EQ(r.Out, "2 memos sent\n");
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    Store.Clear();
    LoadMemoFile(Store, memo);
    // The simulator was not cleared between the two runs, so equality here also proves that the
    // run with the wrong password put nothing on the line.
    EXPECT_EQ(sim.Received(), TestSupport::MemoFileHeader() + MemoDataLine(Store, 0) + MemoDataLine(Store, 1) + "\x1A");
}

TEST_F(CliLinkTest, TimeoutEndsASendTheOrganizerHoldsBackWithXoff)
{
    const std::string memo = FullMemoFile("止められる送信のメモ本文です");
    // XOFF over and over from the moment the program has XON/XOFF on the line: the organizer
    // takes no more bytes.
    const auto xonXoffOn = [this] {
        termios t {};
        return ::tcgetattr(sim.SlaveFd(), &t) == 0 && (t.c_iflag & IXON) != 0;
    };
    // If XON/XOFF were on from the start, the condition would hold at once and the XOFFs would be
    // sent before the program had opened the line.
    ASSERT_FALSE(xonXoffOn());
    // 0x13 is XOFF. It is repeated so that one that is lost, for instance while the program is
    // still setting up the line, does not let the send run through.
    sim.SendChunksWhen(std::vector<std::string>(400, "\x13"), 1, xonXoffOn, 10000);
    const ProcessResult r = Run({"send", memo, "--device", sim.SlavePath(), "--flow", "xon", "--timeout", "2"});
    EXPECT_EQ(r.ExitCode, 3) << r.Err; // ended by the timeout, not killed
    EXPECT_NE(r.Err.find("timed out"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Buffer"), std::string::npos) << r.Err;
    // Had everything gone out, the simulator would hold the file and one end byte more. Fewer
    // bytes than the file prove that the send was really held back.
    EXPECT_LT(sim.Received().size(), TestSupport::ReadBytes(memo).size());
}

TEST_F(CliLinkTest, UsageErrors)
{
    const std::string memo = MemoFile();
    // The first case has no device only because Run() takes PALNOTE_PORT away and this folder has
    // no palnote.ini. The others in turn lack OUT, name an unknown speed, flow or timeout, lack
    // the file, name a category that does not exist, and give two files.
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
    // The arguments are checked before the line is used: even the send cases with a good device
    // put no byte on it.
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
    // More than twice the 512 bytes the receive file may take, so the limit is met during the
    // transfer and not just at its end.
    ASSERT_GT(stream.size(), 1024u);
    const std::string out = MemoFile();
    const std::string old = TestSupport::ReadBytes(out);
    sim.SendChunksWhenOpened(OrganizerSim::Chop(stream, {40, 300, 7}), 10, 10000);
    // Files of the program take 512 bytes (sh counts blocks of 512); a write beyond fails with EFBIG.
    const ProcessResult r
        = RunProcess({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "sh", "/usr/bin/env", "TMPDIR=" + tmp,
                      Cli, "receive", "--device", sim.SlavePath(), "--flow", "none", "-o", out, "--timeout", "20"},
                     std::string(), dir.Path());
    // The shell ignores SIGXFSZ, and an ignored signal stays ignored in the program it executes. A
    // write beyond the limit then returns an error the program can report, where the default
    // action would kill it.
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(r.Out, "");
    // The rest of the receive file's name differs from run to run, so the message is checked in
    // two parts around it.
    EXPECT_NE(r.Err.find("palnote-cli: 受信ファイル \"" + tmp + "/palnote-receive-"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("\" に書き込めなかったため受信したデーターを読み込めません: "
                         + std::string(std::strerror(EFBIG)) + "\n"),
              std::string::npos)
        << r.Err;
    // Loading the shortened file would bring up this loader message and hide the real cause; the
    // write error has to be reported instead.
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
        // Each signal gets a new simulator, as the one before is left with a transfer that never
        // ended.
        OrganizerSim organizer;
        ASSERT_TRUE(organizer.Ok());
        const TestSupport::ExecArgs exec(
            {Cli, "receive", "--device", organizer.SlavePath(), "--flow", "none", "-o", "out.txt", "--timeout", "30"},
            {"TMPDIR=" + tmp});
        const pid_t pid = fork();
        if (pid == 0) {
            // All fields are zero, so no core file is written. SIGQUIT dumps core by default, and
            // the dump could hold memo text and be left in the working directory.
            struct rlimit none
            {
            };
            setrlimit(RLIMIT_CORE, &none);
            const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            if (chdir(dir.Path().c_str()) != 0) {
                _exit(127);
            }
            exec.Exec();
        }
        ASSERT_GT(pid, 0);
        // A send that never ends: the secret memo's line waits in the receive file.
        organizer.SendChunksWhenOpened(
            {OrganizerSim::Stream({}).substr(0, OrganizerSim::Stream({}).size() - 1) + Lines()[1] + "\r\n"}, 5, 10000);
        // The signal must wait until the secret line is really in the file. Sent earlier, it would
        // end a receive with nothing to clean up, and the check for an empty folder would prove
        // nothing.
        std::string held;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (held.empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The file's name is not known beforehand, so every entry of the folder is searched
            // for a word of the secret memo.
            for (const auto& e : std::filesystem::directory_iterator(tmp)) {
                const std::string bytes = TestSupport::ReadBytes(e.path().string());
                if (bytes.find(S("日記")) != std::string::npos) {
                    held = e.path().filename().string();
                }
            }
        }
        kill(pid, sig);
        int status = 0;
        if (!WaitForExit(pid, status)) {
            FAIL() << "receive did not end";
        }
        // This is checked only after the child has been signalled and reaped, so that a failure
        // leaves no process running.
        EXPECT_NE(held, "") << "the receive file never held the line";
        if (sig == SIGINT || sig == SIGTERM) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << TestSupport::ReadBytes(errPath);
        } else {
            // The status has to show death by that very signal, so a parent such as a shell sees
            // the true reason even though the receive file was removed first.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        }
        EXPECT_FALSE(TestSupport::FileExists(dir.File("out.txt")));
        EXPECT_TRUE(TmpEmpty()) << "the receive file was left";
    }
}

// A send ended by SIGINT, SIGTERM or SIGHUP (the terminal closed) stops after the
// current block and still ends the stream with 0x1A, so the organizer stops waiting.
// Under nohup SIGHUP stays ignored and the send goes on to the end.
TEST_F(CliLinkTest, SendEndedByASignalStillSendsTheEndByte)
{
    // Many blocks, each waited for: the XOFF stops the send long before its end.
    std::string text;
    // Longer texts make a longer file, so that a large part is still unsent when the XOFF takes
    // effect.
    for (int i = 0; i < 4; ++i) {
        text += "合図で止まる送信のメモ本文です";
    }
    const std::string memo = FullMemoFile(text);
    const std::string outPath = dir.File("out");
    const std::string errPath = dir.File("err");
    // Ignored tells whether the child starts with the signal ignored, as nohup arranges for
    // SIGHUP.
    struct Case
    {
        int Sig;
        bool Ignored;
    };
    for (const Case c : {Case {SIGINT, false}, Case {SIGTERM, false}, Case {SIGHUP, false}, Case {SIGHUP, true}}) {
        SCOPED_TRACE(std::string(strsignal(c.Sig)) + (c.Ignored ? " ignored" : ""));
        OrganizerSim organizer;
        ASSERT_TRUE(organizer.Ok());
        const TestSupport::ExecArgs exec(
            {Cli, "send", memo, "--device", organizer.SlavePath(), "--flow", "xon", "--timeout", "60"},
            {"TMPDIR=" + tmp});
        // One XOFF once the program has XON/XOFF on the line: the send waits on it.
        organizer.SendChunksWhen(
            {"\x13"}, 1,
            [&organizer] {
                termios t {};
                return ::tcgetattr(organizer.SlaveFd(), &t) == 0 && (t.c_iflag & IXON) != 0;
            },
            10000);
        const pid_t pid = fork();
        if (pid == 0) {
            // Whatever the test itself was started with (nohup, a blocked HUP).
            signal(SIGHUP, c.Ignored ? SIG_IGN : SIG_DFL);
            sigset_t hup;
            sigemptyset(&hup);
            sigaddset(&hup, SIGHUP);
            sigprocmask(SIG_UNBLOCK, &hup, nullptr);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            if (chdir(dir.Path().c_str()) != 0) {
                _exit(127);
            }
            exec.Exec();
        }
        ASSERT_GT(pid, 0);
        // These three waits pin down the moment: the XOFF is on the line, the send has begun, and
        // its end byte is not out. Only then does the signal meet a send in progress.
        ASSERT_TRUE(organizer.WaitSent(10000));
        ASSERT_TRUE(organizer.WaitForBytes(1, 10000));
        ASSERT_EQ(organizer.Received().find('\x1A'), std::string::npos) << "the send ended before the XOFF";
        // The signal goes before the XON. The other way round the send could run to its end before
        // the signal reached it.
        kill(pid, c.Sig);
        organizer.SendChunks({"\x11"}, 1); // XON: what waits may go
        int status = 0;
        if (!WaitForExit(pid, status)) {
            FAIL() << "send did not end";
        }
        // This holds for SIGHUP too: the program handles it and exits by itself, where the default
        // action would have ended it with no end byte sent.
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        ASSERT_TRUE(organizer.WaitForByte('\x1A', 5000));
        const std::string got = organizer.Received();
        // The first 0x1A must also be the last byte, so the end byte is sent exactly once and
        // nothing follows it.
        EXPECT_EQ(got.find('\x1A'), got.size() - 1);
        if (c.Ignored) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << TestSupport::ReadBytes(errPath);
            EXPECT_EQ(TestSupport::ReadBytes(outPath), std::to_string(MaxMemos) + " memos sent\n");
            EXPECT_EQ(got, TestSupport::ReadBytes(memo) + "\x1A");
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 3) << TestSupport::ReadBytes(errPath);
            EXPECT_EQ(TestSupport::ReadBytes(errPath), "palnote-cli: send cancelled\n");
            EXPECT_EQ(TestSupport::ReadBytes(outPath), "");
            // The end byte counts in got. With a file of 1000 bytes a full send gives 1001, so a
            // cancelled one must stay at 1000 or less.
            EXPECT_LT(got.size(), TestSupport::ReadBytes(memo).size() + 1);
        }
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
    // One path lies in a folder that does not exist, the other names a folder itself; neither can
    // become a file.
    const std::vector<std::string> outs = {dir.File("missing/out.txt"), dir.File("adir")};
    for (const std::string& out : outs) {
        // Without the check the command would wait for the organizer until the timeout (status 3).
        const ProcessResult r = RunProcess(
            {PALNOTE_CLI_PATH, "receive", "--device", sim.SlavePath(), "-o", out, "--timeout", "3"}, "", dir.Path());
        EXPECT_EQ(r.ExitCode, 2) << out << ": " << r.Err;
        // rfind with position 0 matches only at the start of the text, so this is a test of the
        // prefix. What follows the space is left open.
        EXPECT_EQ(r.Err.rfind("palnote-cli: ファイルを保存できませんでした " + out + " ", 0), 0u) << r.Err;
        EXPECT_TRUE(r.Out.empty()) << r.Out;
    }
    // The refusal may have no side effects: the folder is not replaced, and the missing parent is
    // not created.
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("adir")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

// Both commands say in Japanese why the device would not open and what to do about it.
TEST(CliDeviceRefused, AMissingAdapterIsSaidToBeNotConnected)
{
    TestSupport::TempDir dir;
    const std::string memo = dir.File("memo.txt");
    TestSupport::WriteBytes(memo, TestSupport::MemoFileBytes({{"あ", "分類", "あの一"}}));
    // No file of this name is made in the new folder, so opening it fails because it does not
    // exist and not for lack of rights.
    const std::string device = dir.File("ttyUSB0");
    for (const std::vector<std::string>& command :
         {std::vector<std::string> {"receive", "-o", dir.File("out.txt")}, std::vector<std::string> {"send", memo}}) {
        std::vector<std::string> argv = {PALNOTE_CLI_PATH};
        argv.insert(argv.end(), command.begin(), command.end());
        argv.insert(argv.end(), {"--device", device, "--timeout", "5"});
        const ProcessResult r = RunProcess(argv, "", dir.Path());
        EXPECT_EQ(r.ExitCode, 2) << command[0];
        // The message is compared as a whole and is the same for both commands.
        EXPECT_EQ(r.Err, "palnote-cli: " + device + " を開けません: 機器が接続されていません (デバイスがありません)\n")
            << command[0];
    }
}

namespace {

// receive and send on a device given to root:group with mode, run as nobody, say why they
// may not use it: the message of the window, after the program's name.
void ExpectBothRefuse(gid_t group, mode_t mode, const std::string& why)
{
    OrganizerSim sim;
    ASSERT_TRUE(sim.Ok());
    // The folder is opened to everyone and the memo file made readable below, so that the device
    // is the only thing that can turn the unprivileged user away.
    TestSupport::TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    const std::string memo = dir.File("memo.txt");
    TestSupport::WriteBytes(memo, TestSupport::MemoFileBytes({{"あ", "分類", "あの一"}}));
    ::chmod(memo.c_str(), 0644);
    // The owner stays root. Together with the mode this decides the advice: a group that may read
    // and write is worth joining, one without rights is not.
    ASSERT_EQ(::chown(sim.SlavePath().c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(sim.SlavePath().c_str(), mode), 0);
    const std::string want = "palnote-cli: " + sim.SlavePath() + " を開けません: " + why + "\n";
    for (const std::vector<std::string>& command :
         {std::vector<std::string> {"receive", "-o", dir.File("out.txt")}, std::vector<std::string> {"send", memo}}) {
        std::vector<std::string> argv = {PALNOTE_CLI_PATH};
        argv.insert(argv.end(), command.begin(), command.end());
        argv.insert(argv.end(), {"--device", sim.SlavePath(), "--timeout", "5"});
        const ProcessResult r = TestSupport::RunUnprivilegedProcess(argv, "", dir.Path());
        if (!r.SkipReason.empty()) {
            // The skip only returns from this helper. That is enough because the callers do
            // nothing after it, and the test still counts as skipped.
            GTEST_SKIP() << r.SkipReason;
        }
        EXPECT_EQ(r.ExitCode, 2) << command[0];
        EXPECT_EQ(r.Err, want) << command[0];
        EXPECT_FALSE(TestSupport::FileExists(dir.File("out.txt")));
    }
}

} // namespace

TEST(CliDeviceRefused, ADeviceTheUserMayNotUseNamesTheGroupAndTheFix)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing the device to a group the user is not in takes root";
    }
    // As udev leaves an adapter: the dialout group's, where the system has it.
    const group* dialout = ::getgrnam("dialout");
    const std::string name = dialout ? "dialout" : "root";
    // With 0660 members of the group may use the device, so joining it helps and the message gives
    // the command for it.
    ExpectBothRefuse(dialout ? dialout->gr_gid : 0, 0660,
                     "このデバイスを使う権限がありません。sudo usermod -aG " + name + " nobody で " + name
                         + " グループに入り、ログインし直してください");
}

TEST(CliDeviceRefused, ADeviceOnlyItsOwnerMayUseNamesNoGroupButHowToGiveAccess)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing the device to root takes root";
    }
    // With 0600 the group has no rights, so joining one would change nothing and the message must
    // not suggest it.
    ExpectBothRefuse(0, 0600,
                     "このデバイスを使う権限がありません。所有者の root しか使えないため、udev の規則 (README 参照) "
                     "で nobody も使えるようにしてください");
}

// receive and send take each link setting from its option, else the environment,
// else palnote.ini of the current directory (the port the window program chose,
// mapped through "Ports"), else the default.
TEST(CliLinkDefaults, DeviceSpeedAndFlowComeFromTheOptionElseTheEnvironmentElsePalnoteIni)
{
    // Each row gives the sources that are set and the line settings that must result. In the first
    // row all three sources are there and disagree, so any setting taken from the wrong one shows.
    const struct
    {
        const char* Name;
        std::vector<std::string> Options;
        std::vector<std::string> Environment; // besides PALNOTE_PORT naming sim 1 when PortFromEnv
        bool PortFromEnv;
        bool WithIni; // Port 3, COM3 = sim 2, Speed 4800, Handshaking 1
        int Sim; // the organizer that should be opened
        speed_t Speed;
        bool Rtscts;
        bool Xon;
        bool EmptyIni = false; // an empty palnote.ini instead of none
    } cases[] = {
        {"options first",
         {"--device", "SIM0", "--speed", "2400", "--flow", "none"},
         {"PALNOTE_SPEED=1200", "PALNOTE_FLOW=both"},
         true,
         true,
         0,
         B2400,
         false,
         false},
        {"environment next", {}, {"PALNOTE_SPEED=1200", "PALNOTE_FLOW=both"}, true, true, 1, B1200, true, true},
        {"palnote.ini last", {}, {}, false, true, 2, B4800, false, true},
        {"defaults", {"--device", "SIM0"}, {}, false, false, 0, B9600, true, false},
        // The settings table's defaults: Speed 9600, Handshaking 2 (RTS/CTS).
        {"empty palnote.ini", {"--device", "SIM0"}, {}, false, false, 0, B9600, true, false, true},
    };
    // The last rows rely on the defaults of the settings table. If those change, the test stops
    // here with a clear reason instead of failing on the line settings.
    ASSERT_STREQ(Settings::Speed.Default, "9600");
    ASSERT_EQ(Settings::Handshaking.Default, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSupport::TempDir dir;
        // One organizer for each source of the device: 0 for the option, 1 for the environment, 2
        // for palnote.ini. Which one is opened shows which source won.
        OrganizerSim sims[3];
        for (const OrganizerSim& sim : sims) {
            ASSERT_TRUE(sim.Ok());
        }
        // Port 3 leads to the entry COM3, which names the third organizer, so the whole mapping is
        // followed. Handshaking 1 stands for XON/XOFF alone.
        if (c.WithIni) {
            TestSupport::WriteBytes(dir.File("palnote.ini"),
                                    "[Option]\r\nPort= 3\r\nSpeed=4800\r\nHandshaking= 1\r\n"
                                    "[Ports]\r\nCOM3="
                                        + sims[2].SlavePath() + "\r\n");
        } else if (c.EmptyIni) {
            TestSupport::WriteBytes(dir.File("palnote.ini"), "");
        }
        // env first removes what the user may have set and then applies the assignments that
        // follow, so each row starts from a known environment.
        std::vector<std::string> argv
            = {"/usr/bin/env", "-u", "PALNOTE_PORT", "-u", "PALNOTE_SPEED", "-u", "PALNOTE_FLOW"};
        if (c.PortFromEnv) {
            argv.push_back("PALNOTE_PORT=" + sims[1].SlavePath());
        }
        argv.insert(argv.end(), c.Environment.begin(), c.Environment.end());
        argv.insert(argv.end(), {Cli, "receive", "-o", "out.txt", "--timeout", "10"});
        for (std::string o : c.Options) {
            // SIM0 is only a placeholder, since the path of the terminal is not known until the
            // simulator exists.
            argv.push_back(o == "SIM0" ? sims[0].SlavePath() : o);
        }
        ProcessResult r;
        // The receive blocks until the data has come, so it runs in a thread while this one
        // watches the line. r belongs to that thread until the join.
        std::thread receiver([&] { r = RunProcess(argv, "", dir.Path()); });
        OrganizerSim& sim = sims[c.Sim];
        // Bounds, not delays: a loaded machine may take long to start the program.
        const bool opened = TestSupport::WaitOpenedByAnotherProcess(sim.SlavePath(), 30000);
        // The port is set up just after it is opened (and put back when closed), a setting at
        // a time: wait until the line has them all.
        termios t {};
        // This only judges the last values read; the loop below fetches new ones into t each time
        // round. Speed, RTS/CTS and XON/XOFF must all be right at once.
        const auto settled = [&] {
            return cfgetospeed(&t) == c.Speed && ((t.c_cflag & CRTSCTS) != 0) == c.Rtscts
                && ((t.c_iflag & IXON) != 0) == c.Xon;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // After the loop t keeps the last settings seen while the program had the port. The checks
        // further down use these, as by then the program has ended and put the old ones back.
        while (opened && tcgetattr(sim.SlaveFd(), &t) == 0 && !settled() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        sim.SendChunks({OrganizerSim::Stream({OrganizerSim::DataLine(" ", "あ", "どこ", "届いた")})});
        receiver.join();
        // This waits until after the join because a failed ASSERT returns from the test, which
        // must not happen while the thread can still be joined.
        ASSERT_TRUE(opened);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Out, "1 memos received\n");
        EXPECT_EQ(cfgetospeed(&t), c.Speed);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.Rtscts);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.Xon);
    }
}

// Without any of them there is no device to use: a usage error that names the three ways.
TEST(CliLinkDefaults, NoDeviceAnywhereIsAUsageErrorNamingWhereOneCanBeGiven)
{
    TestSupport::TempDir dir;
    // A file with just the header is enough: it exists, so send has nothing to complain about but
    // the device.
    TestSupport::WriteBytes(dir.File("memo.txt"), TestSupport::MemoFileHeader());
    for (const std::vector<std::string>& command :
         {std::vector<std::string> {"receive", "-o", "out.txt"}, {"send", "memo.txt"}}) {
        // The new folder has no palnote.ini and the variable is removed, so none of the three ways
        // gives a device, whatever the user's own settings.
        std::vector<std::string> argv = {"/usr/bin/env", "-u", "PALNOTE_PORT", Cli};
        argv.insert(argv.end(), command.begin(), command.end());
        const ProcessResult r = RunProcess(argv, "", dir.Path());
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        // The message starts its complaint with the command's own name, so receive and send are
        // told apart.
        EXPECT_NE(r.Err.find(command[0]
                             + ": no device: give --device DEV, set PALNOTE_PORT or choose the port in "
                               "palnote.ini"),
                  std::string::npos)
            << r.Err;
    }
}

// A setting from the environment or palnote.ini that no port takes is refused, naming where it came from.
TEST(CliLinkDefaults, RefusedSettingNamesWhereItCameFrom)
{
    // The first two rows go through the environment and the last two through palnote.ini. The
    // accepted values differ by source: flow is a word in the environment, but a number from 1 to
    // 3 in the file.
    const struct
    {
        std::vector<std::string> Environment;
        std::string Ini;
        std::string Says;
    } cases[] = {
        {{"PALNOTE_SPEED=19200"}, "", "receive: PALNOTE_SPEED must be 1200, 2400, 4800 or 9600"},
        {{"PALNOTE_FLOW=dtr"}, "", "receive: PALNOTE_FLOW must be none, xon, rts or both"},
        {{}, "[Option]\r\nSpeed=300\r\n", "receive: palnote.ini \"Option\"/\"Speed\" must be 1200, 2400, 4800 or 9600"},
        {{}, "[Option]\r\nHandshaking= 7\r\n", "receive: palnote.ini \"Option\"/\"Handshaking\" must be 1, 2 or 3"},
    };
    OrganizerSim sim;
    ASSERT_TRUE(sim.Ok());
    for (const auto& c : cases) {
        TestSupport::TempDir dir;
        // An empty text means no palnote.ini at all, so the rows about the environment depend on
        // nothing else.
        if (!c.Ini.empty()) {
            TestSupport::WriteBytes(dir.File("palnote.ini"), c.Ini);
        }
        std::vector<std::string> argv = {"/usr/bin/env", "-u", "PALNOTE_SPEED", "-u", "PALNOTE_FLOW"};
        argv.insert(argv.end(), c.Environment.begin(), c.Environment.end());
        argv.insert(argv.end(), {Cli, "receive", "--device", sim.SlavePath(), "-o", "out.txt", "--timeout", "3"});
        const ProcessResult r = RunProcess(argv, "", dir.Path());
        EXPECT_EQ(r.ExitCode, 2) << c.Says << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    }
    EXPECT_TRUE(sim.Received().empty());
}

// The stand-in organizer and palnote-cli on two pseudo-terminals joined as socat joins them.
class CliOrganizerTest : public CliLinkTest
{
protected:
    // Starts the organizer in the background; Finish() waits for it.
    void StartOrganizer(std::vector<std::string> args)
    {
        std::vector<std::string> argv = {Cli, "organizer", "--device", line.EndB()};
        argv.insert(argv.end(), args.begin(), args.end());
        // argv is captured by value because the thread outlives this call. organizerResult is
        // written by the thread and may be read only after Finish() has joined it.
        organizer = std::thread([this, argv] { organizerResult = RunProcess(argv, "", dir.Path()); });
    }
    ProcessResult Finish()
    {
        // After the first join the thread is no longer joinable, so Finish() can be called by the
        // test and again by TearDown() and gives the same result.
        if (organizer.joinable()) {
            organizer.join();
        }
        return organizerResult;
    }
    // TearDown also runs when an ASSERT has left the test early. It joins the thread while the
    // terminals, the folder and the result it uses still exist.
    void TearDown() override { Finish(); }

    // The tests give end A to the program under test and end B to the organizer.
    TestSupport::JoinedTerminals line;
    std::thread organizer;
    ProcessResult organizerResult;
};

TEST_F(CliOrganizerTest, OrganizerSendIsReceivedByteForByte)
{
    ASSERT_TRUE(line.Ok());
    const std::string memo = MemoFile();
    ProcessResult received;
    std::thread receiver([&] {
        received = Run({"receive", "--device", line.EndA(), "--flow", "xon", "-o", "out.txt", "--timeout", "30"});
    });
    ASSERT_TRUE(TestSupport::WaitOpenedByAnotherProcess(line.EndA(), 10000));
    // The organizer starts only when the receiver has its end open, so that no byte is sent to a
    // line nobody reads.
    StartOrganizer({"--flow", "xon", "--timeout", "30", "send", memo});
    receiver.join();
    const ProcessResult sent = Finish();
    EXPECT_EQ(sent.ExitCode, 0) << sent.Err;
    // The organizer counts raw bytes, the end byte 0x1A included: a file of 300 bytes gives 301.
    EXPECT_EQ(sent.Out, std::to_string(TestSupport::ReadBytes(memo).size() + 1) + " bytes sent\n");
    EXPECT_EQ(received.ExitCode, 0) << received.Err;
    EXPECT_EQ(received.Out, "5 memos received\n");
    // The memo file was saved by the same writer, so loading and saving it once more must not
    // change a byte.
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("out.txt")), TestSupport::ReadBytes(memo));
}

TEST_F(CliOrganizerTest, SendIsReceivedByTheOrganizerByteForByte)
{
    ASSERT_TRUE(line.Ok());
    const std::string memo = MemoFile();
    StartOrganizer({"--timeout", "30", "receive", "got.txt"});
    // Here the organizer is the receiving side, so it has to be on the line before the send
    // begins.
    ASSERT_TRUE(TestSupport::WaitOpenedByAnotherProcess(line.EndB(), 10000));
    const ProcessResult sent = Run({"send", memo, "--device", line.EndA(), "--timeout", "30"});
    EXPECT_EQ(sent.ExitCode, 0) << sent.Err;
    EXPECT_EQ(sent.Out, "5 memos sent\n");
    const ProcessResult got = Finish();
    EXPECT_EQ(got.ExitCode, 0) << got.Err;
    // On this side the end byte is neither counted nor stored, so the number is that of the file
    // itself, one less than a send of the same file reports.
    EXPECT_EQ(got.Out, std::to_string(TestSupport::ReadBytes(memo).size()) + " bytes received\n");
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("got.txt")), TestSupport::ReadBytes(memo));
    // It holds a secret memo: no one but its owner may read it.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(dir.File("got.txt").c_str(), &st), 0);
    // The mask 077 covers all rights of the group and of others; the owner's are left open here.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// What the organizer receives is its raw data, whatever the memos: a new file is its owner's alone.
TEST_F(CliOrganizerTest, OrganizerReceiveOutputIsForItsOwnerAlone)
{
    ASSERT_TRUE(line.Ok());
    const std::string memo = MemoFile();
    StartOrganizer({"--timeout", "30", "receive", "got.txt"});
    ASSERT_TRUE(TestSupport::WaitOpenedByAnotherProcess(line.EndB(), 10000));
    // One category without --include-secret: not a secret memo on the line.
    const ProcessResult sent = Run({"send", memo, "--device", line.EndA(), "--category", "い", "--timeout", "30"});
    EXPECT_EQ(sent.ExitCode, 0) << sent.Err;
    const ProcessResult got = Finish();
    EXPECT_EQ(got.ExitCode, 0) << got.Err;
    struct stat st
    {
    };
    ASSERT_EQ(::stat(dir.File("got.txt").c_str(), &st), 0);
    // Here the mode is compared as a whole, special bits included: it must be exactly read and
    // write for the owner, although no secret memo was sent.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Nothing arrives: the timeout ends the wait with 3 and OUT is not written.
TEST_F(CliOrganizerTest, OrganizerReceiveTimesOutAndWritesNothing)
{
    ASSERT_TRUE(line.Ok());
    StartOrganizer({"--timeout", "1", "receive", "got.txt"});
    // The organizer is left to run into its own limit; nothing is attached to the other end.
    const ProcessResult r = Finish();
    EXPECT_EQ(r.ExitCode, 3) << r.Err;
    EXPECT_EQ(r.Err, "palnote-cli: organizer receive timed out\n");
    EXPECT_FALSE(TestSupport::FileExists(dir.File("got.txt")));
}

// The line hangs up under the organizer: it says so, ends with 1 and writes nothing.
TEST_F(CliOrganizerTest, LineHangingUpUnderTheOrganizerIsReported)
{
    // This test uses the simulator's terminal instead of the joined pair, because it is the
    // simulator that can hang up. The thread is still the fixture's, so Finish() and TearDown()
    // work as usual.
    std::vector<std::string> argv
        = {Cli, "organizer", "--device", sim.SlavePath(), "--timeout", "30", "receive", "got.txt"};
    organizer = std::thread([this, argv] { organizerResult = RunProcess(argv, "", dir.Path()); });
    ASSERT_TRUE(TestSupport::WaitOpenedByAnotherProcess(sim.SlavePath(), 10000));
    sim.SendChunks({"途中まで"});
    ASSERT_TRUE(sim.WaitSent(5000));
    // The pause lets the organizer take the partial text first, so there is received data that
    // must not be written when the line goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim.Hangup();
    const ProcessResult r = Finish();
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(r.Err, "palnote-cli: " + sim.SlavePath() + " との接続が切れました。ケーブルと機器を確かめてください\n");
    EXPECT_FALSE(TestSupport::FileExists(dir.File("got.txt")));
}

TEST_F(CliOrganizerTest, UsageErrors)
{
    const std::string memo = MemoFile();
    // The options come before send or receive. The rows cover a missing or unknown action, a
    // missing or surplus file name, a missing device, bad line settings, and files or devices that
    // cannot be opened.
    const std::vector<std::vector<std::string>> cases = {
        {"organizer", "--device", sim.SlavePath()},
        {"organizer", "--device", sim.SlavePath(), "dance", "x"},
        {"organizer", "--device", sim.SlavePath(), "send"},
        {"organizer", "--device", sim.SlavePath(), "send", memo, memo},
        {"organizer", "--device", sim.SlavePath(), "receive"},
        {"organizer", "send", memo},
        {"organizer", "--device", sim.SlavePath(), "--speed", "300", "send", memo},
        {"organizer", "--device", sim.SlavePath(), "--flow", "dtr", "send", memo},
        {"organizer", "--device", sim.SlavePath(), "send", dir.File("missing.txt")},
        {"organizer", "--device", sim.SlavePath(), "send", dir.Path()}, // a folder is no FILE
        {"organizer", "--device", dir.File("nope"), "send", memo},
        {"organizer", "--device", sim.SlavePath(), "receive", dir.File("missing/out.txt")},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Run(c);
        EXPECT_EQ(r.ExitCode, 2) << c.back() << ": " << r.Err;
        // Every refusal starts with the program's name, whichever check it comes from.
        EXPECT_EQ(r.Err.rfind("palnote-cli: ", 0), 0u) << r.Err;
    }
    EXPECT_TRUE(sim.Received().empty());
}

// The README's socat command joins two pseudo-terminals that palnote-cli receive
// and the stand-in organizer use as the two ends of a cable.
TEST(CliOrganizerOverSocat, TheReadmesCommandCarriesTheSampleByteForByte)
{
    ASSERT_EQ(access("/usr/bin/socat", X_OK), 0) << "socat is missing: scripts/install-deps.sh installs it";
    std::istringstream readme(TestSupport::ReadBytes(std::string(PALNOTE_SOURCE_DIR) + "/README.md"));
    std::string command;
    // The command is found by its form, an indented line that starts with socat; if there are
    // several the last one counts. Changing the indentation in the README makes the check below
    // fail.
    for (std::string l; std::getline(readme, l);) {
        if (l.rfind("    socat ", 0) == 0) {
            command = l.substr(4);
        }
    }
    ASSERT_FALSE(command.empty());
    TestSupport::TempDir dir;
    // The README's links in /tmp, made here in the test's folder.
    std::vector<std::string> argv;
    // The words are split at blanks only, without the quoting rules of a shell, so the README's
    // command has to do without quotes and escapes.
    std::istringstream words(command);
    for (std::string w; words >> w;) {
        const std::size_t p = w.find("/tmp/palnote-");
        if (p != std::string::npos) {
            // Only the five characters of /tmp/ are replaced: /tmp/palnote-pc becomes palnote-pc
            // in the test's folder. This keeps the test off links that a user or another run has
            // in /tmp.
            w.replace(p, 5, dir.Path() + "/");
        }
        // The & is for a shell, which would put the command in the background. Here the fork does
        // that, and socat would take it as an argument.
        if (w != "&") {
            argv.push_back(w);
        }
    }
    ASSERT_EQ(argv.at(0), "socat");
    argv[0] = "/usr/bin/socat";
    const TestSupport::ExecArgs exec(argv);
    const pid_t socat = fork();
    if (socat == 0) {
        exec.Exec();
    }
    ASSERT_GT(socat, 0);
    const std::string pc = dir.File("palnote-pc");
    const std::string organizer = dir.File("palnote-organizer");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // socat makes the links only after it has started, so the programs must not be run before both
    // are there.
    while (!(TestSupport::FileExists(pc) && TestSupport::FileExists(organizer))
           && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string sample = std::string(PALNOTE_SOURCE_DIR) + "/examples/sample.txt";
    ProcessResult received;
    std::thread receiver([&] {
        received
            = RunProcess({Cli, "receive", "--device", pc, "-o", "received.txt", "--timeout", "30"}, "", dir.Path());
    });
    // The links point to the real terminals, and the wait needs the path of the terminal itself,
    // so the link is resolved first.
    const bool opened = TestSupport::WaitOpenedByAnotherProcess(std::filesystem::canonical(pc).string(), 10000);
    const ProcessResult sent
        = RunProcess({Cli, "organizer", "--device", organizer, "--timeout", "30", "send", sample}, "", dir.Path());
    receiver.join();
    // socat runs until it is told to stop, so it is ended and reaped before the first check that
    // could leave the test.
    kill(socat, SIGTERM);
    waitpid(socat, nullptr, 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(sent.ExitCode, 0) << sent.Err;
    EXPECT_EQ(received.ExitCode, 0) << received.Err;
    // The receiver saves with its own writer, so this holds only while the sample is kept in the
    // very form and order the writer produces.
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("received.txt")), TestSupport::ReadBytes(sample));
}

// Ctrl-C ends the organizer's send held back by XOFF and its receive of a send
// that never ends: status 3, and OUT is not written.
TEST_F(CliOrganizerTest, CtrlCCancelsTheOrganizerAndWritesNothing)
{
    // Some twenty seconds of line at 9600 bit/s, so the send is still going when XOFF comes.
    const std::string memo = dir.File("long.txt");
    std::string lines = TestSupport::MemoFileHeader();
    // Each line is 78 + 2 = 80 bytes. Counting ten bits on the line for a byte, 20000 bytes at
    // 9600 bit/s take about 20.8 seconds, well within the timeout of 30.
    while (lines.size() < 20000) {
        lines += std::string(78, 'x') + "\r\n";
    }
    TestSupport::WriteBytes(memo, lines);
    const struct
    {
        std::vector<std::string> Args;
        std::string PcSends; // what the program's side sends once the organizer has the line open
        std::string Note;
    } cases[] = {
        {{"--flow", "xon", "send", memo}, "\x13", "palnote-cli: organizer send cancelled\n"},
        {{"receive", "got.txt"}, "途中まで\r\n", "palnote-cli: organizer receive cancelled\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Note);
        // Both cases use the same simulator; what the first one received must not count in the
        // size check of the second.
        sim.ClearReceived();
        const std::string errPath = dir.File("err");
        std::vector<std::string> argv = {Cli, "organizer", "--device", sim.SlavePath(), "--timeout", "30"};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        const TestSupport::ExecArgs exec(argv);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            if (chdir(dir.Path().c_str()) != 0) {
                _exit(127);
            }
            exec.Exec();
        }
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(TestSupport::WaitOpenedByAnotherProcess(sim.SlavePath(), 10000));
        sim.SendChunks({c.PcSends});
        ASSERT_TRUE(sim.WaitSent(5000));
        // This lets the XOFF take effect, or the partial line be read, so that the signal meets an
        // organizer that is waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(pid, SIGINT);
        int status = 0;
        if (!WaitForExit(pid, status)) {
            FAIL() << "the organizer did not end on SIGINT";
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
        // The file holds both outputs, so equality also shows that no count of bytes sent or
        // received was printed.
        EXPECT_EQ(TestSupport::ReadBytes(errPath), c.Note);
        EXPECT_FALSE(TestSupport::FileExists(dir.File("got.txt")));
        // For the send this proves that it stopped before its end; for the receive it holds
        // anyway, as the organizer sends nothing then.
        EXPECT_LT(sim.Received().size(), lines.size());
    }
}
