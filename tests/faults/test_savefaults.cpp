// Saving into a place that fails, through every user of the one file writer:
// the memo file save, palnote.ini and palnote-cli's OUT (merge writes it, receive
// checks it before the transfer). Each user fails and says why, the old file or
// whatever stood at the target stays as it was, and no temporary file is left.

#include "tests/faults/faults_support.h"

#include "formats/memofile.h"
#include "platform/atomicfile.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/uihooks.h"
#include "tests/support/messagebox.h"
#include "tests/support/organizer_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using TestSupport::ProcessResult;
using TestSupport::ReadBytes;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

// The values are single bits, so Row::Users can hold a set of users in one int and Combos() can
// test membership with &. InProcess is 1 | 2 = 3, Everyone is 15. A new user needs the next free
// bit, an entry in Users[] and a case in Attempt().
enum User
{
    MemoFile = 1,
    Settings = 2,
    CliMerge = 4,
    CliReceive = 8
};
// These users write from the test's own process or a child of it, so a hook set with
// Platform::SetWriteFaultHook reaches them. The command line users are separate programs and would
// not see it, which is why Fault::Hook rows must stay within this set.
constexpr int InProcess = MemoFile | Settings;
constexpr int Everyone = MemoFile | Settings | CliMerge | CliReceive;

// Tells the test body what to arrange around the write. The target itself is built by Row::Make in
// each case.
enum class Fault
{
    None, // the place itself refuses the file
    Hook, // the disk fills up (Platform::SetWriteFaultHook)
    SizeLimit // the file may not grow (RLIMIT_FSIZE, which binds root too)
};

// What a row leaves at the target, and how to see that it is still there.
struct Target
{
    std::string Path;
    // Called after the failed write. It is null when Skip is set, so Skip has to be looked at
    // first.
    std::function<std::string()> Kept; // "" when intact
    std::string Skip; // why the place cannot be made here
};

// One place and one way of failing. The table fills the fields by position, and FailAt comes last
// with a default so that rows without a hook can leave it out. A Fault::Hook row must supply it,
// since the test calls it unchecked and an empty std::function throws.
struct Row
{
    const char* Name;
    int Users;
    std::string Reason; // the reason every user gives
    bool Unprivileged; // a permission refusal: run as an ordinary user, also under root
    Fault What;
    // Must be in sorted order, because the test sorts the folder's real entries before comparing.
    // An empty list means the folder has to stay empty.
    std::vector<std::string> Entries; // the test folder afterwards
    std::function<Target(const TempDir&, const std::string& oldBytes)> Make;
    // For Fault::Hook: the byte count at which the disk is full, given the new file.
    std::function<std::size_t(const std::string&)> FailAt = nullptr;
};

// Expected reasons are taken from the C library instead of being spelled out, so they follow its
// wording for the error number.
std::string Err(int e)
{
    return std::strerror(e);
}

// An old file at dir/name holding oldBytes, kept byte for byte.
Target OldFile(const TempDir& dir, const std::string& name, const std::string& oldBytes, mode_t mode)
{
    const std::string path = dir.File(name);
    // Written before the mode is set, as a mode such as 0444 would refuse this write to an
    // ordinary owner. The chmod afterwards also gives the exact mode, which a mode passed at
    // creation would not because of the umask.
    WriteBytes(path, oldBytes);
    ::chmod(path.c_str(), mode);
    // The lambda holds copies of the path and bytes, since it runs long after this function has
    // returned.
    return {path, [path, oldBytes] { return ReadBytes(path) == oldBytes ? "" : "the old file was changed"; }, ""};
}

