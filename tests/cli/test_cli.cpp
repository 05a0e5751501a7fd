// palnote-cli run as a process on small memo files.

#include "formats/memofile.h"
#include "platform/atomicfile.h"
#include "platform/messagebox.h"
#include "platform/serial/portlist.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"
#include "tests/support/messagebox.h"
#include "tests/support/pty.h"
#include "text/password.h"
#include "text/sjistext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using TestSupport::FileExists;
using TestSupport::MemoLine;
using TestSupport::ProcessResult;
using TestSupport::ReadBytes;
using TestSupport::S;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

// Header has to stay above Mixed: both are built during static initialization, which runs in order
// of definition within one source file, and Mixed starts with a copy of it.
const std::string Header = TestSupport::MemoFileHeader();

// The path is taken from the source directory the build passes in, because Run starts the program
// in a temporary directory and a path relative to the sources would not resolve there.
std::string SamplePath()
{
    return std::string(PALNOTE_SOURCE_DIR) + "/examples/sample.txt";
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own directory
// and sees no settings, inputs or outputs of another. Tests that need a second directory, for
// example one with other permissions, make a further TempDir of their own.
class CliTest : public ::testing::Test
{
protected:
    // Runs palnote-cli in the temporary directory, so only a palnote.ini the
    // test writes there is seen.
    ProcessResult Run(const std::vector<std::string>& args, const std::string& input = std::string())
    {
        // The program's own path goes first as argv[0]; the test's arguments follow it unchanged,
        // with no shell in between, so names and options need no quoting.
        std::vector<std::string> argv {PALNOTE_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return TestSupport::RunProcess(argv, input, dir.Path());
    }

    // Writes the bytes as given and returns the full path. Tables of cases call it again with the
    // same name, which replaces the content of the round before.
    std::string Fixture(const std::string& name, const std::string& bytes)
    {
        std::string path = dir.File(name);
        WriteBytes(path, bytes);
        return path;
    }

    // The value goes into the file as raw bytes, so a caller can store a hash, an older plain
    // password in Shift-JIS, or an empty string, which the program treats as no password set.
    void WriteIni(const std::string& right)
    {
        WriteBytes(dir.File("palnote.ini"), "[Position]\r\nTop= 100\r\nRight=" + right + "\r\n");
    }

    // Lists one level by bare name, hidden files included, so a temporary file starting with a dot
    // is noticed too. The set makes comparisons independent of the order the file system returns.
    // A path that does not exist makes the iterator throw.
    std::set<std::string> Entries(const std::string& path)
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path)) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

    // Working directory of the programs that Run starts, and the place of their palnote.ini.
    TempDir dir;
};

// A small file with every kind of memo: no code, secret, several lines, commas.
const std::string Mixed = Header + MemoLine(" ", "か", "買い物", "牛乳,卵")
    + MemoLine("*", "あ", "仕事",
               "口座番号\x1f"
               "1234567")
    + MemoLine(" ", "　", "未分類", "コードなし") + MemoLine(" ", "あ", "仕事", "abcdefghijklmnopqrstuvwxyz0123")
    + MemoLine(" ", "０", "数字", "\x1f二行目から");

// This can hold only because the sample is already in the order and form a save produces; a sample
// with its codes out of order would come back sorted and differ.
TEST_F(CliTest, MergeOfTheSampleReproducesItByteForByte)
{
    const std::string out = dir.File("out.txt");
    ProcessResult r = Run({"merge", "-o", out, SamplePath()});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(ReadBytes(out), ReadBytes(SamplePath()));
}

// The committed sample is what its script makes, so the two never drift apart.
TEST_F(CliTest, SampleScriptMakesTheCommittedSample)
{
    // The script is copied so that its output does not land on the committed sample. It is started
    // without a working directory, yet sample.txt is expected beside the copy, so the script has
    // to write next to itself and not into the current directory.
    const std::string script = std::string(PALNOTE_SOURCE_DIR) + "/examples/make-sample.sh";
    std::filesystem::copy_file(script, dir.File("make-sample.sh"));
    ProcessResult r = TestSupport::RunProcess({"/bin/bash", dir.File("make-sample.sh")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadBytes(dir.File("sample.txt")), ReadBytes(SamplePath()));
}

// Loads and saves the files in this process to get a reference, then compares the program's output
// with it. The literal at the end is a second, independent check, since a change of order in the
// shared core would alter both files alike.
TEST_F(CliTest, MergeIsOpenThenAppendThenSave)
{
    const std::string a = Fixture("a.txt", Mixed);
    const std::string b
        = Fixture("b.txt", Header + MemoLine(" ", "あ", "私用", "b の一件目") + MemoLine("*", "さ", "秘密", "b,秘"));
    const std::string c
        = Fixture("c.txt", Header + MemoLine(" ", "　", "", "c") + MemoLine(" ", "か", "買物", "c の二件目"));

    // The same three files through the core in this process.
    Platform::StartRecording();
    // Store is shared by the whole test process, so what an earlier test left in it must go first.
    // The three loads that follow append to each other.
    Store.Clear();
    // Secrets are hidden here, yet the expected bytes below hold both secret memos: a save writes
    // them whether they are shown or not.
    Store.SecretShown = false;
    LoadMemoFile(Store, a);
    LoadMemoFile(Store, b);
    LoadMemoFile(Store, c);
    const std::string expected = dir.File("expected.txt");
    ASSERT_TRUE(SaveMemoFile(Store, expected));
    // Loading reports trouble through message boxes, which are being recorded; an empty record
    // shows that all three files loaded without complaint.
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    Platform::StopRecording();

    const std::string out = dir.File("out.txt");
    ProcessResult r = Run({"merge", "--output", out, a, b, c});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(ReadBytes(out), ReadBytes(expected));

    // Spelled out: code order, and within a code the order the files came in.
    EXPECT_EQ(ReadBytes(out),
              Header + MemoLine(" ", "　", "未分類", "コードなし") + MemoLine(" ", "　", "", "c")
                  + MemoLine(" ", "０", "数字", "\x1f二行目から")
                  + MemoLine("*", "あ", "仕事",
                             "口座番号\x1f"
                             "1234567")
                  + MemoLine(" ", "あ", "仕事", "abcdefghijklmnopqrstuvwxyz0123")
                  + MemoLine(" ", "あ", "私用", "b の一件目") + MemoLine(" ", "か", "買い物", "牛乳,卵")
                  + MemoLine(" ", "か", "買物", "c の二件目") + MemoLine("*", "さ", "秘密", "b,秘"));
}

// OUT is also the first input, so all inputs must be read before OUT is replaced. The memo of b
// comes out first because its code あ sorts before か.
TEST_F(CliTest, MergeReplacesAnInputFileSafely)
{
    const std::string a = Fixture("a.txt", Header + MemoLine(" ", "か", "買い物", "a"));
    const std::string b = Fixture("b.txt", Header + MemoLine(" ", "あ", "仕事", "b"));
    ProcessResult r = Run({"merge", "-o", a, a, b});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(ReadBytes(a), Header + MemoLine(" ", "あ", "仕事", "b") + MemoLine(" ", "か", "買い物", "a"));
}

// Saving over an input that did not load completely would lose its memos.
TEST_F(CliTest, MergeNeverWritesOverAnInputThatDidNotLoad)
{
    std::string big = Header;
    // One memo more than the store takes. Each text is its own index, so no two memos are alike.
    for (int i = 0; i < MaxMemos + 1; ++i) {
        big += MemoLine(" ", "あ", "多い", std::to_string(i).c_str());
    }
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // In the first case a good record stands before the bad one, so the failure comes after part
    // of the file has already been read.
    const Case cases[] = {
        {"bad tag", Header + MemoLine(" ", "か", "x", "y") + "\"X\",\" \",\"a\",\"b\",\"c\"\r\n", "データーが異常です"},
        {"too many memos", big, "データーが大きすぎて読み込めません"},
    };
    const std::string other = Fixture("other.txt", Header + MemoLine(" ", "あ", "仕事", "b"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = Fixture("a.txt", c.bytes);
        // The file that fails comes last, when the memos of the other one are already loaded;
        // there is something to write, and it still must not be written.
        ProcessResult r = Run({"merge", "-o", a, other, a});
        // The status is 2 here, while a failed input that is not also OUT gives 1, as the next
        // tests show.
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(r.Err,
                  "palnote-cli: " + c.message + "\npalnote-cli: " + a
                      + " was not written: it did not load completely and would lose memos\n");
        EXPECT_EQ(ReadBytes(a), c.bytes);
        // The exact set of names also rules out a kept version a.txt~ and a temporary file.
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string> {"a.txt", "other.txt"}));
    }
}

