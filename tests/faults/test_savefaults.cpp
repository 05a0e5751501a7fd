// Saving into a place that fails: the failure is told, false is returned, the
// old file stays byte for byte and the store is as before the save.

#include "tests/faults/faults_support.h"

#include "formats/memofile.h"
#include "platform/messagebox.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using TestSupport::ReadBytes;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

struct StoreState
{
    int16_t RecordCount;
    int16_t VisibleCount;
    bool SecretShown;
    std::vector<int16_t> Index;
};

StoreState StateOf(const MemoStore& s)
{
    return {s.RecordCount, s.VisibleCount, s.SecretShown,
            std::vector<int16_t>(s.VisibleIndex, s.VisibleIndex + s.VisibleCount)};
}

void ExpectSameState(const StoreState& a, const MemoStore& s)
{
    EXPECT_EQ(a.RecordCount, s.RecordCount);
    EXPECT_EQ(a.VisibleCount, s.VisibleCount);
    EXPECT_EQ(a.SecretShown, s.SecretShown);
    EXPECT_EQ(a.Index, std::vector<int16_t>(s.VisibleIndex, s.VisibleIndex + s.VisibleCount));
}

// One failure message with the exclamation icon, naming the file.
void ExpectFailureTold(const std::string& path)
{
    const auto& shown = Platform::RecordedMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Flags & 0x70, Platform::vbExclamation);
    EXPECT_NE(shown[0].Text.find(path), std::string::npos) << shown[0].Text;
}

class SaveFault : public ::testing::TestWithParam<double>
{
protected:
    void TearDown() override { SetSaveFaultHook(nullptr); }
};

// The disk fills up after a share of the file was written.
TEST_P(SaveFault, FullDiskKeepsTheOldFile)
{
    Platform::StartRecording();
    TempDir dir;
    const std::string path = dir.File("memo.txt");
    MemoStore old;
    Faults::FillStore(old, 40, 200, 1);
    ASSERT_TRUE(SaveMemoFile(old, path));
    const std::string oldBytes = ReadBytes(path);

    MemoStore store;
    Faults::FillStore(store, 300, 1000, 2);
    TempDir probe;
    ASSERT_TRUE(SaveMemoFile(store, probe.File("full.txt")));
    const std::string full = ReadBytes(probe.File("full.txt"));
    const std::size_t total = full.size();
    // A negative share stands for the write of the last line.
    const std::size_t failAt = GetParam() < 0 ? full.rfind("\r\n\"D\"") + 2
                                              : static_cast<std::size_t>(GetParam() * static_cast<double>(total - 1));

    const StoreState before = StateOf(store);
    Platform::StartRecording();
    SetSaveFaultHook([failAt](std::size_t written) { return written >= failAt; });
    EXPECT_FALSE(SaveMemoFile(store, path));
    SetSaveFaultHook(nullptr);

    ExpectFailureTold(path);
    EXPECT_TRUE(ReadBytes(path) == oldBytes) << "the old file was changed";
    EXPECT_EQ(Faults::DirEntries(dir.Path()), std::vector<std::string> {"memo.txt"}) << "no temporary file is left";
    ExpectSameState(before, store);
    // And the next save, with room again, goes through.
    EXPECT_TRUE(SaveMemoFile(store, path));
    EXPECT_EQ(ReadBytes(path).size(), total);
}

INSTANTIATE_TEST_SUITE_P(Moments, SaveFault, ::testing::Values(0.0, 0.001, 0.5, -1.0));

TEST(SaveFaults, NewFileIsNotCreatedWhenTheDiskIsFull)
{
    Platform::StartRecording();
    TempDir dir;
    MemoStore store;
    Faults::FillStore(store, 10, 100, 3);
    SetSaveFaultHook([](std::size_t written) { return written > 100; });
    EXPECT_FALSE(SaveMemoFile(store, dir.File("new.txt")));
    SetSaveFaultHook(nullptr);
    ExpectFailureTold(dir.File("new.txt"));
    EXPECT_TRUE(Faults::DirEntries(dir.Path()).empty());
}

TEST(SaveFaults, MissingDirectoryIsTold)
{
    Platform::StartRecording();
    TempDir dir;
    MemoStore store;
    Faults::FillStore(store, 10, 100, 3);
    const StoreState before = StateOf(store);
    const std::string path = dir.File("no/such/dir/memo.txt");
    EXPECT_FALSE(SaveMemoFile(store, path));
    ExpectFailureTold(path);
    ExpectSameState(before, store);
}

TEST(SaveFaults, DirectoryAsTargetIsToldAndKept)
{
    Platform::StartRecording();
    TempDir dir;
    MemoStore store;
    Faults::FillStore(store, 10, 100, 3);
    const std::string path = dir.File("sub");
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    WriteBytes(path + "/keep", "x");
    EXPECT_FALSE(SaveMemoFile(store, path));
    ExpectFailureTold(path);
    EXPECT_EQ(ReadBytes(path + "/keep"), "x");
}

// A special file where the memo file should go (a named pipe here; /dev/null for
// a user who sends output there) is not replaced by a regular file.
TEST(SaveFaults, SpecialFileAsTargetIsToldAndKept)
{
    Platform::StartRecording();
    TempDir dir;
    MemoStore store;
    Faults::FillStore(store, 10, 100, 3);
    const std::string path = dir.File("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    EXPECT_FALSE(SaveMemoFile(store, path));
    ExpectFailureTold(path);
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the named pipe was replaced";
    EXPECT_EQ(Faults::DirEntries(dir.Path()), std::vector<std::string> {"pipe"});
}

TEST(SaveFaults, UnwritableDirectoryKeepsTheOldFile)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    Platform::StartRecording();
    TempDir dir;
    const std::string path = dir.File("memo.txt");
    MemoStore store;
    Faults::FillStore(store, 10, 100, 3);
    ASSERT_TRUE(SaveMemoFile(store, path));
    const std::string oldBytes = ReadBytes(path);
    Faults::FillStore(store, 20, 100, 4);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    Platform::StartRecording();
    EXPECT_FALSE(SaveMemoFile(store, path));
    ::chmod(dir.Path().c_str(), 0755);
    ExpectFailureTold(path);
    EXPECT_TRUE(ReadBytes(path) == oldBytes) << "the old file was changed";
}

TEST(SaveFaults, SettingsIntoAMissingDirectoryFailAndLeaveNothing)
{
    TempDir dir;
    EXPECT_FALSE(WritePrivateProfileString("Position", "Top", " 1", dir.File("none/palnote.ini")));
    EXPECT_TRUE(Faults::DirEntries(dir.Path()).empty());
    // A directory where the settings file should be is kept as it is.
    ASSERT_EQ(::mkdir(dir.File("palnote.ini").c_str(), 0755), 0);
    EXPECT_FALSE(WritePrivateProfileString("Position", "Top", " 1", dir.File("palnote.ini")));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(dir.File("palnote.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

} // namespace