bool Is(const std::string& path, mode_t type)
{
    struct stat st
    {
    };
    // lstat looks at the name itself, so a symbolic link counts as S_IFLNK and not as what it
    // points to. A missing path gives false, so a deleted target is noticed as well as a replaced
    // one.
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// The old file at dir/memo.txt with a second name dir/link.txt: it is written in place,
// and both names keep the old bytes and the one inode.
Target HardLinked(const TempDir& dir, const std::string& oldBytes, mode_t folderMode = 0700)
{
    Target t = OldFile(dir, "memo.txt", oldBytes, 0666);
    const std::string link = dir.File("link.txt");
    struct stat st
    {
    };
    // The inode number is needed by the check below, so a failing stat skips the row just as a
    // failing link does.
    if (::link(t.Path.c_str(), link.c_str()) != 0 || ::stat(t.Path.c_str(), &st) != 0) {
        return {t.Path, nullptr, "no hard link can be made here: " + std::string(std::strerror(errno))};
    }
    ::chmod(dir.Path().c_str(), folderMode);
    // Replaces the plain byte check from OldFile with a stricter one that also watches the inode
    // and the link count.
    t.Kept = [path = t.Path, link, oldBytes, inode = st.st_ino] {
        struct stat now
        {
        };
        // If a new file were renamed over memo.txt, link.txt would keep its old inode but its link
        // count would drop from 2 to 1. Looking at the second name therefore reveals a replacement
        // of the first.
        if (::stat(link.c_str(), &now) != 0 || now.st_ino != inode || now.st_nlink != 2) {
            return "the names no longer share the file";
        }
        return ReadBytes(path) == oldBytes && ReadBytes(link) == oldBytes ? "" : "the old bytes were not put back";
    };
    return t;
}

std::string MemoHeaderOf(const std::string& bytes)
{
    // The inner find gives the end of the first line, and the outer one searches from just behind
    // it for the end of the second. With "a\r\nbc\r\n..." they give 1 and 5, so the result is the
    // first 7 bytes. The input must contain two line ends.
    const std::size_t second = bytes.find("\r\n", bytes.find("\r\n") + 2);
    return bytes.substr(0, second + 2);
}

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"MissingFolder",
         Everyone,
         Err(ENOENT),
         false,
         Fault::None,
         {},
         [](const TempDir& dir, const std::string&) {
             const std::string path = dir.File("no/such/dir/memo.txt");
             return Target {path,
                            [dir = dir.File("no")] { return TestSupport::FileExists(dir) ? "made a folder" : ""; }, ""};
         }},
        {"FileAsFolder",
         Everyone,
         Err(ENOTDIR),
         false,
         Fault::None,
         {"notadir"},
         [](const TempDir& dir, const std::string&) {
             WriteBytes(dir.File("notadir"), "x");
             return Target {dir.File("notadir") + "/memo.txt",
                            [f = dir.File("notadir")] { return ReadBytes(f) == "x" ? "" : "the file was changed"; },
                            ""};
         }},
        {"DirectoryAsTarget",
         Everyone,
         Err(EISDIR),
         false,
         Fault::None,
         {"sub"},
         [](const TempDir& dir, const std::string&) {
             const std::string path = dir.File("sub");
             ::mkdir(path.c_str(), 0755);
             WriteBytes(path + "/keep", "x");
             return Target {path,
                            [path] {
                                return Is(path, S_IFDIR) && ReadBytes(path + "/keep") == "x" ? ""
                                                                                             : "the directory changed";
                            },
                            ""};
         }},
        {"NamedPipe",
         Everyone,
         Platform::NotRegularFileReason,
         false,
         Fault::None,
         {"pipe"},
         [](const TempDir& dir, const std::string&) {
             const std::string path = dir.File("pipe");
             ::mkfifo(path.c_str(), 0644);
             return Target {path, [path] { return Is(path, S_IFIFO) ? "" : "the named pipe was replaced"; }, ""};
         }},
        {"LinkToANamedPipe",
         Everyone,
         Platform::NotRegularFileReason,
         false,
         Fault::None,
         {"link.txt", "pipe"},
         [](const TempDir& dir, const std::string&) {
             const std::string pipe = dir.File("pipe");
             const std::string link = dir.File("link.txt");
             ::mkfifo(pipe.c_str(), 0600);
             std::filesystem::create_symlink(pipe, link);
             return Target {link,
                            [pipe, link] {
                                return Is(pipe, S_IFIFO) && Is(link, S_IFLNK) ? ""
                                                                              : "the link or the pipe was replaced";
                            },
                            ""};
         }},
        // A device node of the same numbers as /dev/null, so a writer that did replace it harms nothing.
        {"Device",
         Everyone,
         Platform::NotRegularFileReason,
         false,
         Fault::None,
         {"null"},
         [](const TempDir& dir, const std::string&) {
             const std::string path = dir.File("null");
             if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                 return Target {path, nullptr, "no device node can be made here: " + Err(errno)};
             }
             return Target {path, [path] { return Is(path, S_IFCHR) ? "" : "the device was replaced"; }, ""};
         }},
        {"DanglingLinkIntoAMissingFolder",
         Everyone,
         Err(ENOENT),
         false,
         Fault::None,
         {"link.txt"},
         [](const TempDir& dir, const std::string&) {
             const std::string link = dir.File("link.txt");
             std::filesystem::create_symlink(dir.File("gone/memo.txt"), link);
             return Target {link, [link] { return Is(link, S_IFLNK) ? "" : "the link was replaced"; }, ""};
         }},
        {"LinkLoop",
         Everyone,
         Err(ELOOP),
         false,
         Fault::None,
         {"a.txt", "b.txt"},
         [](const TempDir& dir, const std::string&) {
             std::filesystem::create_symlink("b.txt", dir.File("a.txt"));
             std::filesystem::create_symlink("a.txt", dir.File("b.txt"));
             return Target {dir.File("a.txt"),
                            [a = dir.File("a.txt"), b = dir.File("b.txt")] {
                                return Is(a, S_IFLNK) && Is(b, S_IFLNK) ? "" : "a link was replaced";
                            },
                            ""};
         }},
        {"UnwritableFile",
         Everyone,
         Err(EACCES),
         true,
         Fault::None,
         {"memo.txt"},
         [](const TempDir& dir, const std::string& old) {
             ::chmod(dir.Path().c_str(), 0777);
             return OldFile(dir, "memo.txt", old, 0444);
         }},
        // An existing file there is written in place (InPlace rows below); a new one cannot be made.
        {"UnwritableFolderForANewFile",
         Everyone,
         Err(EACCES),
         true,
         Fault::None,
         {},
         [](const TempDir& dir, const std::string&) {
             ::chmod(dir.Path().c_str(), 0555);
             const std::string path = dir.File("new.txt");
             return Target {path, [path] { return TestSupport::FileExists(path) ? "a file was made" : ""; }, ""};
         }},
        // Written in place, the file needs a copy of its old bytes beside it first (or a
        // kept version, which cannot be made there either), so that a kill halfway loses nothing.
        {"InPlaceInAnUnwritableFolder",
         Everyone,
         Platform::NoCopyFolderReason,
         true,
         Fault::None,
         {"memo.txt"},
         [](const TempDir& dir, const std::string& old) {
             ::chmod(dir.Path().c_str(), 0777);
             Target t = OldFile(dir, "memo.txt", old, 0666);
             ::chmod(dir.Path().c_str(), 0555);
             return t;
         }},
        // Written in place (the file has two names): a failed write puts the old bytes back.
        {"InPlaceHardLinkFullDiskAtTheStart",
         InProcess,
         Err(EIO),
         false,
         Fault::Hook,
         {"link.txt", "memo.txt"},
         [](const TempDir& dir, const std::string& old) { return HardLinked(dir, old); },
         [](const std::string&) { return std::size_t(0); }},
        {"InPlaceHardLinkFullDiskHalfway",
         MemoFile,
         Err(EIO),
         false,
         Fault::Hook,
         {"link.txt", "memo.txt"},
         [](const TempDir& dir, const std::string& old) { return HardLinked(dir, old); },
         [](const std::string& bytes) { return bytes.size() / 2; }},
        {"InPlaceHardLinkFileSizeLimit",
         MemoFile | Settings | CliMerge,
         Err(EFBIG),
         false,
         Fault::SizeLimit,
         {"link.txt", "memo.txt"},
         [](const TempDir& dir, const std::string& old) { return HardLinked(dir, old); }},
        // There the file is written in place, which needs its old bytes first.
        {"UnwritableFolderUnreadableFile",
         Everyone,
         Err(EACCES),
         true,
         Fault::None,
         {"memo.txt"},
         [](const TempDir& dir, const std::string& old) {
             ::chmod(dir.Path().c_str(), 0777);
             Target t = OldFile(dir, "memo.txt", old, 0222);
             ::chmod(dir.Path().c_str(), 0555);
             return t;
         }},
        {"FullDiskAtTheStart",
         InProcess,
         Err(EIO),
         false,
         Fault::Hook,
         {"memo.txt"},
         [](const TempDir& dir, const std::string& old) { return OldFile(dir, "memo.txt", old, 0644); },
         [](const std::string&) { return std::size_t(0); }},
        {"FullDiskAfterTenBytes",
         MemoFile,
         Err(EIO),
         false,
         Fault::Hook,
         {"memo.txt"},
         [](const TempDir& dir, const std::string& old) { return OldFile(dir, "memo.txt", old, 0644); },
         [](const std::string&) { return std::size_t(10); }},
        {"FullDiskAfterTheHeader",
         MemoFile,
         Err(EIO),
         false,
         Fault::Hook,
         {"memo.txt"},
         [](const TempDir& dir, const std::string& old) { return OldFile(dir, "memo.txt", old, 0644); },
         [](const std::string& bytes) { return MemoHeaderOf(bytes).size(); }},
        {"FullDiskHalfway",
         MemoFile,
         Err(EIO),
         false,
         Fault::Hook,
         {"memo.txt"},
         [](const TempDir& dir, const std::string& old) { return OldFile(dir, "memo.txt", old, 0644); },
         [](const std::string& bytes) { return bytes.size() / 2; }},
        {"FullDiskBeforeTheLastLine",
         MemoFile,
         Err(EIO),
         false,
         Fault::Hook,
         {"memo.txt"},
         [](const TempDir& dir, const std::string& old) { return OldFile(dir, "memo.txt", old, 0644); },
         [](const std::string& bytes) { return bytes.rfind("\r\n\"D\"") + 2; }},
        {"FullDiskForANewFile",
         InProcess,
         Err(EIO),
         false,
         Fault::Hook,
         {},
         [](const TempDir& dir, const std::string&) {
             const std::string path = dir.File("new.txt");
             return Target {path, [path] { return TestSupport::FileExists(path) ? "a file was made" : ""; }, ""};
         },
         [](const std::string&) { return std::size_t(0); }},
        {"FileSizeLimit",
         MemoFile | Settings | CliMerge,
         Err(EFBIG),
         false,
         Fault::SizeLimit,
         {"memo.txt"},
         [](const TempDir& dir, const std::string& old) { return OldFile(dir, "memo.txt", old, 0644); }},
    };
    return rows;
}

