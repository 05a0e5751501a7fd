// The one file writer: where its temporary file goes, what it does with links,
// modes and owners, what it refuses, and that its check agrees with the write.
// How each user of the writer fails is in tests/faults/test_savefaults.cpp.

#include "platform/atomicfile.h"

#include "platform/signalcleanup.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using TestSupport::ReadBytes;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat StatOf(const std::string& path)
{
    struct stat st
    {
    };
    lstat(path.c_str(), &st);
    return st;
}

class AtomicFileTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Platform::SetWriteFaultHook(nullptr);
        Platform::SetUnnamedTemporaryFiles(true);
    }

    // Temporary files named from the start, as on a file system without unnamed ones.
    static void NamedTemporaryFiles() { Platform::SetUnnamedTemporaryFiles(false); }

    // Whether the folder takes unnamed files, which leave no name while they are written.
    bool UnnamedFilesHere() const
    {
        const int fd = open(dir.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        close(fd);
        return true;
    }

    // The names in the target's folder while the writer writes, seen from the fault hook.
    std::vector<std::string> EntriesWhileWriting(const std::string& target, const std::string& folder)
    {
        std::vector<std::string> seen;
        Platform::SetWriteFaultHook([&](std::size_t) {
            seen = Entries(folder);
            return false;
        });
        EXPECT_TRUE(Platform::WriteFileAtomically(target, "bytes"));
        Platform::SetWriteFaultHook(nullptr);
        return seen;
    }

    TempDir dir;
};

} // namespace

TEST_F(AtomicFileTest, WritesExactlyTheBytesAndLeavesOnlyTheTarget)
{
    for (const std::string& bytes : {std::string("a\r\nb\0c", 6), std::string(), std::string(300000, 'x')}) {
        std::string reason = "unset";
        ASSERT_TRUE(Platform::WriteFileAtomically(dir.File("out.txt"), bytes, &reason));
        EXPECT_EQ(reason, "");
        EXPECT_TRUE(ReadBytes(dir.File("out.txt")) == bytes) << bytes.size();
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"out.txt"});
    }
}

// palnote.ini is named without a folder: the temporary file goes in the current one.
TEST_F(AtomicFileTest, BareNameIsWrittenInTheCurrentFolder)
{
    char* was = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    const bool ok = Platform::WriteFileAtomically("palnote.ini", "[A]\r\n");
    std::string reason;
    const bool check = Platform::CanReplaceFile("palnote.ini", reason);
    EXPECT_EQ(chdir(was), 0);
    free(was);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(check) << reason;
    EXPECT_EQ(ReadBytes(dir.File("palnote.ini")), "[A]\r\n");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"palnote.ini"});
}

TEST_F(AtomicFileTest, TemporaryFileIsHiddenBesideTheTarget)
{
    NamedTemporaryFiles();
    WriteBytes(dir.File("memo.txt"), "old");
    const std::vector<std::string> seen = EntriesWhileWriting(dir.File("memo.txt"), dir.Path());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "memo.txt");
    EXPECT_TRUE(std::regex_match(seen[0], std::regex(R"(\.memo\.txt\.[A-Za-z0-9]{6})"))) << seen[0];
    EXPECT_EQ(ReadBytes(dir.File("memo.txt")), "bytes");
}

// A name of the longest length a folder allows still gets a temporary name that fits,
// cut before a whole character.
TEST_F(AtomicFileTest, LongestNameStillGetsATemporaryName)
{
    NamedTemporaryFiles();
    std::string kana;
    while (kana.size() + 3 <= NAME_MAX) {
        kana += "あ";
    }
    for (const std::string& name : {std::string(NAME_MAX, 'n'), kana}) {
        SCOPED_TRACE(name.size());
        const std::string target = dir.File(name);
        WriteBytes(target, "old");
        const std::vector<std::string> seen = EntriesWhileWriting(target, dir.Path());
        ASSERT_EQ(seen.size(), 2u);
        const std::string& temp = seen[0] == name ? seen[1] : seen[0];
        ASSERT_LE(temp.size(), std::size_t(NAME_MAX));
        const std::string kept = temp.substr(1, temp.size() - 8);
        EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << temp;
        EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0, 0x80) << "a character was split";
        EXPECT_EQ(ReadBytes(target), "bytes");
        std::filesystem::remove(target);
    }
}

TEST_F(AtomicFileTest, NewFileGetsEveryoneLessTheUmask)
{
    const struct
    {
        mode_t Umask;
        mode_t Mode;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
    for (const auto& c : cases) {
        const mode_t was = umask(c.Umask);
        const bool ok = Platform::WriteFileAtomically(dir.File("new.txt"), "x");
        umask(was);
        ASSERT_TRUE(ok);
        EXPECT_EQ(StatOf(dir.File("new.txt")).st_mode & 07777, c.Mode) << std::oct << c.Umask;
        std::filesystem::remove(dir.File("new.txt"));
    }
}

// The user's own file keeps its mode exactly, whatever the umask, set-id bits included.
TEST_F(AtomicFileTest, ReplacementKeepsTheModeOfTheUsersOwnFile)
{
    const mode_t was = umask(077);
    for (const mode_t mode : {0640, 0604, 0666, 0600, 0755, 02770}) {
        WriteBytes(dir.File("own.txt"), "old");
        ASSERT_EQ(chmod(dir.File("own.txt").c_str(), mode), 0);
        EXPECT_TRUE(Platform::WriteFileAtomically(dir.File("own.txt"), "new"));
        EXPECT_EQ(StatOf(dir.File("own.txt")).st_mode & 07777, mode) << std::oct << mode;
    }
    umask(was);
    EXPECT_EQ(ReadBytes(dir.File("own.txt")), "new");
}

TEST_F(AtomicFileTest, ReplacementKeepsTheOwnerWhenPrivileged)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only a privileged writer can give the file to another owner";
    }
    WriteBytes(dir.File("theirs.txt"), "old");
    ASSERT_EQ(chown(dir.File("theirs.txt").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.File("theirs.txt").c_str(), 06750), 0);
    ASSERT_TRUE(Platform::WriteFileAtomically(dir.File("theirs.txt"), "new"));
    const struct stat st = StatOf(dir.File("theirs.txt"));
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 06750u);
}