// Every loader message: printed as one line, status 1, and merge writes no OUT.
TEST_F(CliTest, LoaderMessagesGoToStandardErrorAndMergeWritesNothing)
{
    const std::string good = Fixture("good.txt", Header + MemoLine(" ", "あ", "仕事", "残る"));
    const std::string missing = dir.File("missing.txt");
    struct Case
    {
        const char* what;
        std::string bytes; // empty: the file does not exist
        std::string err;
    };
    // In the first case the title line lacks its code column. The bad tag and the short record
    // follow a correct title line, so they are found later, while records are being read.
    const Case cases[] = {
        {"not memo data", S("\"i\"\r\n\"T\",\"分類名\"\r\n") + MemoLine(" ", "か", "x", "y"),
         "palnote-cli: メモ・データーではありません\n"},
        {"bad tag", Header + MemoLine(" ", "か", "x", "y") + "\"X\",\" \",\"a\",\"b\",\"c\"\r\n",
         "palnote-cli: データーが異常です\n"},
        {"record cut short", Header + "\"D\",\" \",\"" + S("か") + "\"\r\n",
         "palnote-cli: 指定されたファイル名は誤りです " + dir.File("bad.txt") + "\n"},
        {"missing file", "", "palnote-cli: 指定されたファイル名は誤りです " + missing + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the case without bytes the name stays that of the file that was never made; the
        // other cases switch to bad.txt.
        std::string bad = missing;
        if (!c.bytes.empty()) {
            bad = Fixture("bad.txt", c.bytes);
        }
        const std::string out = dir.File("out.txt");
        ProcessResult r = Run({"merge", "-o", out, good, bad});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(r.Err, c.err);
        EXPECT_FALSE(FileExists(out));

        // Unlike merge, list still prints what did load, with the same message and status 1.
        ProcessResult l = Run({"list", good, bad});
        EXPECT_EQ(l.ExitCode, 1);
        EXPECT_EQ(l.Err, c.err);
        // Only the memo of good.txt appears. In the bad tag case the か memo before the broken
        // record is not listed either, so such a file adds nothing, unlike a file that is merely
        // too long.
        EXPECT_EQ(l.Out, "あ\t仕事\t \t残る\n");
        // Removing a file that was not made returns false and does not throw, so the missing file
        // case passes here as well.
        std::filesystem::remove(dir.File("bad.txt"));
    }
}

// The limit is tested from both sides: merge refuses to save a shortened file, while list shows
// the part that fits.
TEST_F(CliTest, MoreThan300MemosKeepsTheFirst300)
{
    std::string bytes = Header;
    for (int i = 0; i < MaxMemos + 1; ++i) {
        bytes += MemoLine(" ", "あ", "多い", std::to_string(i).c_str());
    }
    const std::string big = Fixture("big.txt", bytes);
    const std::string out = dir.File("out.txt");
    ProcessResult r = Run({"merge", "-o", out, big});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "palnote-cli: データーが大きすぎて読み込めません\n");
    EXPECT_FALSE(FileExists(out)) << "a file that did not load whole is not saved";
    ProcessResult l = Run({"list", big});
    EXPECT_EQ(l.ExitCode, 1);
    EXPECT_EQ(l.Err, "palnote-cli: データーが大きすぎて読み込めません\n");
    std::string expected;
    // The indexes 0 to MaxMemos - 1 are expected, so it is the last memo of the file that is
    // dropped. All memos share one code, which leaves them in file order.
    for (int i = 0; i < MaxMemos; ++i) {
        expected += "あ\t多い\t \t" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(l.Out, expected);
}

TEST_F(CliTest, ListShowsVisibleMemosInDisplayOrder)
{
    const std::string f = Fixture("mixed.txt", Mixed);
    ProcessResult r = Run({"list", f});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    // The secret memo is left out. The memo under ０ starts with a line break, so its first line is
    // empty, and the 30 letters and digits under あ are cut to 28.
    EXPECT_EQ(r.Out,
              "　\t未分類\t \tコードなし\n"
              "０\t数字\t \t\n"
              "あ\t仕事\t \tabcdefghijklmnopqrstuvwxyz01\n"
              "か\t買い物\t \t牛乳,卵\n");
}

// Standard input is read only for a password; a large unread input changes nothing.
TEST_F(CliTest, ListWithoutSecretsLeavesStandardInputUnread)
{
    const std::string f = Fixture("a.txt", Header + MemoLine(" ", "あ", "仕事", "x"));
    // One mebibyte is far more than a Linux pipe holds by default, 64 KiB, so most of it is still
    // unwritten when the program ends without reading.
    ProcessResult r = Run({"list", f}, std::string(1 << 20, 'y'));
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, "あ\t仕事\t \tx\n");
}

TEST_F(CliTest, ListCutsTheFirstLineWithoutSplittingACharacter)
{
    // 1 single-byte character and 14 double-byte ones: 29 bytes, listed as 27.
    const std::string f = Fixture("cut.txt", Header + MemoLine(" ", "あ", "a", "xあいうえおかきくけこさしすせ"));
    ProcessResult r = Run({"list", f});
    // The limit is 28 bytes. After x, the 14th kana takes bytes 28 and 29, so a plain cut would
    // keep only its lead byte; the whole character goes and 1 + 13 * 2 = 27 bytes remain.
    EXPECT_EQ(r.Out, "あ\ta\t \txあいうえおかきくけこさしす\n");
}