// Ties a user's bit to the name that appears in test names and failure reports.
struct UserInfo
{
    User Id;
    const char* Name;
};

const UserInfo Users[]
    = {{MemoFile, "MemoFile"}, {Settings, "Settings"}, {CliMerge, "CliMerge"}, {CliReceive, "CliReceive"}};

struct Combo
{
    // An index into Rows(), which keeps the test parameter small and easy to copy.
    std::size_t Row;
    UserInfo Who;
};

// GoogleTest finds this function through the type of its argument and uses it to show the
// parameter in reports. Without it the raw bytes would be printed.
void PrintTo(const Combo& c, std::ostream* os)
{
    *os << Rows()[c.Row].Name << " by " << c.Who.Name;
}

std::vector<Combo> Combos()
{
    std::vector<Combo> all;
    for (std::size_t r = 0; r < Rows().size(); ++r) {
        for (const UserInfo& u : Users) {
            // Keeps the users whose bit is set in the row. FileSizeLimit has 1 | 2 | 4 = 7, and 7
            // & 8 is 0, so it gives three combinations and none for CliReceive.
            if (Rows()[r].Users & u.Id) {
                all.push_back({r, u});
            }
        }
    }
    return all;
}

// Everything a save may touch, for "the store is as before" checks.
struct Snapshot
{
    // The state is flattened into strings so that two snapshots can be compared with one vector
    // comparison.
    std::vector<std::string> Fields;
    explicit Snapshot(const MemoStore& s)
    {
        Fields.push_back(std::to_string(s.RecordCount) + "/" + std::to_string(s.VisibleCount) + "/"
                         + std::to_string(s.SecretShown));
        // Goes through the whole of Record, not just what the visible index refers to, so a change
        // to a hidden memo is noticed too.
        for (const MemoRecord& r : s.Record) {
            Fields.push_back(r.Tag + "|" + r.Secret + "|" + r.CategoryCode + "|" + r.CategoryName + "|" + r.Text);
        }
        // Stops at VisibleCount: what lies behind it in VisibleIndex and SortKey is not compared.
        for (int p = 0; p < s.VisibleCount; ++p) {
            Fields.push_back(std::to_string(s.VisibleIndex[p]) + "|" + s.SortKey[p]);
        }
    }
    bool operator==(const Snapshot& o) const { return Fields == o.Fields; }
};