// Another user may write the file but not give a new one its owner or group: it is
// written in place, so it stays its owner's, with its mode, links and inode.
TEST_F(AtomicFileTest, AnotherUsersFileIsWrittenInPlaceWithItsOwnerAndMode)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file of another user";
    }
    // Writing clears the set-id bits for a writer who is not the owner, as the system does.
    // A file others may write but not read is refused: its old bytes could not go back.
    const struct
    {
        mode_t Old;
        mode_t New;
        bool Saved = true;
    } cases[] = {{0666, 0666}, {0676, 0676}, {0662, 0662, false}, {04666, 0666}, {02676, 0676}, {0646, 0646}};
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    for (const auto& c : cases) {
        const std::string path = dir.File("shared.txt");
        WriteBytes(path, "old bytes");
        ASSERT_EQ(chmod(path.c_str(), c.Old), 0);
        const ino_t inode = StatOf(path).st_ino;
        const int status
            = TestSupport::RunUnprivileged([&] { return Platform::WriteFileAtomically(path, "new") ? 0 : 1; });
        if (status == 125) {
            GTEST_SKIP() << "cannot give up root here";
        }
        EXPECT_EQ(status, c.Saved ? 0 : 1) << std::oct << c.Old;
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
        EXPECT_EQ(st.st_mode & 07777, c.New) << std::oct << c.Old;
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_EQ(ReadBytes(path), c.Saved ? "new" : "old bytes");
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"shared.txt"});
        std::filesystem::remove(path);
    }
    ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
}

// A link is followed to the file it names, which is replaced, or made when it does not
// exist yet, as a shell's ">" would; every link stays a link, and the temporary file
// goes beside the named file so the rename never crosses a file system.
TEST_F(AtomicFileTest, LinksAreFollowedToTheFileTheyNameAndKept)
{
    NamedTemporaryFiles();
    const struct
    {
        const char* What;
        std::vector<std::pair<std::string, std::string>> Links; // link, what it holds
        std::string Named; // the file the first link leads to
        bool Exists;
    } cases[] = {
        {"absolute", {{"link", "@real"}}, "real", true},
        {"relative", {{"link", "real"}}, "real", true},
        {"chain", {{"link", "link2"}, {"link2", "@real"}}, "real", true},
        {"into another folder", {{"link", "other/real"}}, "other/real", true},
        {"dangling", {{"link", "@new"}}, "new", false},
        {"dangling relative into another folder", {{"link", "other/new"}}, "other/new", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir d;
        std::filesystem::create_directory(d.File("other"));
        if (c.Exists) {
            WriteBytes(d.File(c.Named), "old");
        }
        for (const auto& [link, to] : c.Links) {
            std::filesystem::create_symlink(to[0] == '@' ? d.File(to.substr(1)) : to, d.File(link));
        }
        const std::string folder = d.File(c.Named).substr(0, d.File(c.Named).rfind('/'));
        const std::vector<std::string> seen = EntriesWhileWriting(d.File("link"), folder);
        const std::string base = c.Named.substr(c.Named.rfind('/') + 1);
        const std::regex temp("\\." + base + "\\.[A-Za-z0-9]{6}");
        EXPECT_EQ(
            std::count_if(seen.begin(), seen.end(), [&](const std::string& n) { return std::regex_match(n, temp); }), 1)
            << "the temporary file is beside the named file";
        EXPECT_EQ(ReadBytes(d.File(c.Named)), "bytes");
        EXPECT_TRUE(S_ISREG(StatOf(d.File(c.Named)).st_mode));
        for (const auto& link : c.Links) {
            EXPECT_TRUE(S_ISLNK(StatOf(d.File(link.first)).st_mode)) << link.first;
        }
        std::vector<std::string> expected {"other"};
        for (const auto& link : c.Links) {
            expected.push_back(link.first);
        }
        if (c.Named.find('/') == std::string::npos) {
            expected.push_back(c.Named);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(d.Path()), expected);
    }
}

// The check before long work gives the reason the write would give, and touches nothing.
TEST_F(AtomicFileTest, CheckAgreesWithTheWriteAndTouchesNothing)
{
    WriteBytes(dir.File("file"), "x");
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink("loop", dir.File("loop"));
    std::filesystem::create_symlink(dir.File("gone/x"), dir.File("dangling"));
    const struct
    {
        std::string Target;
        std::string Reason;
    } cases[] = {
        {dir.File("new.txt"), ""},
        {dir.File("file"), ""},
        {dir.File("missing/new.txt"), std::strerror(ENOENT)},
        {dir.File("file/new.txt"), std::strerror(ENOTDIR)},
        {dir.File("sub"), std::strerror(EISDIR)},
        {dir.File("pipe"), Platform::NotRegularFileReason},
        {dir.File("loop"), std::strerror(ELOOP)},
        {dir.File("dangling"), std::strerror(ENOENT)},
        {"", std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        const std::vector<std::string> before = Entries(dir.Path());
        std::string reason = "unset";
        EXPECT_EQ(Platform::CanReplaceFile(c.Target, reason), c.Reason.empty());
        EXPECT_EQ(reason, c.Reason);
        EXPECT_EQ(Entries(dir.Path()), before) << "the check touched the folder";
        EXPECT_EQ(ReadBytes(dir.File("file")), "x");

        Platform::AtomicFile out;
        EXPECT_EQ(out.Open(c.Target), c.Reason.empty());
        EXPECT_EQ(out.Reason(), c.Reason);
    }
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string> {"dangling", "file", "loop", "pipe", "sub"}));
}