// Runs one listing against a table of stored passwords and typed lines. Stored values come in two
// forms, a hash and older plain text, and both must accept what is typed as UTF-8 for a password
// kept in Shift-JIS.
TEST_F(CliTest, IncludeSecretAsksForThePassword)
{
    const std::string f = Fixture("mixed.txt", Mixed);
    std::string plain = "open sesame";
    const std::string hashed = MakePasswordHash(plain);
    std::string kana = S("ひみつ");
    const std::string hashedKana = MakePasswordHash(kana);
    // An empty hash would be written as an empty Right, and the hashed cases would then test the
    // unset password instead.
    ASSERT_FALSE(hashed.empty());

    // The unlocked listing differs by one row, marked with * in the third column. It shows the
    // first line of the secret only, and it stands before the other あ memo because it does so in
    // the file.
    const std::string unlocked = "　\t未分類\t \tコードなし\n"
                                 "０\t数字\t \t\n"
                                 "あ\t仕事\t*\t口座番号\n"
                                 "あ\t仕事\t \tabcdefghijklmnopqrstuvwxyz01\n"
                                 "か\t買い物\t \t牛乳,卵\n";
    struct Case
    {
        const char* what;
        bool ini;
        std::string right;
        std::string input;
        int exit;
        std::string err;
    };
    // The order matters at the end: the last case writes an empty Right, and the check after the
    // loop expects exactly those bytes. A case added after it has to leave the same file or change
    // that check.
    const Case cases[] = {
        {"hashed, right", true, hashed, "open sesame\n", 0, ""},
        {"hashed, right, CR LF", true, hashed, "open sesame\r\n", 0, ""},
        {"hashed, no line end", true, hashed, "open sesame", 0, ""},
        {"hashed Shift-JIS, typed as UTF-8", true, hashedKana, "ひみつ\n", 0, ""},
        {"hashed, wrong", true, hashed, "open sesame!\n", 1, "palnote-cli: パスワードが違います\n"},
        {"hashed, case differs", true, hashed, "Open sesame\n", 1, "palnote-cli: パスワードが違います\n"},
        {"legacy plain, right", true, S("ひみつ"), "ひみつ\n", 0, ""},
        {"legacy plain, wrong", true, S("ひみつ"), "ひみつ2\n", 1, "palnote-cli: パスワードが違います\n"},
        {"nothing entered", true, hashed, "", 1, "palnote-cli: no password entered; secret memos stay locked\n"},
        {"empty line", true, hashed, "\n", 1, "palnote-cli: no password entered; secret memos stay locked\n"},
        {"no palnote.ini", false, "", "open sesame\n", 1, "palnote-cli: パスワードは未設定です\n"},
        {"empty Right", true, "", "open sesame\n", 1, "palnote-cli: パスワードは未設定です\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts without a settings file, so the case without palnote.ini does not see
        // the one of the round before.
        std::filesystem::remove(dir.File("palnote.ini"));
        if (c.ini) {
            WriteIni(c.right);
        }
        ProcessResult r = Run({"list", "--include-secret", f}, c.input);
        EXPECT_EQ(r.ExitCode, c.exit);
        EXPECT_EQ(r.Err, c.err);
        // A failed unlock prints no partial list.
        EXPECT_EQ(r.Out, c.exit == 0 ? unlocked : "");
    }
    // The settings file is only read.
    EXPECT_EQ(ReadBytes(dir.File("palnote.ini")), "[Position]\r\nTop= 100\r\nRight=\r\n");
}

// On a terminal the password is typed without echo and the terminal is restored.
TEST_F(CliTest, PasswordOnATerminalIsNotEchoed)
{
    const std::string f = Fixture("mixed.txt", Mixed);
    std::string plain = "s3cr3t-word";
    WriteIni(MakePasswordHash(plain));

    // A terminal as a shell gives it: echo and line editing on.
    TestSupport::PseudoTerminal::Options cooked;
    cooked.Raw = false;
    TestSupport::PseudoTerminal pty(cooked);
    ASSERT_TRUE(pty.Ok());
    const int master = pty.Master();
    const std::string slaveName = pty.SlavePath();
    // Standard output has a pipe of its own, so the listing can be checked apart from what appears
    // on the terminal.
    int outPipe[2];
    ASSERT_EQ(pipe(outPipe), 0);
    // The arguments are prepared before the fork, so this work is not left to the child, which
    // should do little more than system calls before it execs.
    const TestSupport::ExecArgs exec({PALNOTE_CLI_PATH, "list", "--include-secret", f});
    pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, so on Linux the terminal opened next becomes
        // the child's own, as in a login session.
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0 || chdir(dir.Path().c_str()) != 0) {
            // _exit ends the child at once, without flushing stream buffers copied from the test
            // process or running its exit handlers. 127 is the status shells use for a command
            // that could not be run.
            _exit(127);
        }
        dup2(slave, 0);
        dup2(slave, 2);
        dup2(outPipe[1], 1);
        close(slave);
        // The child keeps only the copy of the write end at descriptor 1; the originals are not
        // passed on to the program.
        close(outPipe[0]);
        close(outPipe[1]);
        exec.Exec();
    }
    ASSERT_GT(pid, 0);
    // While the parent held the write end, the read loop after the child's exit would wait for
    // ever instead of reaching the end of the pipe.
    close(outPipe[1]);

    // Both loops below share this one limit, so a hanging program costs 20 seconds at most before
    // it is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits up to 100 ms for one piece of data. The result is true when data came and also when
    // the wait brought nothing, so a caller can go on waiting; false means that the read met the
    // end or an error.
    auto readSome = [&](int fd, std::string& into) {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[512];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                into.append(buf, static_cast<std::size_t>(n));
                return true;
            }
            return false;
        }
        return true;
    };
    std::string screen;
    const std::string promptEnd = "パスワードを入力してください: ";
    // The prompt may arrive in several pieces, so the search is repeated on everything collected
    // so far.
    while (screen.find(promptEnd) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (!readSome(master, screen)) {
            break;
        }
    }
    ASSERT_NE(screen.find("シークレット機能を解除します"), std::string::npos) << screen;
    ASSERT_NE(screen.find(promptEnd), std::string::npos) << screen;
    termios during {};
    // Both ends of a pseudo-terminal share one set of line settings, so the master shows what the
    // program changed. The check runs as soon as the prompt is seen, so echo has to be off before
    // the prompt is printed.
    ASSERT_EQ(tcgetattr(master, &during), 0);
    EXPECT_EQ(during.c_lflag & ECHO, 0u);
    // Eleven characters and the line feed make 12 bytes; the line feed completes the line in a
    // terminal with line editing on.
    ASSERT_EQ(write(master, "s3cr3t-word\n", 12), 12);

    std::string out;
    int status = 0;
    bool exited = false;
    // Terminal and pipe are drained in turn while waiting, so the child cannot block on a full
    // buffer. WNOHANG keeps the wait from holding up the reading.
    while (std::chrono::steady_clock::now() < deadline) {
        readSome(master, screen);
        readSome(outPipe[0], out);
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
    }
    // A child that outlived the limit is killed and reaped, so that it does not remain after the
    // test and the read below can end.
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The child is gone, so the pipe ends.
    char buf[512];
    for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    termios after {};
    // The settings must be read before the master is closed, as they can no longer be asked for
    // afterwards.
    ASSERT_EQ(tcgetattr(master, &after), 0);
    pty.CloseMaster();
    close(outPipe[0]);

    // The results are judged only now, so a failed check leaves no child running and no descriptor
    // open.
    ASSERT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Part of the password is enough for the search, as any echo would show it.
    EXPECT_EQ(screen.find("s3cr3t"), std::string::npos) << screen;
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(out.find("あ\t仕事\t*\t口座番号\n"), std::string::npos) << out;
}

TEST_F(CliTest, ExportJsonEscapesAndDecodes)
{
    // 十 ends in the byte 0x5C, which must not turn into an escaped backslash.
    const std::string f = Fixture("j.txt",
                                  Header
                                      + MemoLine(" ", "あ", "仕\t事",
                                                 "十時\x1f"
                                                 "a\\b\x01")
                                      + MemoLine("*", "か", "秘", "x"));
    // Without --include-secret the か memo is left out altogether; it is not shown as a masked
    // entry.
    ProcessResult r = Run({"export", "--format", "json", f});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out,
              "[\n"
              "  {\"code\": \"あ\", \"name\": \"仕\\t事\", \"secret\": false, \"text\": \"十時\\na\\\\b\\u0001\"}\n"
              "]\n");

    // A plain stored password is enough here, since the hashed form has a test of its own. The
    // three runs also cover three spellings of the option: a separate value, = and -f.
    WriteIni("pw");
    r = Run({"export", "--format=json", "--include-secret", f}, "pw\n");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out,
              "[\n"
              "  {\"code\": \"あ\", \"name\": \"仕\\t事\", \"secret\": false, \"text\": \"十時\\na\\\\b\\u0001\"},\n"
              "  {\"code\": \"か\", \"name\": \"秘\", \"secret\": true, \"text\": \"x\"}\n"
              "]\n");

    // A file with a title line and no memos is valid and gives an empty array on one line, not
    // brackets on two.
    const std::string empty = Fixture("empty.txt", Header);
    r = Run({"export", "-f", "json", empty});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "[]\n");
}

TEST_F(CliTest, ExportTsvEscapesTabsAndLineBreaks)
{
    // The literal is split after \x1f because c is a hexadecimal digit: joined, \x1fc would be
    // read as a single escape. The other memo texts with a break before a hexadecimal digit are
    // split for the same reason.
    const std::string f = Fixture("t.txt",
                                  Header
                                      + MemoLine(" ", "あ", "仕\t事",
                                                 "一行目\x1f"
                                                 "c:\\tmp")
                                      + MemoLine(" ", "　", "", ""));
    ProcessResult r = Run({"export", "--format", "tsv", f});
    EXPECT_EQ(r.ExitCode, 0);
    // The blank code sorts first although it comes second in the file, and its empty name and text
    // still keep their columns. Backslashes are doubled so that c:\tmp cannot be read back as c:,
    // a tab and mp.
    EXPECT_EQ(r.Out,
              "code\tname\tsecret\ttext\n"
              "　\t\tfalse\t\n"
              "あ\t仕\\t事\tfalse\t一行目\\nc:\\\\tmp\n");
}