// Holds a comment, a blank after one equals sign and a second section besides the key that gets
// written. The byte comparison therefore also catches changes to the surrounding text.
const std::string IniBytes = "; settings\r\n[Position]\r\nTop= 120\r\nLeft=-3\r\n\r\n[Option]\r\nPort=2\r\n";

// GoogleTest makes a new fixture for each combination, so folders, store and flags start afresh.
// SetUp prepares the old and new bytes, Attempt makes the failing write as one user, and the test
// body arranges the fault around it.
class SaveFailure : public ::testing::TestWithParam<Combo>
{
protected:
    void SetUp() override
    {
        // The new store asks for 40 memos of 1000 text bytes, the old one for 12 of 200. With
        // about 40,000 against 2,400 bytes of text, a write that stops halfway has already run
        // past the old length, so putting the old file back means shortening it as well.
        Faults::FillStore(*store, 40, 1000, 2);
        MemoStore old;
        Faults::FillStore(old, 12, 200, 1);
        // Inputs and probes live apart from the test folder, readable by everyone.
        ::chmod(inputs.Path().c_str(), 0755);
        ASSERT_TRUE(SaveMemoFile(old, inputs.File("old.txt")));
        // Saved before a fault is in force. This file is the input for merge and also gives the
        // bytes a successful save must produce.
        ASSERT_TRUE(SaveMemoFile(*store, inputs.File("in.txt")));
        ::chmod(inputs.File("in.txt").c_str(), 0644);
        oldMemo = ReadBytes(inputs.File("old.txt"));
        newMemo = ReadBytes(inputs.File("in.txt"));
        WriteBytes(inputs.File("probe.ini"), IniBytes);
        // Must use the same section, key and value as Attempt and the retry at the end of the
        // test, because the result becomes the expected new settings file.
        ASSERT_TRUE(WritePrivateProfileString("Position", "Top", " 1", inputs.File("probe.ini")));
        newIni = ReadBytes(inputs.File("probe.ini"));
    }
    void TearDown() override
    {
        // TearDown also runs after a skip or a failed ASSERT, so the hooks cannot leak into the
        // next test. The folder gets its owner rights back before the fixture's members, dir among
        // them, are destroyed.
        Platform::SetWriteFaultHook(nullptr);
        Platform::SetBusyHooks(nullptr, nullptr);
        Platform::StopRecording();
        ::chmod(dir.Path().c_str(), 0700);
    }