// For root the check runs in a child that gave up root, so the permissions bind.
TEST_F(AtomicFileTest, CheckRefusesWhatPermissionsRefuse)
{
    const struct
    {
        const char* What;
        mode_t FolderMode;
        mode_t FileMode;
        const char* Target;
    } cases[] = {
        {"read-only file", 0777, 0444, "file"},
        {"read-only folder, file that may be written but not read", 0555, 0222, "file"},
        {"read-only folder, new file", 0555, 0666, "new.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
        WriteBytes(dir.File("file"), "x");
        ASSERT_EQ(chmod(dir.File("file").c_str(), c.FileMode), 0);
        ASSERT_EQ(chmod(dir.Path().c_str(), c.FolderMode), 0);
        const std::string target = dir.File(c.Target);
        const int status = TestSupport::RunUnprivileged([&] {
            std::string reason;
            if (Platform::CanReplaceFile(target, reason) || reason != std::strerror(EACCES)) {
                return 1;
            }
            Platform::AtomicFile out;
            return !out.Open(target) && out.Reason() == std::strerror(EACCES) ? 0 : 2;
        });
        ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
        if (status == 125) {
            GTEST_SKIP() << "cannot give up root here";
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadBytes(dir.File("file")), "x");
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"file"});
    }
}

TEST_F(AtomicFileTest, WithoutCommitTheTargetStaysAndNoTemporaryFileIsLeft)
{
    NamedTemporaryFiles();
    WriteBytes(dir.File("memo.txt"), "old");
    {
        Platform::AtomicFile out;
        ASSERT_TRUE(out.Open(dir.File("memo.txt")));
        ASSERT_TRUE(out.Write("new"));
        EXPECT_EQ(Entries(dir.Path()).size(), 2u);
    }
    EXPECT_EQ(ReadBytes(dir.File("memo.txt")), "old");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"memo.txt"});
}

// The hook is asked before each write with the bytes written so far; the first
// failure's reason is the one kept, and the commit after it fails.
TEST_F(AtomicFileTest, FaultHookCountsEveryByteAndTheFirstReasonStands)
{
    WriteBytes(dir.File("memo.txt"), "old");
    std::vector<std::size_t> asked;
    Platform::SetWriteFaultHook([&](std::size_t written) {
        asked.push_back(written);
        return written >= 7;
    });
    Platform::AtomicFile out;
    ASSERT_TRUE(out.Open(dir.File("memo.txt")));
    EXPECT_TRUE(out.Write("abc"));
    EXPECT_TRUE(out.Write(""));
    EXPECT_TRUE(out.Write("defg"));
    EXPECT_FALSE(out.Write("h"));
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(out.Reason(), std::strerror(EIO));
    EXPECT_EQ(asked, (std::vector<std::size_t> {0, 3, 7}));
    EXPECT_EQ(ReadBytes(dir.File("memo.txt")), "old");

    Platform::SetWriteFaultHook([](std::size_t) { return true; });
    std::string reason;
    EXPECT_FALSE(Platform::WriteFileAtomically(dir.File("memo.txt"), "new", &reason));
    EXPECT_EQ(reason, std::strerror(EIO)) << "the hook reaches every writer";
}

// One large write meets the hook more than once, so a disk that fills up
// halfway fails it there, replaced or written in place.
TEST_F(AtomicFileTest, FaultHookStrikesInsideOneLargeWrite)
{
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "in place" : "replaced");
        WriteBytes(dir.File("memo.txt"), "old");
        if (linked) {
            ASSERT_EQ(link(dir.File("memo.txt").c_str(), dir.File("other.txt").c_str()), 0);
        }
        std::vector<std::size_t> asked;
        Platform::SetWriteFaultHook([&](std::size_t written) {
            asked.push_back(written);
            return written >= 40;
        });
        Platform::AtomicFile out;
        ASSERT_TRUE(out.Open(dir.File("memo.txt")));
        ASSERT_EQ(out.InPlace(), linked);
        const bool wrote = out.Write(std::string(100, 'n'));
        EXPECT_FALSE(wrote && out.Commit());
        Platform::SetWriteFaultHook(nullptr);
        EXPECT_EQ(out.Reason(), std::strerror(EIO));
        ASSERT_FALSE(asked.empty());
        EXPECT_GE(asked.back(), 40u);
        EXPECT_LT(asked.back(), 100u);
        EXPECT_EQ(ReadBytes(dir.File("memo.txt")), "old");
        std::filesystem::remove(dir.File("other.txt"));
    }
}

// A failed in-place write puts the old bytes back; where even that fails, their copy
// beside the file is the only whole old version: it stays, and the reason names it.
TEST_F(AtomicFileTest, OldBytesThatCannotGoBackStayInTheirCopyNamedInTheReason)
{
    for (const bool putBackFails : {false, true}) {
        SCOPED_TRACE(putBackFails ? "put-back fails" : "put back");
        TempDir here;
        const std::string path = here.File("memo.txt");
        WriteBytes(path, "old bytes");
        ASSERT_EQ(link(path.c_str(), here.File("other.txt").c_str()), 0);
        Platform::SetWriteFaultHook([](std::size_t written) { return written >= 40; });
        Platform::SetPutBackFails(putBackFails);
        Platform::AtomicFile out;
        ASSERT_TRUE(out.Open(path));
        ASSERT_TRUE(out.InPlace());
        EXPECT_FALSE(out.Write(std::string(100, 'n')) && out.Commit());
        Platform::SetWriteFaultHook(nullptr);
        Platform::SetPutBackFails(false);
        std::vector<std::string> names = Entries(here.Path());
        names.erase(std::remove(names.begin(), names.end(), "memo.txt"), names.end());
        names.erase(std::remove(names.begin(), names.end(), "other.txt"), names.end());
        if (!putBackFails) {
            EXPECT_EQ(out.Reason(), std::strerror(EIO));
            EXPECT_EQ(ReadBytes(path), "old bytes");
            EXPECT_TRUE(names.empty());
            continue;
        }
        ASSERT_EQ(names.size(), 1u);
        const std::string copy = here.File(names[0]);
        EXPECT_EQ(out.Reason(), std::string(std::strerror(EIO)) + "\n" + Platform::OldBytesLeftInMessage + copy);
        EXPECT_EQ(ReadBytes(copy), "old bytes");
        EXPECT_EQ(StatOf(copy).st_mode & 07777, 0600u);
    }
}