// A lead byte without its trail byte does not swallow the line break after it.
TEST_F(CliTest, ExportBreaksAtEveryStoredBreak)
{
    // The record is written out as raw bytes: 0x82 opens a double-byte character in Shift-JIS, but
    // 0x1F cannot be its second byte.
    const std::string f = Fixture("t.txt",
                                  Header + "\"D\",\" \",\"" + S("あ")
                                      + "\",\"n\",\"a\x82\x1f"
                                        "b\"\r\n");
    ProcessResult r = Run({"export", "--format", "tsv", f});
    EXPECT_EQ(r.ExitCode, 0);
    // The lone byte turns into U+FFFD, the bytes EF BF BD, and the break after it is still
    // exported as \n.
    EXPECT_EQ(r.Out, "code\tname\tsecret\ttext\nあ\tn\tfalse\ta\xEF\xBF\xBD\\nb\n");
}

TEST_F(CliTest, ExportMarkdownGroupsByCategory)
{
    // The lines start or are wrapped with marks that Markdown would act on: emphasis, a bullet, a
    // numbered item and an indent deep enough for a code block.
    const std::string f
        = Fixture("m.txt",
                  Header
                      + MemoLine(" ", "あ", "仕事",
                                 "*強調* #1\x1f- 項目\x1f\x1f"
                                 "2. 次")
                      + MemoLine("*", "あ", "別名", "秘密\x1f    字下げ") + MemoLine(" ", "か", "買[い]物", "a_b"));
    WriteIni("pw");
    ProcessResult r = Run({"export", "--format", "markdown", "--include-secret", f}, "pw\n");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    // A section belongs to a code and takes the name of its first memo: the second あ memo is
    // called 別名, but goes under 仕事 without a heading. A trailing backslash keeps each line break,
    // an empty line becomes &nbsp;, and so does each leading space, four of them here. Marks are
    // escaped so that they show as typed.
    EXPECT_EQ(r.Out,
              "# PALNOTE\n"
              "\n"
              "## 仕事 \\[あ\\]\n"
              "\n"
              "\\*強調\\* \\#1\\\n"
              "\\- 項目\\\n"
              "&nbsp;\\\n"
              "2\\. 次\n"
              "\n"
              "【シークレット】\\\n"
              "秘密\\\n"
              "&nbsp;&nbsp;&nbsp;&nbsp;字下げ\n"
              "\n"
              "## 買\\[い\\]物 \\[か\\]\n"
              "\n"
              "a\\_b\n");
}

TEST_F(CliTest, UsageErrorsExitWith2)
{
    const std::string f = Fixture("a.txt", Header + MemoLine(" ", "あ", "仕事", "x"));
    const std::string out = dir.File("out.txt");
    // The cases cover no command, an unknown one, missing files, a missing or empty option value,
    // a value given to a switch, and unknown options. --out is among them because shortened long
    // options are not accepted.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", f},
        {"merge", f},
        {"merge", "-o", out},
        {"merge", f, "-o"},
        {"merge", "--output=", f},
        {"merge", "--out", out, f},
        {"list"},
        {"list", "--bogus", f},
        {"list", "--include-secret=yes", f},
        {"list", "-x", f},
        {"export", f},
        {"export", "--format", "xml", f},
        {"export", "--format", "json"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) {
            shown += " " + a;
        }
        // The trace shows the arguments themselves, as the cases have no names.
        SCOPED_TRACE(shown);
        ProcessResult r = Run(args);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err.rfind("palnote-cli: ", 0), 0u) << r.Err;
        // The first line feed must also be the last byte, so the error is exactly one line.
        EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
        EXPECT_FALSE(FileExists(out));
    }
}

TEST_F(CliTest, OptionsAfterFilesAndDoubleDash)
{
    // The file name starts with a dash. The first run gives it relative to the working directory,
    // where it would pass for an option without the -- before it.
    const std::string f = Fixture("-dash.txt", Header + MemoLine(" ", "あ", "仕事", "x"));
    ProcessResult r = Run({"list", "--", "-dash.txt"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "あ\t仕事\t \tx\n");
    const std::string out = dir.File("o.txt");
    // Here the option follows the file and has its value attached. The full path in f starts with
    // no dash, so it needs no --.
    r = Run({"merge", f, "-o" + out});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(ReadBytes(out), ReadBytes(f));
}

TEST_F(CliTest, HelpDocumentsEveryCommand)
{
    ProcessResult r = Run({"--help"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    // Only key phrases are looked for, so the wording around them may change freely.
    for (const char* part : {"merge -o OUT FILE...", "list [--include-secret] FILE...",
                             "export --format json|tsv|markdown", "Exit status", "palnote.ini", "palnote-cli: "}) {
        EXPECT_NE(r.Out.find(part), std::string::npos) << part;
    }
    for (const char* cmd : {"merge", "list", "export"}) {
        ProcessResult c = Run({cmd, "--help"});
        EXPECT_EQ(c.ExitCode, 0) << cmd;
        // The indent and the space after the name tie the match to a usage line, not to a mention
        // of the word in running text.
        EXPECT_NE(c.Out.find(std::string("  ") + cmd + " "), std::string::npos) << cmd;
    }
}

// A command's help that points to "Encodings below" carries that section, the same as the general help's.
TEST_F(CliTest, CommandHelpCarriesTheEncodingsSectionItPointsTo)
{
    const std::string all = Run({"--help"}).Out;
    // The search includes the line feed before the title, so only a line of exactly this text
    // counts and not the words "Encodings below".
    const size_t begin = all.find("\nEncodings:\n");
    const size_t end = all.find("\n\n", begin + 1);
    ASSERT_NE(begin, std::string::npos);
    // Starts after that first line feed and keeps the one that ends the last line: with begin 100
    // and end 180 it takes 80 characters, 101 to 180. Without a blank line after the section it
    // would run to the end of the help.
    const std::string section = all.substr(begin + 1, end - begin);
    const std::set<std::string> reading = {"merge", "list", "export", "import"}; // the commands that read memo files
    for (const char* cmd : {"merge", "list", "export", "import", "receive", "send", "organizer", "ports"}) {
        const ProcessResult r = Run({cmd, "--help"});
        EXPECT_EQ(r.ExitCode, 0) << cmd;
        const bool points = r.Out.find("(see Encodings below)") != std::string::npos;
        // Checked in both directions: a command that reads memo files must point to the section,
        // and another must not.
        EXPECT_EQ(points, reading.count(cmd) == 1) << cmd;
        EXPECT_EQ(r.Out.find(section) != std::string::npos, points) << cmd;
    }
}

// True when a line of text, after its indent, begins with the option ("--x" or "-x, --x").
bool Describes(const std::string& text, const std::string& option)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(' ');
        // Blank lines and lines without an indent are skipped, so a usage line at the left margin
        // does not count as a description.
        if (first == std::string::npos || first == 0) {
            continue;
        }
        const std::string rest = line.substr(first);
        // The space after the option keeps --output from matching a longer name that starts with
        // it. For "-o, --output OUT" the characters at 2 and 3 are the comma and space, and the
        // nine from 4 on equal "--output ". The size check comes first because compare throws when
        // its position lies past the end.
        if (rest.rfind(option + " ", 0) == 0
            || (rest.size() > 4 && rest[0] == '-' && rest.compare(2, 2, ", ") == 0
                && rest.compare(4, option.size() + 1, option + " ") == 0)) {
            return true;
        }
    }
    return false;
}

// As a shell user reads it: every option a command takes is described on a line
// of its own, in the command's help and in the general one.
TEST_F(CliTest, HelpDescribesEveryOptionOfEveryCommand)
{
    // The table is kept by hand, so an option is checked only once it is entered here.
    const struct
    {
        const char* Command;
        std::vector<std::string> Options;
    } commands[] = {
        {"merge", {"--output", "--encoding"}},
        {"list", {"--include-secret", "--encoding"}},
        {"export", {"--format", "--include-secret", "--encoding"}},
        {"import", {"--kind", "--code", "--name", "--into", "--output", "--encoding"}},
        {"receive", {"--device", "--speed", "--flow", "--output", "--append", "--timeout"}},
        {"send", {"--device", "--speed", "--flow", "--category", "--include-secret", "--timeout"}},
        {"organizer", {"--device", "--speed", "--flow", "--timeout"}},
        {"ports", {"--json"}},
    };
    const ProcessResult all = Run({"--help"});
    ASSERT_EQ(all.ExitCode, 0);
    for (const auto& c : commands) {
        const ProcessResult r = Run({c.Command, "--help"});
        ASSERT_EQ(r.ExitCode, 0) << c.Command;
        for (const std::string& o : c.Options) {
            EXPECT_TRUE(Describes(r.Out, o)) << c.Command << " " << o;
            // The general help is one text for all commands, so an option shared by several passes
            // here once any line of it describes the option.
            EXPECT_TRUE(Describes(all.Out, o)) << "--help: " << c.Command << " " << o;
        }
    }
}

// A device that cannot be opened ends with 2; the general help's list of statuses says so.
TEST_F(CliTest, UnopenableDeviceExitsWith2AsTheHelpSays)
{
    // The path lies in the fresh temporary directory, where nothing has made such a file. The
    // timeout keeps the run short should it get past opening the device.
    const ProcessResult r = Run({"receive", "--device", dir.File("nope"), "-o", "out.txt", "--timeout", "5"});
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    const ProcessResult help = Run({"--help"});
    const auto statuses = help.Out.find("Exit status:");
    ASSERT_NE(statuses, std::string::npos);
    // The search starts at the list of statuses, so similar text earlier in the help is not taken
    // for an entry.
    const auto two = help.Out.find("\n  2  ", statuses);
    const auto three = help.Out.find("\n  3  ", statuses);
    ASSERT_NE(two, std::string::npos);
    ASSERT_NE(three, std::string::npos);
    // The text between the entries for 2 and 3 is the whole description of status 2, even when it
    // spans several lines.
    EXPECT_NE(help.Out.substr(two, three - two).find("device"), std::string::npos);
}

TEST_F(CliTest, UnwritableOutputExitsWith2AndLeavesNothingBehind)
{
    const std::string f = Fixture("a.txt", Header + MemoLine(" ", "あ", "仕事", "x"));

    // No such directory.
    ProcessResult r = Run({"merge", "-o", dir.File("nodir/out.txt"), f});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err.rfind("palnote-cli: ", 0), 0u);
    EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
    EXPECT_NE(r.Err.find("nodir/out.txt"), std::string::npos) << r.Err;
    // A missing folder is not created on the way to the error.
    EXPECT_FALSE(FileExists(dir.File("nodir")));

    // OUT names a directory: it stays, and no temporary file is left beside it.
    std::filesystem::create_directory(dir.File("outdir"));
    r = Run({"merge", "-o", dir.File("outdir"), f});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("outdir")));
    // Besides the input only the directory named as OUT is left, so neither a temporary file nor a
    // kept version was made.
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string> {"a.txt", "outdir"}));
}