    // The failing write as the user makes it; "" when it failed exactly as it should.
    std::string Attempt(User who, const std::string& path, const std::string& reason)
    {
        switch (who) {
        case MemoFile:
            return SaveFails(path, reason);
        case Settings:
            // The call answers just success or failure and the reason is not compared for this
            // user. Zero is the expected result.
            return WritePrivateProfileString("Position", "Top", " 1", path) ? "the settings write reported success"
                                                                            : "";
        case CliMerge:
            return CliFails({PALNOTE_CLI_PATH, "merge", "-o", path, inputs.File("in.txt")}, path, reason);
        case CliReceive:
            // Made for the receive case alone, on first use. The fixture owns it, so it outlives
            // the command that talks to it.
            if (!sim) {
                sim = std::make_unique<TestSupport::OrganizerSim>();
            }
            // Without the check the command would wait for the organizer until the timeout (status 3).
            return CliFails({PALNOTE_CLI_PATH, "receive", "--device", sim->SlavePath(), "-o", path, "--timeout", "3"},
                            path, reason);
        }
        // Reached if who is none of the four enumerators; the text makes the test fail.
        return "no such user";
    }

    // One failure message with the exclamation icon and a beep, naming the file and
    // the reason; the pointer restored; the store (secrets hidden) as before.
    std::string SaveFails(const std::string& path, const std::string& reason)
    {
        const Snapshot before(*store);
        int begin = 0;
        int end = 0;
        // Counts how often the busy pointer is set and restored. The lambdas refer to local
        // variables, so they must be removed before this function returns.
        Platform::SetBusyHooks([&begin] { ++begin; }, [&end] { ++end; });
        Platform::StartRecording();
        const bool saved = SaveMemoFile(*store, path);
        Platform::SetBusyHooks(nullptr, nullptr);
        if (saved) {
            return "the save reported success";
        }
        std::string problems;
        const auto& shown = Platform::RecordedMessages();
        // Returns at once, because the checks below read shown[0] and need exactly one message.
        if (shown.size() != 1) {
            return std::to_string(shown.size()) + " messages";
        }
        // Three lines: the sentence, the path and the reason. The command line program prints the
        // same parts joined by blanks, see CliFails.
        const std::string expected = "ファイルを保存できませんでした\n" + path + "\n" + reason;
        if (shown[0].Text != expected) {
            problems += "message \"" + shown[0].Text + "\"; ";
        }
        if (shown[0].Flags != Platform::vbExclamation || shown[0].Title != "PALNOTE" || !shown[0].Beeped
            || Platform::RecordedBeeps() != 1) {
            problems += "not an exclamation box with one beep; ";
        }
        // A count of zero means the pointer was never set, which is a problem too. Otherwise each
        // begin needs its end, on the failing path as well.
        if (begin == 0 || begin != end) {
            problems += "the pointer was not restored; ";
        }
        if (!(Snapshot(*store) == before)) {
            problems += "the store changed; ";
        }
        return problems;
    }

