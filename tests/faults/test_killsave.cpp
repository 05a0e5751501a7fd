// kill -9 at random moments of a save: the memo file and palnote.ini are always
// the complete old or the complete new content, byte for byte.

#include "tests/faults/faults_support.h"

#include "formats/memofile.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/uihooks.h"
#include "tests/support/messagebox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

using TestSupport::ReadBytes;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

using Clock = std::chrono::steady_clock;

struct KillCount
{
    int Killed = 0;
    int Finished = 0;
    int SawOld = 0;
    int SawNew = 0;
};

// Runs work in a forked child, kills it after delayUs; true when the kill came first.
template<typename Work> bool ForkAndKill(Work work, long delayUs, bool& childFailed)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(work() ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    childFailed = WIFEXITED(status) && WEXITSTATUS(status) != 0;
    return WIFSIGNALED(status);
}

// Time of one run of work in this process.
template<typename Work> long TimeUs(Work work)
{
    const auto start = Clock::now();
    EXPECT_TRUE(work());
    return std::max<long>(200, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// Time of one run of work in a forked child (for work that replaces the process).
template<typename Work> long ChildTimeUs(Work work)
{
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return std::max<long>(200, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// Repeats: restore the old file, start work, kill it at a random moment, check the file.
// The range of moments follows the outcomes, so kills keep landing while work runs
// however slow starting a process is here.
template<typename Work>
KillCount KillRepeatedly(const std::string& path, const std::string& oldBytes, const std::string& newBytes,
                         const std::string& dir, Work work, long fullUs, int wantKills)
{
    KillCount n;
    std::mt19937 rng(20240601);
    double range = static_cast<double>(fullUs) * 1.3;
    for (int attempt = 0; attempt < wantKills * 10 && n.Killed < wantKills; ++attempt) {
        WriteBytes(path, oldBytes);
        bool childFailed = false;
        std::uniform_int_distribution<long> delay(0, static_cast<long>(range));
        if (ForkAndKill(work, delay(rng), childFailed)) {
            ++n.Killed;
            range *= 1.02;
        } else {
            ++n.Finished;
            range *= 0.95;
            EXPECT_FALSE(childFailed) << "attempt " << attempt;
        }
        const std::string now = ReadBytes(path);
        if (now == oldBytes) {
            ++n.SawOld;
        } else if (now == newBytes) {
            ++n.SawNew;
        } else {
            ADD_FAILURE() << "attempt " << attempt << ": file is neither old nor new (" << now.size() << " bytes)";
            break;
        }
        // A killed writer may leave its unfinished temporary file; it never takes the real name.
        for (const std::string& name : Faults::DirEntries(dir)) {
            if (dir + "/" + name != path) {
                ::unlink((dir + "/" + name).c_str());
            }
        }
    }
    return n;
}

void Report(const KillCount& n)
{
    ::testing::Test::RecordProperty("killed", n.Killed);
    ::testing::Test::RecordProperty("finished", n.Finished);
    ::testing::Test::RecordProperty("old", n.SawOld);
    ::testing::Test::RecordProperty("new", n.SawNew);
    std::printf("killed %d, finished %d; old content %d, new content %d\n", n.Killed, n.Finished, n.SawOld, n.SawNew);
}

TEST(KillDuringSave, MemoFileIsCompleteOldOrNew)
{
    Platform::StartRecording();
    TempDir dir;
    const std::string path = dir.File("memo.txt");
    MemoStore oldStore;
    MemoStore newStore;
    Faults::FillStore(oldStore, 150, 1000, 1);
    Faults::FillStore(newStore, 140, 900, 2);
    TempDir other;
    ASSERT_TRUE(SaveMemoFile(oldStore, other.File("old.txt")));
    ASSERT_TRUE(SaveMemoFile(newStore, other.File("new.txt")));
    const std::string oldBytes = ReadBytes(other.File("old.txt"));
    const std::string newBytes = ReadBytes(other.File("new.txt"));
    ASSERT_NE(oldBytes, newBytes);

    // The per-line yield sleeps a little, so most kills land while lines are written.
    const auto save = [&] {
        Platform::SetYieldHook([] { ::usleep(20); });
        return SaveMemoFile(newStore, path);
    };
    const KillCount n = KillRepeatedly(path, oldBytes, newBytes, dir.Path(), save, TimeUs(save), 120);
    Platform::SetYieldHook(nullptr);
    Report(n);
    EXPECT_GE(n.Killed, 100);
    EXPECT_GT(n.SawOld, 0);
}

TEST(KillDuringSave, MemoFileWithoutPausesIsCompleteOldOrNew)
{
    Platform::StartRecording();
    TempDir dir;
    const std::string path = dir.File("memo.txt");
    MemoStore oldStore;
    MemoStore newStore;
    Faults::FillStore(oldStore, 120, 500, 3);
    Faults::FillStore(newStore, MaxMemos, 1000, 4);
    TempDir other;
    ASSERT_TRUE(SaveMemoFile(oldStore, other.File("old.txt")));
    ASSERT_TRUE(SaveMemoFile(newStore, other.File("new.txt")));
    const std::string oldBytes = ReadBytes(other.File("old.txt"));
    const std::string newBytes = ReadBytes(other.File("new.txt"));
    const auto save = [&] { return SaveMemoFile(newStore, path); };
    const KillCount n = KillRepeatedly(path, oldBytes, newBytes, dir.Path(), save, TimeUs(save), 110);
    Report(n);
    EXPECT_GE(n.Killed, 100);
}

TEST(KillDuringSave, SettingsFileIsCompleteOldOrNew)
{
    TempDir dir;
    const std::string ini = dir.File("palnote.ini");
    std::string oldBytes = "[Position]\r\nTop= 1200\r\nLeft= 800\r\nHeight= 6000\r\nWidth= 9000\r\n"
                           "Right=$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g\r\n\r\n"
                           "[Option]\r\nPort= 2\r\nSpeed=9600\r\nHandshaking= 2\r\n\r\n[Import]\r\n";
    for (int i = 0; i < 200; ++i) {
        oldBytes += "Comment" + std::to_string(i) + "=" + std::string(60, 'x') + "\r\n";
    }
    TempDir other;
    WriteBytes(other.File("palnote.ini"), oldBytes);
    ASSERT_TRUE(WritePrivateProfileString("Position", "Top", " 2400", other.File("palnote.ini")));
    const std::string newBytes = ReadBytes(other.File("palnote.ini"));
    ASSERT_NE(oldBytes, newBytes);

    const auto write = [&] { return WritePrivateProfileString("Position", "Top", " 2400", ini); };
    WriteBytes(ini, oldBytes);
    const KillCount n = KillRepeatedly(ini, oldBytes, newBytes, dir.Path(), write, TimeUs(write), 110);
    Report(n);
    EXPECT_GE(n.Killed, 100);
}

// The command-line program killed while it merges into an existing file.
TEST(KillDuringSave, CliMergeIsCompleteOldOrNew)
{
    Platform::StartRecording();
    TempDir dir;
    TempDir other;
    const std::string out = dir.File("out.txt");
    MemoStore oldStore;
    MemoStore newStore;
    Faults::FillStore(oldStore, 50, 300, 5);
    Faults::FillStore(newStore, MaxMemos, 1000, 6);
    ASSERT_TRUE(SaveMemoFile(oldStore, other.File("old.txt")));
    ASSERT_TRUE(SaveMemoFile(newStore, other.File("in.txt")));
    const std::string oldBytes = ReadBytes(other.File("old.txt"));
    const std::string newBytes = ReadBytes(other.File("in.txt"));
    const std::string in = other.File("in.txt");

    const auto run = [&] {
        ::execl(PALNOTE_CLI_PATH, PALNOTE_CLI_PATH, "merge", "-o", out.c_str(), in.c_str(),
                static_cast<char*>(nullptr));
        return false;
    };
    const KillCount n = KillRepeatedly(out, oldBytes, newBytes, dir.Path(), run, ChildTimeUs(run), 100);
    Report(n);
    EXPECT_GE(n.Killed, 100);
}

} // namespace