TEST_F(CliTest, BrokenStandardOutputIsAnOutputError)
{
    // On Linux every write to /dev/full fails with ENOSPC, which stands in for a full disk.
    if (!FileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const std::string f = Fixture("a.txt", Header + MemoLine(" ", "あ", "仕事", "x"));
    // Help and version texts are held to the same rule as a listing: output that could not be
    // written must not end with status 0.
    for (const std::vector<std::string>& args :
         {std::vector<std::string> {"list", f}, {"--help"}, {"--version"}, {"list", "--help"}, {"receive", "--help"}}) {
        // Through a shell, so that standard output is /dev/full.
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", PALNOTE_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult r = TestSupport::RunProcess(argv);
        EXPECT_EQ(r.ExitCode, 2) << args[0];
        EXPECT_EQ(r.Err, "palnote-cli: cannot write the output: " + std::string(std::strerror(ENOSPC)) + "\n")
            << args[0];
    }
}

// OUT is written only from inputs that all loaded: a typo in a name must not
// replace OUT with the other files' memos (or an empty memo file).
TEST_F(CliTest, MergeLeavesOutAsItWasUnlessEveryInputLoads)
{
    std::string big = Header;
    for (int i = 0; i < MaxMemos + 1; ++i) {
        big += MemoLine(" ", "あ", "多い", std::to_string(i).c_str());
    }
    const std::string good = Fixture("good.txt", Header + MemoLine(" ", "あ", "仕事", "読める"));
    const std::string missing = dir.File("typo.txt");
    struct Case
    {
        const char* what;
        std::string bytes; // empty: the file does not exist
        bool withGood; // the good file comes first
        std::string message;
    };
    // Inputs that are damaged are written under the misspelt name too, which is why the message
    // for the short record names that path. The case with too many memos stands alone, as it fails
    // without the good file's help.
    const Case cases[] = {
        {"the only input misspelt", "", false, "指定されたファイル名は誤りです " + missing},
        {"one input of two missing", "", true, "指定されたファイル名は誤りです " + missing},
        {"not memo data", S("\"i\"\r\n\"T\",\"分類名\"\r\n") + MemoLine(" ", "か", "x", "y"), true,
         "メモ・データーではありません"},
        {"bad tag", Header + MemoLine(" ", "か", "x", "y") + "\"X\",\" \",\"a\",\"b\",\"c\"\r\n", true,
         "データーが異常です"},
        {"record cut short", Header + "\"D\",\" \",\"" + S("か") + "\"\r\n", true,
         "指定されたファイル名は誤りです " + missing},
        {"too many memos", big, false, "データーが大きすぎて読み込めません"},
    };
    const std::string out = dir.File("out.txt");
    const std::string old = Header + MemoLine(" ", "か", "買い物", "前から") + MemoLine(" ", "さ", "趣味", "釣り");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // OUT gets its old content again in every round, so one failing case does not disturb the
        // next.
        WriteBytes(out, old);
        if (!c.bytes.empty()) {
            WriteBytes(missing, c.bytes);
        }
        std::vector<std::string> args {"merge", "-o", out};
        if (c.withGood) {
            args.push_back(good);
        }
        args.push_back(missing);
        ProcessResult r = Run(args);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(r.Err, "palnote-cli: " + c.message + "\n");
        EXPECT_EQ(ReadBytes(out), old);
        // The set is exact, so a kept version out.txt~ would be noticed as well: nothing is put
        // aside for a save that does not take place.
        std::set<std::string> left {"good.txt", "out.txt"}; // no temporary file either
        if (!c.bytes.empty()) {
            left.insert("typo.txt");
        }
        EXPECT_EQ(Entries(dir.Path()), left);
        std::filesystem::remove(missing);
    }
}

// A TAB, CR or LF of a field would start a column or a line of its own.
TEST_F(CliTest, ListShowsTabsLineBreaksAndBackslashesOfFieldsEscaped)
{
    // Only 0x1F ends a line of a memo. The CR and LF bytes in the か memo are part of its first
    // line and must appear there, while the text after 0x1F is not listed.
    const std::string f = Fixture("t.txt",
                                  Header + MemoLine(" ", "あ", "仕\t事", "列\tの\\区切り")
                                      + MemoLine(" ", "か", "改\r行", "一\r\n二\n三\x1f次の行")
                                      + MemoLine(" ", "さ", "c:\\tmp\\", "ソ表\\n は二文字"));
    ProcessResult r = Run({"list", f});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // In Shift-JIS both ソ and 表 end in the byte 0x5C, which must not be doubled, but the real
    // backslash after them must. Doubling it keeps a typed \n apart from an escaped line feed.
    EXPECT_EQ(r.Out,
              "あ\t仕\\t事\t \t列\\tの\\\\区切り\n"
              "か\t改\\r行\t \t一\\r\\n二\\n三\n"
              "さ\tc:\\\\tmp\\\\\t \tソ表\\\\n は二文字\n");
}

} // namespace