// A file with other names is written in place, so every name keeps showing the same file.
TEST_F(AtomicFileTest, HardLinkedFileIsWrittenInPlaceForEveryName)
{
    WriteBytes(dir.File("memo.txt"), "old bytes, longer than the new ones");
    ASSERT_EQ(link(dir.File("memo.txt").c_str(), dir.File("other.txt").c_str()), 0);
    const ino_t inode = StatOf(dir.File("memo.txt")).st_ino;
    std::string reason;
    ASSERT_TRUE(Platform::CanReplaceFile(dir.File("other.txt"), reason)) << reason;
    Platform::AtomicFile out;
    ASSERT_TRUE(out.Open(dir.File("other.txt")));
    EXPECT_TRUE(out.InPlace());
    ASSERT_TRUE(out.Write("new "));
    ASSERT_TRUE(out.Write("bytes"));
    EXPECT_EQ(ReadBytes(dir.File("memo.txt")), "old bytes, longer than the new ones") << "touched before Commit";
    ASSERT_TRUE(out.Commit()) << out.Reason();
    for (const char* name : {"memo.txt", "other.txt"}) {
        EXPECT_EQ(ReadBytes(dir.File(name)), "new bytes") << name;
        EXPECT_EQ(StatOf(dir.File(name)).st_ino, inode) << name;
        EXPECT_EQ(StatOf(dir.File(name)).st_nlink, 2u) << name;
    }
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string> {"memo.txt", "other.txt"}));
}

// In a folder the user may not write no copy of the old bytes can go beside the file:
// without a private folder for it, the file is written in place only where a kept
// version holds them, else refused saying why, as is a file whose old bytes cannot be read.
TEST_F(AtomicFileTest, FileInAFolderTheUserMayNotWriteIsWrittenInPlaceOnlyBesideAKeptVersion)
{
    const struct
    {
        mode_t FileMode;
        bool Kept;
        bool Saved;
        std::string Reason;
    } cases[] = {{0666, true, true, ""},
                 {0666, false, false, Platform::NoCopyFolderReason},
                 {0222, true, false, std::strerror(EACCES)},
                 {0222, false, false, std::strerror(EACCES)}};
    // No private folder the user may make.
    const TestSupport::ScopedEnv cache("XDG_CACHE_HOME", "/nonexistent/cache");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.FileMode) + (c.Kept ? ", kept" : ""));
        ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
        const std::string path = dir.File("memo.txt");
        WriteBytes(path, "old");
        ASSERT_EQ(chmod(path.c_str(), c.FileMode), 0);
        ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
        const int status = TestSupport::RunUnprivileged([&] {
            std::string reason;
            const bool check = Platform::CanReplaceFile(path, reason, c.Kept);
            if (check != c.Saved || reason != c.Reason) {
                return 1;
            }
            Platform::AtomicFile out;
            if (c.Kept) {
                out.OldBytesKept();
            }
            if (out.Open(path) != c.Saved) {
                return 2;
            }
            if (!c.Saved) {
                return out.Reason() == c.Reason ? 0 : 3;
            }
            return out.InPlace() && out.Write("new bytes") && out.Commit() ? 0 : 4;
        });
        ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
        if (status == 125) {
            GTEST_SKIP() << "cannot give up root here";
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadBytes(path), c.Saved ? "new bytes" : "old");
        EXPECT_EQ(StatOf(path).st_mode & 07777, c.FileMode);
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"memo.txt"});
    }
}

// A file the user may write in a folder the user may not is written in place, its old
// bytes copied first to the user's private folder ($XDG_CACHE_HOME/palnote, else
// ~/.cache/palnote), made for the user alone; the copy is gone once the file is whole,
// and named in the reason where it is the only old version left.
TEST_F(AtomicFileTest, OldBytesGoToThePrivateFolderWhereTheFilesFolderTakesNoCopy)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the home folder to the user who writes";
    }
    for (const bool viaHome : {false, true}) {
        for (const bool putBackFails : {false, true}) {
            SCOPED_TRACE(std::string(viaHome ? "~/.cache" : "XDG_CACHE_HOME")
                         + (putBackFails ? ", put-back fails" : ""));
            TempDir home;
            ASSERT_EQ(chown(home.Path().c_str(), 65534, 65534), 0);
            const TestSupport::ScopedEnv cache("XDG_CACHE_HOME", viaHome ? std::string() : home.File("cache"));
            const TestSupport::ScopedEnv homeVar("HOME", home.Path());
            const std::string privateFolder = home.File(viaHome ? ".cache/palnote" : "cache/palnote");
            ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
            const std::string path = dir.File("memo.txt");
            WriteBytes(path, "old bytes");
            ASSERT_EQ(chmod(path.c_str(), 0666), 0);
            ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
            Platform::SetWriteFaultHook([&](std::size_t) { return putBackFails; });
            Platform::SetPutBackFails(putBackFails);
            std::string reason;
            const int status = TestSupport::RunUnprivileged([&] {
                if (!Platform::CanReplaceFile(path, reason)) {
                    return 1;
                }
                Platform::AtomicFile out;
                if (!out.Open(path) || !out.InPlace()) {
                    return 2;
                }
                const bool saved = out.Write("new bytes") && out.Commit();
                if (saved == putBackFails) {
                    return 3;
                }
                return !putBackFails
                        || out.Reason()
                            == std::string(std::strerror(EIO)) + "\n" + Platform::OldBytesLeftInMessage + privateFolder
                                + "/" + Entries(privateFolder).at(0)
                    ? 0
                    : 4;
            });
            Platform::SetWriteFaultHook(nullptr);
            Platform::SetPutBackFails(false);
            ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
            if (status == 125) {
                GTEST_SKIP() << "cannot give up root here";
            }
            EXPECT_EQ(status, 0);
            EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"memo.txt"});
            const struct stat folder = StatOf(privateFolder);
            EXPECT_EQ(folder.st_mode & 07777, 0700u);
            EXPECT_EQ(folder.st_uid, 65534u);
            const std::vector<std::string> copies = Entries(privateFolder);
            if (!putBackFails) {
                EXPECT_EQ(ReadBytes(path), "new bytes");
                EXPECT_TRUE(copies.empty());
                continue;
            }
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies[0].rfind(".memo.txt.", 0), 0u) << copies[0];
            EXPECT_EQ(ReadBytes(privateFolder + "/" + copies[0]), "old bytes");
            EXPECT_EQ(StatOf(privateFolder + "/" + copies[0]).st_mode & 07777, 0600u);
        }
    }
}