    // Exit status 2, nothing on standard output, and one line on standard error:
    // the save failure as the window program words it, line breaks as blanks.
    std::string CliFails(const std::vector<std::string>& argv, const std::string& path, const std::string& reason)
    {
        // The flag is set by the test body before Attempt. In that case the child runs as an
        // ordinary user, which is why the inputs folder and in.txt are readable by everyone.
        const ProcessResult r = unprivileged ? TestSupport::RunUnprivilegedProcess(argv, "", inputs.Path())
                                             : TestSupport::RunProcess(argv, "", inputs.Path());
        std::string problems;
        if (r.ExitCode != 2) {
            problems += "exit status " + std::to_string(r.ExitCode) + "; ";
        }
        if (!r.Out.empty()) {
            problems += "output \"" + r.Out + "\"; ";
        }
        // Compared as a whole, so an additional line or a missing final line break fails as well.
        if (r.Err != "palnote-cli: ファイルを保存できませんでした " + path + " " + reason + "\n") {
            problems += "error output \"" + r.Err + "\"; ";
        }
        return problems;
    }

    // A CLI run under a file size limit; the signal ignored so the write fails instead.
    // No kept version: the limit is to stop the write of the file itself.
    std::string CliUnderSizeLimit(const std::string& path, const std::string& reason)
    {
        // The shell takes the program path as $0 and the rest as "$@", so no path is parsed as
        // shell text. An ignored signal stays ignored across exec, and exec lets the program
        // replace the shell, so the exit status is its own. One block is far less than the merged
        // file needs.
        const ProcessResult r
            = TestSupport::RunProcess({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                       PALNOTE_CLI_PATH, "merge", "--no-backup", "-o", path, inputs.File("in.txt")},
                                      "", inputs.Path());
        std::string problems;
        if (r.ExitCode != 2) {
            problems += "exit status " + std::to_string(r.ExitCode) + "; ";
        }
        if (r.Err != "palnote-cli: ファイルを保存できませんでした " + path + " " + reason + "\n") {
            problems += "error output \"" + r.Err + "\"; ";
        }
        return problems;
    }

    // As Attempt, in a child that gave up root when the tests run as root; ran is
    // false when that could not be done.
    std::string AttemptUnprivileged(User who, const std::string& path, const std::string& reason, bool& ran)
    {
        // CliFails starts these programs without root itself, so no further child is needed here.
        if (who == CliMerge || who == CliReceive) {
            ran = true;
            return Attempt(who, path, reason);
        }
        // The child has its own copy of memory, so its problem text has to come back through a
        // pipe.
        int pipe[2];
        if (::pipe(pipe) != 0) {
            ran = false;
            return "";
        }
        const int status = TestSupport::RunUnprivileged([&] {
            const std::string problems = Attempt(who, path, reason);
            // The parent starts reading after the child has ended, so the text must fit into the
            // pipe or the child would block. Hence the cut at 4096 bytes. An empty text writes
            // nothing and gives status 0.
            const ssize_t n = ::write(pipe[1], problems.data(), std::min<std::size_t>(problems.size(), 4096));
            return n < 0 ? 2 : problems.empty() ? 0 : 1;
        });
        ::close(pipe[1]);
        std::string problems;
        char buf[4096];
        ssize_t n;
        // Reads until end of file, which arrives because the parent has closed its own write end
        // first. With that end still open the loop would wait forever.
        while ((n = ::read(pipe[0], buf, sizeof buf)) > 0) {
            problems.append(buf, static_cast<std::size_t>(n));
        }
        ::close(pipe[0]);
        // Status 125 is taken to mean that root could not be given up, and the test is then
        // skipped.
        ran = status != 125;
        // A child that ended badly without leaving a text still counts as a failure: status 2 with
        // an empty pipe gives "status 2".
        return status == 0 || !problems.empty() ? problems : "status " + std::to_string(status);
    }