// Whichever of SIGINT, SIGTERM, SIGHUP and SIGQUIT ends a merge while it writes OUT,
// OUT keeps its old bytes and no partial temporary file is left beside it.
TEST_F(CliTest, MergeEndedByASignalLeavesNoTemporaryFile)
{
    // Big enough that the signal, sent as the output is about to be written, lands while it is.
    std::string big = Header;
    // With MaxMemos at the 300 that an earlier test names, this makes an input of about 30 million
    // bytes.
    const std::string text(100000, 'x');
    for (int i = 0; i < MaxMemos; ++i) {
        big += MemoLine(" ", "あ", "仕事", text.c_str());
    }
    // The input has a directory of its own, so that the one of OUT holds nothing but OUT and what
    // the save puts beside it.
    TempDir inputs;
    const std::string in = inputs.File("in.txt");
    WriteBytes(in, big);
    const std::string out = dir.File("out.txt");
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        WriteBytes(out, "old");
        // The watch is set up before the fork, so no event of the child can be missed. A new one
        // for each signal leaves no events over from the round before.
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // A named temporary file shows (IN_CREATE); an unnamed one does not, so the signal
        // also goes once the input is read, just before the output is written.
        ASSERT_GE(inotify_add_watch(watch, dir.Path().c_str(), IN_CREATE), 0);
        // This event comes when a file that was opened only for reading is closed, which here
        // means that in.txt has been read.
        ASSERT_GE(inotify_add_watch(watch, inputs.Path().c_str(), IN_CLOSE_NOWRITE), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            // An all-zero limit turns core files off. SIGQUIT dumps core by default, and the file
            // could otherwise be written to the directory the tests run in.
            struct rlimit none
            {
            };
            setrlimit(RLIMIT_CORE, &none);
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, 1);
            dup2(devNull, 2);
            // Without a kept version the first file made is the temporary one of out.
            execl(PALNOTE_CLI_PATH, PALNOTE_CLI_PATH, "merge", "--no-backup", "-o", out.c_str(), in.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when exec failed; the child must not go on as a second copy of the test
            // program.
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        bool sent = false;
        pollfd p {watch, POLLIN, 0};
        // Ends once the signal is sent, or when 30 seconds pass without any event, in which case
        // the test fails below.
        while (!sent && poll(&p, 1, 30000) > 0) {
            // The buffer is aligned because the events are read in place through a cast pointer.
            // One read can deliver several of them.
            alignas(inotify_event) char buf[4096];
            const ssize_t n = read(watch, buf, sizeof buf);
            // Each event is a fixed part followed by len bytes of name with padding, so both make
            // up the step to the next. A failed read gives -1 and skips the loop.
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                const std::string name = e->len > 0 ? e->name : "";
                // A temporary file beside OUT is recognized by the prefix .out.txt. in its name;
                // whichever event comes first sends the signal, and only once.
                if (!sent && (name == "in.txt" || name.rfind(".out.txt.", 0) == 0)) {
                    kill(pid, sig);
                    sent = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        close(watch);
        // Without a signal sent, the child might still be running, and the wait below would not
        // return.
        if (!sent) {
            kill(pid, SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(sent) << "no temporary file appeared";
        // The program has to die of the signal itself and not exit with a code of its own, so that
        // a calling shell can tell it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(ReadBytes(out), "old");
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string> {"out.txt"}) << "a temporary file was left";
        // So that each signal is judged on its own.
        for (const std::string& name : Entries(dir.Path())) {
            std::filesystem::remove(dir.File(name));
        }
    }
}

// An OUT whose name is as long as a folder allows (in bytes, also of multi-byte
// characters) is made and then replaced again: the temporary name is cut to fit. OUT~
// cannot be made there, which is told without changing the exit status.
TEST_F(CliTest, MergeWritesAnOutputWithTheLongestName)
{
    const std::string in = Fixture("in.txt", Mixed);
    ASSERT_EQ(Run({"merge", "-o", dir.File("short.txt"), in}).ExitCode, 0);
    // The same merge under a short name gives the bytes to compare with.
    const std::string expected = ReadBytes(dir.File("short.txt"));
    std::string kana;
    // The kana takes 3 bytes in UTF-8. With the Linux NAME_MAX of 255 the loop stops at 85
    // characters, exactly 255 bytes.
    while (kana.size() + 3 <= NAME_MAX) {
        kana += "メ";
    }
    for (const std::string& name : {std::string(NAME_MAX, 'o'), kana}) {
        SCOPED_TRACE(name.size());
        const std::string out = dir.File(name);
        // In the first round OUT does not exist and there is no old version to keep. In the second
        // there is one, but OUT~ would be a byte longer than a name may be, hence the message with
        // ENAMETOOLONG.
        for (const char* what : {"made", "replaced"}) {
            const ProcessResult r = Run({"merge", "-o", out, in});
            EXPECT_EQ(r.ExitCode, 0) << what << ": " << r.Err;
            EXPECT_EQ(r.Err,
                      std::string(what) == "made" ? std::string()
                                                  : "palnote-cli: 前の版を残さずに保存しました " + out + "~ "
                              + std::strerror(ENAMETOOLONG) + "\n");
            EXPECT_TRUE(ReadBytes(out) == expected) << what;
        }
        // The exact set shows that no shortened temporary name was left behind.
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string> {"in.txt", "short.txt", name}));
        std::filesystem::remove(out);
    }
}

// An OUT that replacing would cut off from what it shares (a second name, a folder the
// user may not write) is written in place: every name shows the merged memos. The old
// bytes are on disk first, beside it or in OUT~; in a folder that takes no new file only
// the user's own OUT~ can hold them, and without it OUT is not written.
TEST_F(CliTest, MergeWritesInPlaceWhereReplacingWouldLoseSomething)
{
    TempDir inputs;
    // No private folder can be made either, whatever HOME is: the refusal is the point.
    const TestSupport::ScopedEnv noCache("XDG_CACHE_HOME", inputs.File("gone/cache"));
    ::chmod(inputs.Path().c_str(), 0755);
    // The directory and the file are opened to all readers, because two of the cases run the merge
    // as another user.
    const std::string in = inputs.File("in.txt");
    WriteBytes(in, Mixed);
    ::chmod(in.c_str(), 0644);
    ASSERT_EQ(Run({"merge", "-o", inputs.File("expected.txt"), in}).ExitCode, 0);
    const std::string expected = ReadBytes(inputs.File("expected.txt"));
    enum Place
    {
        Linked,
        UnwritableFolderWithKeptVersion,
        UnwritableFolder
    };
    for (const Place place : {Linked, UnwritableFolderWithKeptVersion, UnwritableFolder}) {
        SCOPED_TRACE(place);
        TempDir shared;
        const std::string out = shared.File("out.txt");
        WriteBytes(out, "old");
        ::chmod(out.c_str(), 0666);
        // A hard link gives the file a second name. Renaming a new file over out.txt would leave
        // link.txt with the old bytes.
        if (place == Linked) {
            ASSERT_EQ(::link(out.c_str(), shared.File("link.txt").c_str()), 0);
        }
        // The kept version must belong to the user who runs the merge to be usable in a folder
        // closed to new files. Giving a file away needs root, so the test is skipped without it.
        if (place == UnwritableFolderWithKeptVersion) {
            WriteBytes(out + "~", "older");
            if (::chown((out + "~").c_str(), 65534, 65534) != 0) {
                GTEST_SKIP() << "cannot give the kept version to the user who runs the merge";
            }
        }
        ::chmod(shared.Path().c_str(), place == Linked ? 0700 : 0555);
        // The linked case runs with --no-backup, so no OUT~ joins the two names. The other two run
        // without privileges, since root would not be stopped by the folder's mode.
        const ProcessResult r = place == Linked
            ? Run({"merge", "--no-backup", "-o", out, in})
            : TestSupport::RunUnprivilegedProcess({PALNOTE_CLI_PATH, "merge", "-o", out, in}, "", inputs.Path());
        ::chmod(shared.Path().c_str(), 0700);
        // The skip comes after the folder's mode is set back, so that the directory can be emptied
        // and removed in that case too.
        if (!r.SkipReason.empty()) {
            GTEST_SKIP() << r.SkipReason;
        }
        // With neither a folder for new files nor a kept version of its own to write to, the old
        // bytes have no place to go; OUT is left untouched and stays the only file.
        if (place == UnwritableFolder) {
            EXPECT_EQ(r.ExitCode, 2);
            EXPECT_EQ(r.Err,
                      "palnote-cli: ファイルを保存できませんでした " + out + " " + Platform::NoCopyFolderReason + "\n");
            EXPECT_EQ(ReadBytes(out), "old");
            EXPECT_EQ(Entries(shared.Path()).size(), 1u) << "a file was left";
            continue;
        }
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(ReadBytes(out) == expected);
        if (place == Linked) {
            EXPECT_TRUE(ReadBytes(shared.File("link.txt")) == expected);
        } else {
            // The content "older" has given way to the bytes OUT had before this merge.
            EXPECT_EQ(ReadBytes(out + "~"), "old");
        }
        // Two files are right in both remaining cases: OUT with its link, or OUT with its kept
        // version.
        EXPECT_EQ(Entries(shared.Path()).size(), 2u) << "a temporary file was left";
    }
}

// A file the user may write in a folder the user may not is saved in place, its old
// bytes copied first to the user's private folder; nothing is left there or beside it.
TEST_F(CliTest, MergeSavesAFileOfAFolderTheUserMayNotWrite)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file and the cache folder to the user who runs the merge";
    }
    TempDir inputs;
    ::chmod(inputs.Path().c_str(), 0755);
    const std::string in = inputs.File("in.txt");
    WriteBytes(in, Mixed);
    ::chmod(in.c_str(), 0644);
    ASSERT_EQ(Run({"merge", "-o", inputs.File("expected.txt"), in}).ExitCode, 0);
    const std::string expected = ReadBytes(inputs.File("expected.txt"));
    TempDir folder;
    // Takes the place of the user's cache folder, so it is handed to that user; the copy of the
    // old bytes goes below it.
    TempDir cache;
    ASSERT_EQ(::chown(cache.Path().c_str(), 65534, 65534), 0);
    const std::string out = folder.File("memo.txt");
    WriteBytes(out, "old");
    ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    // The file is the user's own and writable, while its folder, opened to 0755 next, still
    // belongs to the user running the tests. The merge may change the file but create nothing
    // beside it.
    ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
    ::chmod(folder.Path().c_str(), 0755);
    // env sets the cache folder for the program alone and leaves the environment of the test
    // process as it is. With --no-backup the old bytes are still copied for the time of the write;
    // only the lasting OUT~ is left out.
    const ProcessResult r = TestSupport::RunUnprivilegedProcess(
        {"/usr/bin/env", "XDG_CACHE_HOME=" + cache.Path(), PALNOTE_CLI_PATH, "merge", "--no-backup", "-o", out, in}, "",
        inputs.Path());
    ::chmod(folder.Path().c_str(), 0700);
    if (!r.SkipReason.empty()) {
        GTEST_SKIP() << r.SkipReason;
    }
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_TRUE(ReadBytes(out) == expected);
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string> {"memo.txt"});
    // Entries throws for a missing directory, so this also shows that the folder palnote was made;
    // only the copy in it is gone.
    EXPECT_TRUE(Entries(cache.File("palnote")).empty());
}

