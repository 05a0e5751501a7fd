// The table of what a fatal signal must undo: temporary files removed, files written in
// place given their old bytes back, and nothing done for entries already forgotten.
// How the writer and palnote-cli use it is in test_atomicfile.cpp and tests/cli/.

#include "platform/signalcleanup.h"

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using TestSupport::FileExists;
using TestSupport::ReadBytes;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

const int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
bool IsEmpty(const std::string& dir)
{
    return std::filesystem::is_empty(dir);
}

} // namespace

TEST(SignalCleanup, TemporaryFileIsRemovedWhenASignalEndsTheProgram)
{
    TempDir dir;
    for (const int sig : FatalSignals) {
        SCOPED_TRACE(strsignal(sig));
        const int ended = TestSupport::SignalThatEnded([&] {
            std::string path = dir.File("palnote-receive-XXXXXX");
            const int fd = Platform::MakeTemporaryFile(path);
            if (fd < 0 || write(fd, "secret memo", 11) != 11 || !FileExists(path)) {
                _exit(1);
            }
            raise(sig);
            _exit(2);
        });
        EXPECT_EQ(ended, sig);
        EXPECT_TRUE(IsEmpty(dir.Path()));
    }
}

// A file entered relative to an open folder is removed from that folder, even when
// the folder's name has since been moved or taken by another.
TEST(SignalCleanup, FileInAnOpenFolderIsRemovedFromThatFolder)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("a").c_str(), 0700), 0);
    WriteBytes(dir.File("a/copy"), "old");
    const int ended = TestSupport::SignalThatEnded([&] {
        const int folder = open(dir.File("a").c_str(), O_RDONLY | O_DIRECTORY);
        if (folder < 0 || Platform::RemoveOnSignal("copy", folder) < 0) {
            _exit(1);
        }
        // Swapped: the name now leads to another folder, whose copy is not ours.
        if (rename(dir.File("a").c_str(), dir.File("b").c_str()) != 0 || mkdir(dir.File("a").c_str(), 0700) != 0) {
            _exit(1);
        }
        WriteBytes(dir.File("a/copy"), "theirs");
        raise(SIGTERM);
        _exit(2);
    });
    EXPECT_EQ(ended, SIGTERM);
    EXPECT_FALSE(FileExists(dir.File("b/copy")));
    EXPECT_EQ(ReadBytes(dir.File("a/copy")), "theirs");
}

// A file removed in the ordinary way is forgotten: a file that takes its name later is
// someone else's and stays.
TEST(SignalCleanup, RemovedTemporaryFileIsForgotten)
{
    TempDir dir;
    const std::string later = dir.File("later");
    const int ended = TestSupport::SignalThatEnded([&] {
        std::string path = dir.File("tmp-XXXXXX");
        const int fd = Platform::MakeTemporaryFile(path);
        close(fd);
        Platform::RemoveTemporaryFile(path);
        if (FileExists(path)) {
            _exit(1);
        }
        WriteBytes(path, "another's");
        WriteBytes(later, path);
        raise(SIGTERM);
        _exit(2);
    });
    EXPECT_EQ(ended, SIGTERM);
    const std::string path = ReadBytes(later);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(ReadBytes(path), "another's");
}

// A file being written in place gets its old bytes back, longer or shorter than what
// the interrupted write left.
TEST(SignalCleanup, FileWrittenInPlaceGetsItsOldBytesBack)
{
    TempDir dir;
    const std::string path = dir.File("memo.txt");
    for (const std::string& left : {std::string(5000, 'n'), std::string("n")}) {
        for (const int sig : FatalSignals) {
            SCOPED_TRACE(std::string(strsignal(sig)) + ", " + std::to_string(left.size()) + " bytes left");
            const std::string old(3000, 'o');
            WriteBytes(path, old);
            const int ended = TestSupport::SignalThatEnded([&] {
                const int fd = open(path.c_str(), O_RDWR);
                Platform::RestoreOnSignal(fd, old.data(), old.size());
                if (pwrite(fd, left.data(), left.size(), 0) != static_cast<ssize_t>(left.size())
                    || ftruncate(fd, static_cast<off_t>(left.size())) != 0) {
                    _exit(1);
                }
                raise(sig);
                _exit(2);
            });
            EXPECT_EQ(ended, sig);
            EXPECT_TRUE(ReadBytes(path) == old) << ReadBytes(path).size();
        }
    }
}

// The copy of the old bytes goes with the signal only once they are back in the file;
// where they could not go back it is the only whole old version and stays.
TEST(SignalCleanup, CopyOfTheOldBytesStaysWhenTheyCouldNotGoBack)
{
    TempDir dir;
    const std::string memo = dir.File("memo.txt");
    const std::string copy = dir.File(".memo.txt.AbCdEf");
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "put back" : "put-back fails");
        WriteBytes(memo, "mixed");
        WriteBytes(copy, "old");
        const int ended = TestSupport::SignalThatEnded([&] {
            // A file open for reading only refuses the write, as a failing disk would.
            const int fd = open(memo.c_str(), writable ? O_RDWR : O_RDONLY);
            Platform::RestoreOnSignal(fd, "old", 3, Platform::RemoveOnSignal(copy));
            raise(SIGTERM);
            _exit(2);
        });
        EXPECT_EQ(ended, SIGTERM);
        EXPECT_EQ(ReadBytes(memo), writable ? "old" : "mixed");
        EXPECT_EQ(FileExists(copy), !writable);
    }
}