// Killed at any moment of an in-place write, the file may hold a mix of new and old
// bytes, but the old ones are on disk beside it, for the user alone; with a kept
// version holding them the writer adds no copy.
TEST_F(AtomicFileTest, InPlaceWriteKilledHalfwayLeavesTheOldBytesOnDisk)
{
    const std::string old(4000, 'o');
    for (const std::size_t size : {std::size_t(1000), std::size_t(6000)}) {
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (kept ? " bytes, kept" : " bytes"));
            WriteBytes(dir.File("memo.txt"), old);
            ASSERT_EQ(link(dir.File("memo.txt").c_str(), dir.File("other.txt").c_str()), 0);
            const int ended = TestSupport::SignalThatEnded([&] {
                Platform::SetWriteFaultHook([size](std::size_t written) {
                    if (written >= size / 2) {
                        raise(SIGKILL);
                    }
                    return false;
                });
                Platform::AtomicFile out;
                if (kept) {
                    out.OldBytesKept();
                }
                if (out.Open(dir.File("memo.txt")) && out.InPlace() && out.Write(std::string(size, 'n'))) {
                    out.Commit();
                }
            });
            EXPECT_EQ(ended, SIGKILL);
            std::vector<std::string> copies;
            for (const std::string& name : Entries(dir.Path())) {
                if (name != "memo.txt" && name != "other.txt") {
                    copies.push_back(name);
                }
            }
            if (kept) {
                EXPECT_TRUE(copies.empty());
            } else {
                ASSERT_EQ(copies.size(), 1u) << "the old bytes are nowhere";
                EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(\.memo\.txt\.[A-Za-z0-9]{6})"))) << copies[0];
                EXPECT_TRUE(ReadBytes(dir.File(copies[0])) == old);
                EXPECT_EQ(StatOf(dir.File(copies[0])).st_mode & 07777, 0600u);
            }
            for (const std::string& name : Entries(dir.Path())) {
                std::filesystem::remove(dir.File(name));
            }
        }
    }
}

// The private folder is used only inside a base folder of the user's own that no one
// else may write: in another user's, reached by name or through a link, or in one open
// to others, they could move or swap it, so the in-place write is refused untouched.
TEST_F(AtomicFileTest, NoPrivateFolderInABaseAnotherUserCouldChange)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make folders of other users";
    }
    const struct
    {
        const char* Name;
        uid_t Owner;
        mode_t Mode;
        bool ViaLink;
    } cases[] = {{"another user's", 12345, 0777, false},
                 {"a link to another user's", 12345, 0777, true},
                 {"open to others", 65534, 0777, false},
                 {"open to the group", 65534, 0770, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir other;
        const std::string base = other.File("cache");
        ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
        ASSERT_EQ(chown(base.c_str(), c.Owner, 65534), 0);
        ASSERT_EQ(chmod(base.c_str(), c.Mode), 0);
        ASSERT_EQ(chmod(other.Path().c_str(), 0755), 0);
        if (c.ViaLink) {
            std::filesystem::create_symlink(base, other.File("link"));
        }
        const TestSupport::ScopedEnv cache("XDG_CACHE_HOME", c.ViaLink ? other.File("link") : base);
        ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
        const std::string path = dir.File("memo.txt");
        WriteBytes(path, "old bytes");
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
        const int status = TestSupport::RunUnprivileged([&] {
            std::string reason;
            if (Platform::CanReplaceFile(path, reason) || reason != Platform::NoCopyFolderReason) {
                return 1;
            }
            Platform::AtomicFile out;
            return !out.Open(path) && out.Reason() == Platform::NoCopyFolderReason ? 0 : 2;
        });
        ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
        if (status == 125) {
            GTEST_SKIP() << "cannot give up root here";
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadBytes(path), "old bytes");
        EXPECT_TRUE(Entries(base).empty()) << "a folder was made in the base";
        std::filesystem::remove(path);
    }
}

// With the signal table too full to enter the old bytes for putting back, a signal
// halfway leaves the file mixed: their copy is then the only whole old version and stays.
TEST_F(AtomicFileTest, InPlaceWriteWithTheSignalTableFullKeepsTheCopyOnASignal)
{
    const std::string old(4000, 'o');
    WriteBytes(dir.File("memo.txt"), old);
    ASSERT_EQ(link(dir.File("memo.txt").c_str(), dir.File("other.txt").c_str()), 0);
    const int ended = TestSupport::SignalThatEnded([&] {
        // Every entry taken but one, which the copy takes.
        int last = -1;
        for (int entry; (entry = Platform::RemoveOnSignal(dir.File("gone.txt"))) >= 0;) {
            last = entry;
        }
        Platform::ForgetOnSignal(last);
        Platform::SetWriteFaultHook([](std::size_t written) {
            if (written >= 2000) {
                raise(SIGTERM);
            }
            return false;
        });
        Platform::AtomicFile out;
        if (out.Open(dir.File("memo.txt")) && out.InPlace() && out.Write(std::string(4000, 'n'))) {
            out.Commit();
        }
    });
    EXPECT_EQ(ended, SIGTERM);
    std::vector<std::string> copies;
    for (const std::string& name : Entries(dir.Path())) {
        if (name != "memo.txt" && name != "other.txt") {
            copies.push_back(name);
        }
    }
    ASSERT_EQ(copies.size(), 1u) << "the old bytes are nowhere";
    EXPECT_TRUE(ReadBytes(dir.File(copies[0])) == old);
}