    std::string OldBytes(User who) const { return who == Settings ? IniBytes : oldMemo; }
    const std::string& NewBytes(User who) const { return who == Settings ? newIni : newMemo; }

    // Its entries are compared with the row's list at the end, so helper files must go into inputs
    // instead.
    TempDir dir;
    TempDir inputs;
    std::unique_ptr<MemoStore> store = std::make_unique<MemoStore>();
    std::unique_ptr<TestSupport::OrganizerSim> sim;
    std::string oldMemo;
    std::string newMemo;
    std::string newIni;
    bool unprivileged = false;
};

TEST_P(SaveFailure, IsToldAndLeavesTheTargetAsItWas)
{
    const Row& row = Rows()[GetParam().Row];
    const User who = GetParam().Who.Id;
    // No private folder for the old bytes can be made, whatever HOME is: where the
    // target's folder takes no new file the refusal is the point.
    const TestSupport::ScopedEnv noCache("XDG_CACHE_HOME", dir.File("gone/cache"));
    const Target target = row.Make(dir, OldBytes(who));
    if (!target.Skip.empty()) {
        GTEST_SKIP() << target.Skip;
    }
    // What the write makes once it goes through.
    const std::string newBytes
        = who == Settings && !TestSupport::FileExists(target.Path) ? "[Position]\r\nTop= 1\r\n" : NewBytes(who);

    std::string problems;
    if (row.Unprivileged) {
        unprivileged = true;
        bool ran = true;
        if (row.What == Fault::Hook) {
            const std::size_t failAt = row.FailAt(newBytes);
            Platform::SetWriteFaultHook([failAt](std::size_t written) { return written >= failAt; });
        }
        problems = AttemptUnprivileged(who, target.Path, row.Reason, ran);
        Platform::SetWriteFaultHook(nullptr);
        if (!ran) {
            ::chmod(dir.Path().c_str(), 0700);
            GTEST_SKIP() << "cannot give up root here, so the permissions would not bind";
        }
    } else if (row.What == Fault::Hook) {
        const std::size_t failAt = row.FailAt(newBytes);
        Platform::SetWriteFaultHook([failAt](std::size_t written) { return written >= failAt; });
        problems = Attempt(who, target.Path, row.Reason);
        Platform::SetWriteFaultHook(nullptr);
    } else if (row.What == Fault::SizeLimit && who == CliMerge) {
        problems = CliUnderSizeLimit(target.Path, row.Reason);
    } else if (row.What == Fault::SizeLimit) {
        struct rlimit old
        {
        };
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = 16;
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        problems = Attempt(who, target.Path, row.Reason);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    } else {
        problems = Attempt(who, target.Path, row.Reason);
    }
    ::chmod(dir.Path().c_str(), 0700);

    EXPECT_EQ(problems, "");
    EXPECT_EQ(target.Kept(), "");
    std::vector<std::string> entries = Faults::DirEntries(dir.Path());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, row.Entries) << "no temporary file is left";

    if (row.What == Fault::Hook) {
        // The hook sees every byte: with room again (past the last byte) the write goes through.
        const std::size_t total = newBytes.size();
        Platform::SetWriteFaultHook([total](std::size_t written) { return written > total; });
        const bool ok = who == MemoFile ? SaveMemoFile(*store, target.Path)
                                        : WritePrivateProfileString("Position", "Top", " 1", target.Path);
        Platform::SetWriteFaultHook(nullptr);
        EXPECT_TRUE(ok);
        EXPECT_EQ(ReadBytes(target.Path).size(), total);
        EXPECT_TRUE(ReadBytes(target.Path) == newBytes) << "the retry wrote other bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Places, SaveFailure, ::testing::ValuesIn(Combos()),
                         [](const ::testing::TestParamInfo<Combo>& info) {
                             // Gives names such as FullDiskHalfway_MemoFile. GoogleTest accepts
                             // letters, digits and underscores here and needs each name to be
                             // unique.
                             return std::string(Rows()[info.param.Row].Name) + "_" + info.param.Who.Name;
                         });

} // namespace