// An OUT another user planted in a shared sticky folder is not handed the memos: the
// merge is refused with the reason, and the planted file stays empty and theirs.
TEST_F(CliTest, MergeRefusesAnOutPlantedInASharedStickyFolder)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant a file of another user";
    }
    TempDir shared;
    // Writable for all with the sticky bit, the mode usual for /tmp: anyone may create files, but
    // only the owners may remove or rename theirs.
    ASSERT_EQ(::chmod(shared.Path().c_str(), 01777), 0);
    const std::string out = shared.File("new.txt");
    WriteBytes(out, "");
    ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    // The mode lets everyone write, so a plain write to the file would succeed.
    ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
    const std::string in = dir.File("mine.txt");
    WriteBytes(in, Mixed);
    // The merge runs as root here, which file permissions do not hold back; the refusal has to
    // come from the program's own check of who owns OUT.
    const ProcessResult r = Run({"merge", "-o", out, in});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err,
              "palnote-cli: ファイルを保存できませんでした " + out + " " + Platform::OthersSharedFileReason + "\n");
    EXPECT_EQ(ReadBytes(out), "");
    EXPECT_EQ(Entries(shared.Path()), std::set<std::string> {"new.txt"});
}

// A file size limit that OUT would pass ends nothing: the save fails as on a full disk,
// OUT keeps its old bytes and no temporary file is left.
TEST_F(CliTest, MergePastTheFileSizeLimitIsAFailedSave)
{
    std::string big = Header;
    const std::string text(100000, 'x');
    // Three texts of 100000 bytes make over 300000 bytes, past the limit of 200 * 512 = 102400 set
    // below.
    for (int i = 0; i < 3; ++i) {
        big += MemoLine(" ", "あ", "仕事", text.c_str());
    }
    TempDir inputs;
    const std::string in = inputs.File("in.txt");
    WriteBytes(in, big);
    const std::string out = dir.File("out.txt");
    WriteBytes(out, "old");
    // 200 blocks of 512 bytes: in.txt can be read, but not written again.
    const ProcessResult r = TestSupport::RunProcess(
        {"/bin/sh", "-c", "ulimit -f 200; exec \"$0\" \"$@\"", PALNOTE_CLI_PATH, "merge", "-o", out, in}, "",
        inputs.Path());
    EXPECT_EQ(r.ExitCode, 2);
    // Writing past the limit also raises SIGXFSZ, which by default ends a process. An error text
    // with EFBIG can appear only if the signal does not do so.
    EXPECT_EQ(r.Err, "palnote-cli: ファイルを保存できませんでした " + out + " " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(ReadBytes(out), "old");
    // The old version is put aside before the new one is written, so it exists although the save
    // failed. Its three bytes are well within the limit.
    EXPECT_EQ(ReadBytes(out + "~"), "old");
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string> {"out.txt", "out.txt~"}));
}

// palnote-cli ports prints the devices the port list holds: a tab-separated line
// each, or one JSON array.
TEST_F(CliTest, PortsListsTheSerialDevicesPresent)
{
    // The test asks for the list in its own process and expects the program to find the same, so
    // it fits whatever the machine has. Without any ports the expected text is empty and the JSON
    // array has no entries.
    const std::vector<SerialPortEntry> ports = ListSerialPorts();
    std::string lines;
    for (const SerialPortEntry& p : ports) {
        lines += (QStringList {p.Device, p.SystemPath, p.Manufacturer, p.Description, p.SerialNumber}.join('\t') + '\n')
                     .toStdString();
    }
    const ProcessResult r = Run({"ports"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, lines);
    EXPECT_EQ(r.Err, "");

    const ProcessResult j = Run({"ports", "--json"});
    EXPECT_EQ(j.ExitCode, 0) << j.Err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(j.Out));
    ASSERT_TRUE(doc.isArray()) << j.Out;
    const QJsonArray list = doc.array();
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(list.size(), static_cast<qsizetype>(ports.size()));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const QJsonObject o = list[static_cast<qsizetype>(i)].toObject();
        // Exactly these five keys are allowed, so a new field in the output has to be added here
        // too.
        EXPECT_EQ(o.size(), 5);
        EXPECT_EQ(o["device"].toString(), ports[i].Device);
        EXPECT_EQ(o["system_path"].toString(), ports[i].SystemPath);
        EXPECT_EQ(o["manufacturer"].toString(), ports[i].Manufacturer);
        EXPECT_EQ(o["description"].toString(), ports[i].Description);
        EXPECT_EQ(o["serial_number"].toString(), ports[i].SerialNumber);
    }

    // The command takes no operands, and an extra one is a usage error.
    EXPECT_EQ(Run({"ports", "extra"}).ExitCode, 2);
}