// A kill while the new file is written leaves nothing beside the target: the file has
// no name until it is complete.
TEST_F(AtomicFileTest, KillMidWriteLeavesNoTemporaryFile)
{
    if (!UnnamedFilesHere()) {
        GTEST_SKIP() << "this file system makes no unnamed files";
    }
    WriteBytes(dir.File("memo.txt"), "old");
    const int ended = TestSupport::SignalThatEnded([&] {
        Platform::SetWriteFaultHook([](std::size_t written) {
            if (written >= 32) {
                raise(SIGKILL);
            }
            return false;
        });
        Platform::WriteFileAtomically(dir.File("memo.txt"), std::string(100, 'n'));
    });
    EXPECT_EQ(ended, SIGKILL);
    EXPECT_EQ(ReadBytes(dir.File("memo.txt")), "old");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"memo.txt"});
}

// The kept version is made anew unless the user's own file of one name stands there:
// whatever another user planted at NAME~ is replaced, never written through, and the
// kept version is the user's, no more open than the mode given. A folder there cannot
// be replaced: nothing is kept and the reason says why.
TEST_F(AtomicFileTest, KeptVersionIsNeverWrittenThroughWhatStandsAtItsName)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make files of another user";
    }
    const uid_t nobody = 65534;
    const struct
    {
        const char* What;
        std::function<void(const std::string& kept, const TempDir& elsewhere)> Plant;
        bool Kept;
    } cases[] = {
        {"another user's open file",
         [&](const std::string& kept, const TempDir&) {
             WriteBytes(kept, "");
             ASSERT_EQ(chown(kept.c_str(), nobody, nobody), 0);
             ASSERT_EQ(chmod(kept.c_str(), 0666), 0);
         },
         true},
        {"another user's link to a file elsewhere",
         [&](const std::string& kept, const TempDir& elsewhere) {
             std::filesystem::create_symlink(elsewhere.File("victim"), kept);
             ASSERT_EQ(lchown(kept.c_str(), nobody, nobody), 0);
         },
         true},
        {"a second name of a file elsewhere",
         [&](const std::string& kept, const TempDir& elsewhere) {
             ASSERT_EQ(link(elsewhere.File("victim").c_str(), kept.c_str()), 0);
         },
         true},
        {"a dangling link",
         [&](const std::string& kept, const TempDir& elsewhere) {
             std::filesystem::create_symlink(elsewhere.File("made"), kept);
             ASSERT_EQ(lchown(kept.c_str(), nobody, nobody), 0);
         },
         true},
        {"a named pipe", [&](const std::string& kept, const TempDir&) { ASSERT_EQ(mkfifo(kept.c_str(), 0666), 0); },
         true},
        {"the user's own file, more open",
         [&](const std::string& kept, const TempDir&) {
             WriteBytes(kept, "older");
             ASSERT_EQ(chmod(kept.c_str(), 0644), 0);
         },
         true},
        {"a folder", [&](const std::string& kept, const TempDir&) { ASSERT_EQ(mkdir(kept.c_str(), 0777), 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir shared;
        TempDir elsewhere;
        ASSERT_EQ(chmod(shared.Path().c_str(), 01777), 0);
        WriteBytes(elsewhere.File("victim"), "victim");
        const std::string kept = shared.File("memo.txt~");
        c.Plant(kept, elsewhere);
        struct stat of
        {
        };
        of.st_mode = S_IFREG | 0600;
        std::string reason;
        EXPECT_EQ(Platform::WriteKeptVersion(kept, "secret memos", of, reason), c.Kept) << reason;
        EXPECT_EQ(ReadBytes(elsewhere.File("victim")), "victim");
        EXPECT_EQ(StatOf(elsewhere.File("victim")).st_nlink, 1u);
        EXPECT_FALSE(TestSupport::FileExists(elsewhere.File("made")));
        if (c.Kept) {
            const struct stat st = StatOf(kept);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(ReadBytes(kept), "secret memos");
            EXPECT_EQ(Entries(shared.Path()), std::vector<std::string> {"memo.txt~"});
        } else {
            EXPECT_EQ(reason, std::strerror(EISDIR));
            EXPECT_TRUE(S_ISDIR(StatOf(kept).st_mode));
        }
    }
}

// The kept version is made as a new file in the file's place would be: the file's owner
// (for root) and group where allowed, else no group rights beyond the others', so a
// group the saver or a set-group-id folder gives it never reads what the file kept from it.
TEST_F(AtomicFileTest, KeptVersionTakesTheFilesGroupOrClosesItsGroupRights)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make files of other users and groups";
    }
    const gid_t folderGroup = 4242;
    const gid_t fileGroup = 12345;
    const struct
    {
        bool AsNobody;
        mode_t Mode;
        uid_t WantUid;
        gid_t WantGid;
        mode_t WantMode;
    } cases[] = {
        {false, 0640, 65534, fileGroup, 0640}, // root keeps owner and group
        {true, 0640, 65534, folderGroup, 0600}, // nobody is not of the file's group
        {true, 0644, 65534, folderGroup, 0644}, // others may read it already
        {true, 0660, 65534, folderGroup, 0600},
    };
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.AsNobody) + " " + std::to_string(c.Mode));
        const std::string folder = dir.File("setgid");
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chown(folder.c_str(), 0, folderGroup), 0);
        ASSERT_EQ(chmod(folder.c_str(), 02777), 0);
        struct stat of
        {
        };
        of.st_mode = S_IFREG | c.Mode;
        of.st_uid = 65534;
        of.st_gid = fileGroup;
        const std::string kept = folder + "/memo.txt~";
        const auto write = [&] {
            std::string reason;
            return Platform::WriteKeptVersion(kept, "secret memos", of, reason) ? 0 : 1;
        };
        const int status = c.AsNobody ? TestSupport::RunUnprivileged(write) : write();
        if (status == 125) {
            GTEST_SKIP() << "cannot give up root here";
        }
        ASSERT_EQ(status, 0);
        const struct stat st = StatOf(kept);
        EXPECT_EQ(st.st_uid, c.WantUid);
        EXPECT_EQ(st.st_gid, c.WantGid);
        EXPECT_EQ(st.st_mode & 07777, c.WantMode);
        EXPECT_EQ(ReadBytes(kept), "secret memos");
        std::filesystem::remove_all(folder);
    }
    ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
}