TEST(SignalCleanup, ForgottenEntriesAreLeftAlone)
{
    TempDir dir;
    const std::string kept = dir.File("kept.txt");
    const std::string memo = dir.File("memo.txt");
    WriteBytes(memo, "new");
    const int ended = TestSupport::SignalThatEnded([&] {
        WriteBytes(kept, "x");
        Platform::ForgetOnSignal(Platform::RemoveOnSignal(kept));
        const int fd = open(memo.c_str(), O_RDWR);
        Platform::ForgetOnSignal(Platform::RestoreOnSignal(fd, "old", 3));
        Platform::ForgetOnSignal(-1);
        raise(SIGHUP);
        _exit(2);
    });
    EXPECT_EQ(ended, SIGHUP);
    EXPECT_EQ(ReadBytes(kept), "x");
    EXPECT_EQ(ReadBytes(memo), "new");
}

// A program with handlers of its own (palnote-cli's password prompt) runs the cleanup
// itself; each entry is undone once.
TEST(SignalCleanup, RunningTheCleanupUndoesEachEntryOnce)
{
    TempDir dir;
    const std::string path = dir.File("tmp");
    WriteBytes(path, "partial");
    Platform::RemoveOnSignal(path);
    Platform::RunSignalCleanup();
    EXPECT_FALSE(FileExists(path));
    WriteBytes(path, "another's");
    Platform::RunSignalCleanup();
    EXPECT_EQ(ReadBytes(path), "another's");
}

// A full table refuses the entry (the file is then only removed as usual) and takes
// one again once an entry is forgotten.
TEST(SignalCleanup, FullTableRefusesUntilAnEntryIsForgotten)
{
    std::vector<int> entries;
    for (int e = 0; (e = Platform::RemoveOnSignal("/nonexistent/palnote-entry")) >= 0;) {
        entries.push_back(e);
        ASSERT_LT(entries.size(), 10000u) << "the table never filled";
    }
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(Platform::RestoreOnSignal(-1, "", 0), -1);
    Platform::ForgetOnSignal(entries.back());
    const int again = Platform::RemoveOnSignal("/nonexistent/palnote-entry");
    EXPECT_EQ(again, entries.back());
    entries.back() = again;
    for (const int e : entries) {
        Platform::ForgetOnSignal(e);
    }
    EXPECT_EQ(Platform::RemoveOnSignal(""), -1) << "an empty name names nothing to remove";
}

// An ignored signal (nohup, a background job) stays ignored.
TEST(SignalCleanup, IgnoredSignalStaysIgnored)
{
    TempDir dir;
    const int ended = TestSupport::SignalThatEnded([&] {
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGQUIT, SIG_IGN);
        Platform::InstallSignalCleanup();
        std::string path = dir.File("tmp-XXXXXX");
        Platform::MakeTemporaryFile(path);
        raise(SIGHUP);
        raise(SIGQUIT);
        Platform::RemoveTemporaryFile(path);
        _exit(7);
    });
    EXPECT_EQ(ended, 107);
    EXPECT_TRUE(IsEmpty(dir.Path()));
}

// A signal that comes while a file and its entry are made waits until both stand.
TEST(SignalCleanup, SignalHeldBackWhileAFileAndItsEntryAreMade)
{
    TempDir dir;
    TempDir other;
    const std::string reached = other.File("reached");
    const int ended = TestSupport::SignalThatEnded([&] {
        {
            Platform::SignalsHeld hold;
            raise(SIGTERM); // pending until the hold ends
            WriteBytes(reached, "went on");
            const std::string path = dir.File("held");
            WriteBytes(path, "x");
            Platform::RemoveOnSignal(path);
        }
        _exit(3);
    });
    EXPECT_EQ(ended, SIGTERM);
    EXPECT_TRUE(FileExists(reached)) << "the signal was not held back";
    EXPECT_TRUE(IsEmpty(dir.Path()));
}

// Past the file size limit a write fails (EFBIG), to be told as a failed save, instead
// of SIGXFSZ ending the program in the middle of it.
TEST(SignalCleanup, FileSizeLimitFailsTheWriteInsteadOfEndingTheProgram)
{
    TempDir dir;
    const int ended = TestSupport::SignalThatEnded([&] {
        struct rlimit small
        {
        };
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &small);
        const int fd = open(dir.File("big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string bytes(100, 'x');
        const bool cut = write(fd, bytes.data(), bytes.size()) == 16;
        const bool refused = write(fd, bytes.data(), bytes.size()) < 0 && errno == EFBIG;
        _exit(cut && refused ? 0 : 1);
    });
    EXPECT_EQ(ended, 100);
}