TEST_F(CliTest, MemoFilesInUtf8AreReadAsTheShiftJisFile)
{
    const std::string sjis = ReadBytes(SamplePath());
    const std::string utf8 = Sjis::ToUtf8(sjis);
    const std::string plain = dir.File("u8.txt"), bom = dir.File("u8bom.txt"), out = dir.File("out.txt");
    WriteBytes(plain, utf8);
    WriteBytes(bom, "\xEF\xBB\xBF" + utf8);
    // The encoding is recognized without an option, both with the byte order mark EF BB BF and
    // without it.
    for (const std::string& in : {plain, bom}) {
        ProcessResult r = Run({"merge", "-o", out, in});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(ReadBytes(out), sjis) << "merge always writes Shift-JIS";
        ProcessResult l = Run({"list", in});
        // The listing and the export are compared with those of the Shift-JIS sample, so this test
        // need not change when the sample does.
        EXPECT_EQ(l.Out, Run({"list", SamplePath()}).Out);
        ProcessResult e = Run({"export", "--format", "json", in});
        EXPECT_EQ(e.Out, Run({"export", "--format", "json", SamplePath()}).Out);
    }
    // Read as Shift-JIS, the UTF-8 title line holds no "分類コード".
    ProcessResult r = Run({"list", "--encoding", "sjis", plain});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "palnote-cli: メモ・データーではありません\n");
}

TEST_F(CliTest, MemoFileCharactersWithoutAShiftJisFormAreToldOnce)
{
    const std::string a = dir.File("a.txt"), b = dir.File("b.txt"), out = dir.File("out.txt");
    const std::string head = Sjis::ToUtf8(Header);
    WriteBytes(a, head + "\"D\",\" \",\"あ\",\"絵\",\"😀\"\r\n");
    WriteBytes(b, head + "\"D\",\" \",\"あ\",\"絵\",\"😀♔\"\r\n");
    ProcessResult r = Run({"merge", "-o", out, a, b});
    EXPECT_EQ(r.ExitCode, 1);
    // The 😀 occurs in both inputs but is named once, and the message covers the whole run in the
    // order the characters were met.
    EXPECT_EQ(r.Err, "palnote-cli: シフトJISにない文字を「〓」に置き換えました 😀 ♔\n");
    // Status 1 does not mean that OUT is missing here: unlike a file that failed to load, replaced
    // characters still let the merge write. Each character gets a 〓 of its own, so the second memo
    // has two.
    EXPECT_EQ(ReadBytes(out), Header + MemoLine(" ", "あ", "絵", "〓") + MemoLine(" ", "あ", "絵", "〓〓"));
}

// One kept version of OUT, as the window's save keeps it, unless palnote.ini
// or --no-backup says none.
TEST_F(CliTest, MergeKeepsTheOldOutputAsTheKeptVersion)
{
    const std::string in = Fixture("in.txt", Header + MemoLine(" ", "あ", "仕事", "new"));
    const std::string out = dir.File("out.txt");
    // The old content is no memo file at all, which shows that the kept version is a plain copy of
    // the bytes and that OUT is not parsed.
    WriteBytes(out, "old bytes\r\n");
    ProcessResult r = Run({"merge", "-o", out, in});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadBytes(out + "~"), "old bytes\r\n");
    EXPECT_EQ(ReadBytes(out), ReadBytes(in));

    // The kept version of the first round has to go, or its absence after the next merge could not
    // be tested.
    std::filesystem::remove(out + "~");
    WriteBytes(out, "old bytes\r\n");
    r = Run({"merge", "--no-backup", "-o", out, in});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_FALSE(FileExists(out + "~"));
    EXPECT_EQ(ReadBytes(out), ReadBytes(in));

    // This time no option is given, so the setting alone must turn the kept version off. The file
    // is found because it lies in the working directory.
    WriteBytes(dir.File("palnote.ini"), "[Option]\r\nBackup=0\r\n");
    WriteBytes(out, "old bytes\r\n");
    r = Run({"merge", "-o", out, in});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_FALSE(FileExists(out + "~"));
    EXPECT_EQ(ReadBytes(out), ReadBytes(in));
    EXPECT_TRUE(r.Err.empty()) << r.Err;
}

// export --format json, then import --kind json, gives the memo file back.
TEST_F(CliTest, ImportJsonOfAnExportGivesTheMemoFileBack)
{
    // In display order: the blank code first, then the digits, then あ..ん.
    const std::string memos
        = Fixture("memos.txt",
                  Header + MemoLine(" ", "　", "未分類", "a") + MemoLine(" ", "９", "", "")
                      + MemoLine(" ", "あ", "仕事", "一\x1f二")
                      + TestSupport::MemoFields(" ", S("か"), S("改行"), "x\r\ny\x1f" + S("〜")) + "\r\n");
    // The last memo holds a real CR LF as well as the stored break 0x1F, so the two must remain
    // distinct in JSON for the bytes to come back equal.
    const ProcessResult exported = Run({"export", "--format", "json", memos});
    ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
    const std::string json = Fixture("memos.json", exported.Out);
    const std::string out = dir.File("back.txt");
    const ProcessResult r = Run({"import", "--kind", "json", "-o", out, json});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadBytes(out), ReadBytes(memos));

    // --into puts a memo file's memos first, as merging the file twice does.
    const ProcessResult into = Run({"import", "--kind", "json", "--into", memos, "-o", out, json});
    ASSERT_EQ(into.ExitCode, 0) << into.Err;
    // The JSON holds the same memos as memos.txt, so importing it into that file must equal
    // merging the file with itself.
    ASSERT_EQ(Run({"merge", "-o", dir.File("twice.txt"), memos, memos}).ExitCode, 0);
    EXPECT_EQ(ReadBytes(out), ReadBytes(dir.File("twice.txt")));
}

TEST_F(CliTest, ImportJsonRefusesAMalformedInputWithItsPlaceAndImportsTheOthers)
{
    const std::string good = Fixture("good.json", R"([{"code": "あ", "name": "n", "text": "ok"}])");
    const std::string bad = Fixture("bad.json", "[\n  {\"code\": \"あ\",}\n]");
    const std::string out = dir.File("out.txt");
    // The broken file comes first, and the good one after it is still imported and saved. This
    // differs from merge, which writes nothing when an input fails; the status is 1 in both.
    const ProcessResult r = Run({"import", "--kind", "json", "-o", out, bad, good});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "palnote-cli: JSON の形式が正しくありません（2 行 16 文字目） " + bad + "\n");
    EXPECT_EQ(ReadBytes(out), Header + MemoLine(" ", "あ", "n", "ok"));

    // JSON entries carry their own code and name, so giving one for all of them is refused as a
    // usage error.
    const ProcessResult usage = Run({"import", "--kind", "json", "--code", "あ", "-o", out, good});
    EXPECT_EQ(usage.ExitCode, 2);
    EXPECT_NE(usage.Err.find("--code and --name do not apply to --kind json"), std::string::npos) << usage.Err;
}

// The bundled sample, secret memo included, through export --include-secret and
// import --kind json comes back byte for byte.
TEST_F(CliTest, ImportJsonOfTheSampleExportedWithItsSecretsGivesTheSampleBack)
{
    std::string plain = "open sesame";
    const std::string hashed = MakePasswordHash(plain);
    // An empty hash would count as no password set, and the export would then fail for a reason
    // unrelated to this test.
    ASSERT_FALSE(hashed.empty());
    WriteIni(hashed);
    const ProcessResult exported
        = Run({"export", "--format", "json", "--include-secret", SamplePath()}, "open sesame\n");
    ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
    // Makes sure the export really holds a secret memo, so the comparison below covers the secret
    // flag as well as the text.
    ASSERT_NE(exported.Out.find("\"secret\": true"), std::string::npos);
    const std::string json = Fixture("sample.json", exported.Out);
    const std::string out = dir.File("back.txt");
    const ProcessResult r = Run({"import", "--kind", "json", "-o", out, json});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadBytes(out), ReadBytes(SamplePath()));
}