// A file in a sticky folder the group or others may write is written only when it is the user's or the
// folder owner's: one planted there by anyone else would be handed the memos, so it is
// refused with the reason, as the system's protected_regular refuses it.
TEST_F(AtomicFileTest, FilePlantedInASharedStickyFolderIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make files of other users";
    }
    const uid_t folderOwner = 65534;
    const struct
    {
        uid_t FileOwner;
        mode_t FolderMode;
        bool Written;
    } cases[] = {{0, 01777, true},           {folderOwner, 01777, true}, {12345, 01777, false}, {12345, 01770, false},
                 {folderOwner, 01770, true}, {12345, 0777, true},        {12345, 01775, false}, {12345, 01755, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.FileOwner) + " " + std::to_string(c.FolderMode));
        TempDir shared;
        ASSERT_EQ(chown(shared.Path().c_str(), folderOwner, folderOwner), 0);
        ASSERT_EQ(chmod(shared.Path().c_str(), c.FolderMode), 0);
        const std::string path = shared.File("new.txt");
        WriteBytes(path, "");
        ASSERT_EQ(chown(path.c_str(), c.FileOwner, c.FileOwner), 0);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        std::string reason;
        EXPECT_EQ(Platform::CanReplaceFile(path, reason), c.Written) << reason;
        EXPECT_EQ(Platform::WriteFileAtomically(path, "secret memos", &reason), c.Written);
        EXPECT_EQ(reason, c.Written ? "" : Platform::OthersSharedFileReason);
        EXPECT_EQ(ReadBytes(path), c.Written ? "secret memos" : "");
        if (!c.Written) {
            EXPECT_EQ(StatOf(path).st_uid, c.FileOwner);
            EXPECT_EQ(Entries(shared.Path()), std::vector<std::string> {"new.txt"});
        }
    }
}

// A link in a sticky folder others may write is followed when it is the user's or the
// folder owner's; one planted there by anyone else is refused, as the system refuses it.
TEST_F(AtomicFileTest, LinkInASharedStickyFolderIsFollowedOnlyWhenItsOwnerIsTrusted)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make links of other users";
    }
    const uid_t folderOwner = 65534;
    const struct
    {
        uid_t LinkOwner;
        bool Followed;
    } cases[] = {{0, true}, {folderOwner, true}, {12345, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.LinkOwner);
        TempDir shared;
        TempDir elsewhere;
        ASSERT_EQ(chown(shared.Path().c_str(), folderOwner, folderOwner), 0);
        ASSERT_EQ(chmod(shared.Path().c_str(), 01777), 0);
        WriteBytes(elsewhere.File("real.txt"), "old");
        const std::string link = shared.File("memo.txt");
        std::filesystem::create_symlink(elsewhere.File("real.txt"), link);
        ASSERT_EQ(lchown(link.c_str(), c.LinkOwner, c.LinkOwner), 0);
        std::string reason;
        EXPECT_EQ(Platform::CanReplaceFile(link, reason), c.Followed) << reason;
        EXPECT_EQ(Platform::WriteFileAtomically(link, "new", &reason), c.Followed);
        EXPECT_EQ(reason, c.Followed ? "" : std::strerror(EACCES));
        EXPECT_EQ(ReadBytes(elsewhere.File("real.txt")), c.Followed ? "new" : "old");
        EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
    }
}

// An in-place write that fails anywhere puts the old bytes back, whether the new file
// is longer or shorter, and the file keeps its names.
TEST_F(AtomicFileTest, InPlaceWriteThatFailsPutsTheOldBytesBack)
{
    const std::string longer(5000, 'n');
    const struct
    {
        const char* What;
        std::string Old;
        std::string New;
        std::size_t FailAt;
    } cases[] = {
        {"at the start", "old bytes", longer, 0},
        {"inside the old length", std::string(3000, 'o'), longer, 1000},
        {"beyond the old length", "old bytes", longer, 4000},
        {"in the last piece of a shorter file", std::string(3000, 'o'), std::string(1500, 'n'), 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteBytes(dir.File("memo.txt"), c.Old);
        ASSERT_EQ(link(dir.File("memo.txt").c_str(), dir.File("other.txt").c_str()), 0);
        const ino_t inode = StatOf(dir.File("memo.txt")).st_ino;
        const std::size_t failAt = c.FailAt;
        Platform::SetWriteFaultHook([failAt](std::size_t written) { return written >= failAt; });
        Platform::AtomicFile out;
        ASSERT_TRUE(out.Open(dir.File("memo.txt")));
        ASSERT_TRUE(out.InPlace());
        // In pieces, so the hook meets the failure between two of them.
        for (std::size_t at = 0; at < c.New.size(); at += 1000) {
            ASSERT_TRUE(out.Write(c.New.substr(at, 1000)));
        }
        EXPECT_FALSE(out.Commit());
        Platform::SetWriteFaultHook(nullptr);
        EXPECT_EQ(out.Reason(), std::strerror(EIO));
        EXPECT_TRUE(ReadBytes(dir.File("other.txt")) == c.Old) << ReadBytes(dir.File("other.txt")).size();
        EXPECT_EQ(StatOf(dir.File("memo.txt")).st_ino, inode);
        EXPECT_EQ(StatOf(dir.File("memo.txt")).st_nlink, 2u);
        EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string> {"memo.txt", "other.txt"}));
        std::filesystem::remove(dir.File("memo.txt"));
        std::filesystem::remove(dir.File("other.txt"));
    }
}

// Past the file size limit a write fails, or ends the program by SIGXFSZ, half done, and
// the old bytes could not all go back past it either: an in-place write that would cross
// the limit is refused before anything is touched.
TEST_F(AtomicFileTest, InPlaceWritePastTheFileSizeLimitIsRefusedUntouched)
{
    const std::string old(3000, 'o');
    for (const bool ignored : {true, false}) {
        for (const std::size_t size : {std::size_t(100), std::size_t(5000)}) {
            SCOPED_TRACE(std::to_string(size) + (ignored ? " bytes, SIGXFSZ ignored" : " bytes"));
            WriteBytes(dir.File("memo.txt"), old);
            ASSERT_EQ(link(dir.File("memo.txt").c_str(), dir.File("other.txt").c_str()), 0);
            const pid_t pid = fork();
            if (pid == 0) {
                std::signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
                struct rlimit small
                {
                };
                getrlimit(RLIMIT_FSIZE, &small);
                small.rlim_cur = 2048;
                setrlimit(RLIMIT_FSIZE, &small);
                Platform::AtomicFile out;
                const bool refused = out.Open(dir.File("memo.txt")) && out.InPlace()
                    && out.Write(std::string(size / 2, 'n')) && out.Write(std::string(size - size / 2, 'n'))
                    && !out.Commit() && out.Reason() == std::strerror(EFBIG);
                _exit(refused ? 0 : 1);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            EXPECT_TRUE(ReadBytes(dir.File("other.txt")) == old) << ReadBytes(dir.File("other.txt")).size();
            std::filesystem::remove(dir.File("memo.txt"));
            std::filesystem::remove(dir.File("other.txt"));
        }
    }
}

TEST_F(AtomicFileTest, InPlaceWithoutCommitLeavesTheOldBytes)
{
    WriteBytes(dir.File("memo.txt"), "old");
    ASSERT_EQ(link(dir.File("memo.txt").c_str(), dir.File("other.txt").c_str()), 0);
    {
        Platform::AtomicFile out;
        ASSERT_TRUE(out.Open(dir.File("memo.txt")));
        ASSERT_TRUE(out.InPlace());
        ASSERT_TRUE(out.Write("new and longer"));
    }
    EXPECT_EQ(ReadBytes(dir.File("other.txt")), "old");
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string> {"memo.txt", "other.txt"}));
}

// A settings file holds the password's hash: the caller asks for a private new file.
TEST_F(AtomicFileTest, NewFileTakesTheModeAskedForLessTheUmask)
{
    NamedTemporaryFiles();
    const struct
    {
        mode_t Umask;
        mode_t Mode;
    } cases[] = {{022, 0600}, {0, 0600}, {077, 0600}, {0277, 0400}};
    for (const auto& c : cases) {
        const mode_t was = umask(c.Umask);
        std::vector<mode_t> whileWritten;
        Platform::SetWriteFaultHook([&](std::size_t) {
            for (const std::string& name : Entries(dir.Path())) {
                whileWritten.push_back(StatOf(dir.File(name)).st_mode & 07777);
            }
            return false;
        });
        const bool ok = Platform::WriteFileAtomically(dir.File("new.ini"), "x", nullptr, 0600);
        Platform::SetWriteFaultHook(nullptr);
        umask(was);
        ASSERT_TRUE(ok);
        EXPECT_EQ(StatOf(dir.File("new.ini")).st_mode & 07777, c.Mode) << std::oct << c.Umask;
        EXPECT_EQ(whileWritten, std::vector<mode_t> {c.Mode}) << "the temporary file was more open";
        std::filesystem::remove(dir.File("new.ini"));
    }
}

namespace {
} // namespace

// Whichever of the four signals ends the program mid-write, no temporary file is left
// and the target holds its old bytes, written back where it was written in place.
TEST_F(AtomicFileTest, SignalMidWriteLeavesTheOldFileAndNoTemporaryFile)
{
    const std::string old(4000, 'o');
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (const bool linked : {false, true}) {
            // The named temporary file and the copy of the old bytes are what there is to remove.
            Platform::SetUnnamedTemporaryFiles(linked);
            SCOPED_TRACE(std::string(strsignal(sig)) + (linked ? ", in place" : ", replaced"));
            WriteBytes(dir.File("memo.txt"), old);
            if (linked) {
                ASSERT_EQ(link(dir.File("memo.txt").c_str(), dir.File("other.txt").c_str()), 0);
            }
            const int ended = TestSupport::SignalThatEnded([&] {
                Platform::SetWriteFaultHook([sig](std::size_t written) {
                    if (written >= 3000) {
                        raise(sig);
                    }
                    return false;
                });
                Platform::AtomicFile out;
                if (out.Open(dir.File("memo.txt")) && out.InPlace() == linked) {
                    for (int i = 0; i < 6; ++i) {
                        out.Write(std::string(1000, 'n'));
                    }
                    out.Commit();
                }
            });
            EXPECT_EQ(ended, sig);
            EXPECT_TRUE(ReadBytes(dir.File("memo.txt")) == old) << ReadBytes(dir.File("memo.txt")).size();
            EXPECT_EQ(Entries(dir.Path()),
                      linked ? (std::vector<std::string> {"memo.txt", "other.txt"})
                             : std::vector<std::string> {"memo.txt"});
            std::filesystem::remove(dir.File("other.txt"));
        }
    }
}

// An ignored signal (nohup, a background job) stays ignored: the write goes through.
TEST_F(AtomicFileTest, IgnoredSignalDoesNotEndTheWrite)
{
    WriteBytes(dir.File("memo.txt"), "old");
    const int ended = TestSupport::SignalThatEnded([&] {
        std::signal(SIGHUP, SIG_IGN);
        Platform::InstallSignalCleanup();
        Platform::SetWriteFaultHook([](std::size_t) {
            raise(SIGHUP);
            return false;
        });
        _exit(Platform::WriteFileAtomically(dir.File("memo.txt"), "new") ? 0 : 1);
    });
    EXPECT_EQ(ended, 100);
    EXPECT_EQ(ReadBytes(dir.File("memo.txt")), "new");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> {"memo.txt"});
}
