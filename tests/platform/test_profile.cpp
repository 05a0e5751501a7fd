/*
 * Pins down how integers and strings are read from an INI file, and the exact bytes that writing
 * them leaves behind. The fixture puts the same sample text into a fresh temporary directory
 * before each of its tests; a test then writes through WritePrivateProfileString and compares the
 * raw bytes, or reads the value back through the two getters. Other tests watch the file itself:
 * its mode and owner, symbolic links, paths that are no regular file, and the extra flag that
 * narrows the mode when a password hash goes in. The parameterised suite at the end feeds awkward
 * names and accepts either a refusal or a full round trip.
 */
#include "platform/profile.h"

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <future>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using TestSupport::DirEntries;
using TestSupport::ReadBytes;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

// The uneven spacing and letter case are part of the data. Several tests look up exact pieces such
// as "Top= 120" with find() and patch them to build the expected bytes, so changing a line here
// means changing those pieces too.
const std::string Sample = "; settings of the memo program\r\n"
                           "[Position]\r\n"
                           "Top= 120\r\n"
                           "left=-3\r\n"
                           "  Height = 4410 \r\n"
                           "\r\n"
                           "[Option]\r\n"
                           "Port=2\r\n"
                           "Speed=9600\r\n"
                           "; a comment inside a section\r\n"
                           "\r\n"
                           "[Import]\r\n"
                           "Log_C=\x81\x40\r\n";

// Masking with 07777 drops the file type bits and keeps the permissions along with set-uid,
// set-gid and sticky, so the result compares directly with an octal mode. The struct starts
// zeroed, so a failed stat shows up as mode 0.
mode_t ModeOf(const std::string& path)
{
    struct stat st
    {
    };
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Each TEST_F gets its own instance, so what one test writes is never seen by the next.
class Profile : public ::testing::Test
{
protected:
    void SetUp() override { WriteBytes(file, Sample); }

    // Must stay declared before the path below, whose initialiser calls dir.File().
    TempDir dir;
    std::string file = dir.File("palnote.ini");
};

} // namespace

// The fallback 7 is no value in the sample, so getting 7 back means the default was used and not
// some stored number.
TEST_F(Profile, ReadsIntegersWithCaseInsensitiveNames)
{
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 7, file), 120);
    EXPECT_EQ(GetPrivateProfileInt("POSITION", "top", 7, file), 120);
    EXPECT_EQ(GetPrivateProfileInt("position", "Left", 7, file), -3);
    EXPECT_EQ(GetPrivateProfileInt("Position", "Height", 7, file), 4410);
    EXPECT_EQ(GetPrivateProfileInt("Position", "Width", 7, file), 7); // missing key
    EXPECT_EQ(GetPrivateProfileInt("Option", "Top", 7, file), 7); // key of another section
    EXPECT_EQ(GetPrivateProfileInt("Nowhere", "Top", 7, file), 7); // missing section
    EXPECT_EQ(GetPrivateProfileInt("Option", "Port", 0, file), 2);
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 7, dir.File("none.ini")), 7); // missing file
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 7, dir.Path()), 7); // a directory
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 7, dir.File("pipe")), 7); // a named pipe, read without waiting
}

// An optional sign and the digits after it count, and reading stops at the first other character:
// "0x10" gives 0 because of the x, and "- 3" gives 0 because a blank follows the sign. A value
// without leading digits is 0, not the default; only an empty one falls back to 99. Quotes are
// taken off first, and numbers too large for an int stop at INT_MAX or INT_MIN.
TEST_F(Profile, ParsesIntegersLikeWindows)
{
    struct Case
    {
        const char* value;
        int expected;
    };
    const Case cases[] = {
        {"12", 12},
        {" 12", 12},
        {"12abc", 12},
        {"abc", 0},
        {"-3", -3},
        {"+7", 7},
        {"0x10", 0},
        {"-", 0},
        {"- 3", 0},
        {"007", 7},
        {"1 2", 1},
        {"\"5\"", 5},
        {"", 99},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    std::string text = "[N]\r\n";
    int i = 0;
    // Keys are numbered by position, k0, k1 and so on, since the values themselves could not serve
    // as key names.
    for (const Case& c : cases)
        text += "k" + std::to_string(i++) + "=" + c.value + "\r\n";
    WriteBytes(file, text);
    // The count restarts so that each case looks up the key it was written under.
    i = 0;
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileInt("N", "k" + std::to_string(i++), 99, file), c.expected) << c.value;
}

// Blanks and tabs around a value are trimmed first, then one matching pair of quotes is removed,
// so blanks inside the quotes survive. A lone or mismatched quote stays as text. The line splits
// at its first equals sign, which makes "k=a=b" the value "a=b". A key that is present but empty
// gives an empty string, not DEF.
TEST_F(Profile, ReadsStringsTrimmedAndUnquoted)
{
    struct Case
    {
        const char* line;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a=plain", "plain"},
        {"b =  spaced out  ", "spaced out"},
        {"c=\ttab\t", "tab"},
        {"d=\"quoted\"", "quoted"},
        {"e='single'", "single"},
        {"f=\" kept blanks \"", " kept blanks "},
        {"g=\"open", "\"open"},
        {"h=\"", "\""},
        {"i=\"mixed'", "\"mixed'"},
        {"j=", ""},
        {"k=a=b", "a=b"},
        {"l=\x95\x5C\x81\x40", "\x95\x5C\x81\x40"}, // raw Shift-JIS, trail byte 0x5C and full-width blank kept
    };
    std::string text = "[S]\r\n";
    for (const Case& c : cases)
        text += std::string(c.line) + "\r\n";
    WriteBytes(file, text);
    for (const Case& c : cases) {
        // The key is the first character of the line, so each case must begin with a different
        // letter.
        const std::string key(1, c.line[0]);
        EXPECT_EQ(GetPrivateProfileString("S", key, "DEF", 50, file), c.expected) << c.line;
    }
    EXPECT_EQ(GetPrivateProfileString("S", "missing", "DEF", 50, file), "DEF");
    EXPECT_EQ(GetPrivateProfileString("Import", "Log_C", "", 50, dir.File("none.ini")), "");
}

// The size counts the terminating zero of a C buffer: 50 leaves room for 49 bytes, and both 1 and
// 0 leave room for none. The default is cut in the same way as a stored value.
TEST_F(Profile, CutsLongValuesToSizeMinusOneBytes)
{
    const std::string sixty(60, 'x');
    const std::string fortyEight(48, 'y');
    // The three values sit around the limit: 60 bytes are cut, 49 just fit, and 48 plus a two-byte
    // character make 50, so only the lead byte 0x82 of that character is left.
    WriteBytes(file,
               "[P]\r\nlong=" + sixty + "\r\nexact=" + std::string(49, 'z') + "\r\nkanji=" + fortyEight
                   + "\x82\xA0\r\n");
    EXPECT_EQ(GetPrivateProfileString("P", "long", "", 50, file), std::string(49, 'x'));
    EXPECT_EQ(GetPrivateProfileString("P", "exact", "", 50, file), std::string(49, 'z'));
    // Cut by bytes, as the fixed buffer does, even inside a double-byte character.
    EXPECT_EQ(GetPrivateProfileString("P", "kanji", "", 50, file), fortyEight + "\x82");
    EXPECT_EQ(GetPrivateProfileString("P", "long", "", 1, file), "");
    EXPECT_EQ(GetPrivateProfileString("P", "long", "", 0, file), "");
    EXPECT_EQ(GetPrivateProfileString("P", "missing", sixty, 50, file), std::string(49, 'x'));
}

TEST_F(Profile, ReadsLfOnlyFilesAndAMissingLastLineEnd)
{
    WriteBytes(file, "[Position]\nTop=5\nLeft= 6\n[Option]\nSpeed=19200");
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 0, file), 5);
    EXPECT_EQ(GetPrivateProfileInt("Position", "Left", 0, file), 6);
    EXPECT_EQ(GetPrivateProfileString("Option", "Speed", "", 50, file), "19200");
}

// A key above the first header belongs to no section, and a commented line cannot be reached even
// by asking for ";Top". A line without an equals sign is passed over, and blanks inside the
// brackets are trimmed, so "[ Option ]" answers to Option.
TEST_F(Profile, IgnoresCommentsAndKeysOutsideSections)
{
    WriteBytes(file, "Top=1\r\n[Position]\r\n;Top=2\r\nnot a key\r\n[ Option ]\r\nPort=3\r\n");
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 9, file), 9);
    EXPECT_EQ(GetPrivateProfileInt("Position", ";Top", 9, file), 9);
    EXPECT_EQ(GetPrivateProfileInt("Option", "Port", 9, file), 3);
}

TEST_F(Profile, UpdatesAKeyInPlaceKeepingEverythingElse)
{
    // The names match without regard to case, but the line keeps the spelling the file had: "top"
    // is asked for and "Top" stays. The value goes in directly after the equals sign, its leading
    // blank included.
    ASSERT_TRUE(WritePrivateProfileString("POSITION", "top", " 5", file));
    std::string expected = Sample;
    expected.replace(expected.find("Top= 120"), 8, "Top= 5");
    EXPECT_EQ(ReadBytes(file), expected);
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 0, file), 5);

    ASSERT_TRUE(WritePrivateProfileString("Position", "Height", "", file));
    // A rewritten line loses the blanks around its key, so these 16 characters shrink to
    // "Height=". An empty value keeps the key and does not delete it.
    expected.replace(expected.find("  Height = 4410 "), 16, "Height=");
    EXPECT_EQ(ReadBytes(file), expected);
}

// The new line goes after the last line of the section that is not blank, ahead of the blank line
// that separates it from the next header. A comment counts as such a line, so Handshaking lands
// below it.
TEST_F(Profile, AppendsAMissingKeyAtTheEndOfItsSection)
{
    ASSERT_TRUE(WritePrivateProfileString("Option", "Handshaking", " 2", file));
    std::string expected = Sample;
    const std::string after = "; a comment inside a section\r\n";
    expected.insert(expected.find(after) + after.size(), "Handshaking= 2\r\n");
    EXPECT_EQ(ReadBytes(file), expected);

    // Import is the last section, so here the end of the section is the end of the file.
    ASSERT_TRUE(WritePrivateProfileString("Import", "Log_M", "\x95\xAA\x97\xDE", file));
    expected += "Log_M=\x95\xAA\x97\xDE\r\n";
    EXPECT_EQ(ReadBytes(file), expected);
}

// A new section is set off from the text before it by one blank line.
TEST_F(Profile, AppendsAMissingSection)
{
    ASSERT_TRUE(WritePrivateProfileString("New", "Key", "v", file));
    EXPECT_EQ(ReadBytes(file), Sample + "\r\n[New]\r\nKey=v\r\n");
}

// The first section of a new file has no blank line above it; the second one does. The second
// write finds the section the first one made and adds to it.
TEST_F(Profile, CreatesAMissingFileWithCrLf)
{
    const std::string fresh = dir.File("fresh.ini");
    ASSERT_TRUE(WritePrivateProfileString("Position", "Right", "abc", fresh));
    ASSERT_TRUE(WritePrivateProfileString("Position", "Top", " 0", fresh));
    ASSERT_TRUE(WritePrivateProfileString("Option", "Speed", "9600", fresh));
    EXPECT_EQ(ReadBytes(fresh), "[Position]\r\nRight=abc\r\nTop= 0\r\n\r\n[Option]\r\nSpeed=9600\r\n");

    // The umask can only be learnt by setting another one, so it is put back at once. It applies
    // to the whole process.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(ModeOf(fresh), 0600 & ~mask);
}

// Whatever line ends the file had, it is written back with CR LF after every line.
TEST_F(Profile, WritesCrLfLineEndsWhateverTheFileHad)
{
    // The last line has no line end and must be given one before w follows it, or the two would
    // run together. No blank line is put between sections that had none.
    WriteBytes(file, "[A]\nx=1\n[B]\ny=2");
    ASSERT_TRUE(WritePrivateProfileString("A", "z", "3", file));
    ASSERT_TRUE(WritePrivateProfileString("B", "w", "4", file));
    ASSERT_TRUE(WritePrivateProfileString("B", "y", "5", file));
    EXPECT_EQ(ReadBytes(file), "[A]\r\nx=1\r\nz=3\r\n[B]\r\ny=5\r\nw=4\r\n");

    WriteBytes(file, "; mixed\n[A]\r\nx=1");
    ASSERT_TRUE(WritePrivateProfileString("A", "x", "2", file));
    EXPECT_EQ(ReadBytes(file), "; mixed\r\n[A]\r\nx=2\r\n");
}

// The reader strips a matching pair of quotes, so 'single' stored as it stands would come back as
// single; the writer has to wrap such a value in another pair. An empty value must come back empty
// and not as DEF, and a semicolon within a value starts no comment.
TEST_F(Profile, WrittenValuesReadBackUnchanged)
{
    const std::vector<std::string> values
        = {"plain", "", "'single'", "\"double\"", "\"", "a=b", "\x95\x5C\x81\x40", "$pn1$abc-_XYZ", "x;y"};
    for (const std::string& v : values) {
        ASSERT_TRUE(WritePrivateProfileString("Position", "Right", v, file)) << v;
        EXPECT_EQ(GetPrivateProfileString("Position", "Right", "DEF", 50, file), v);
    }
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 0, file), 120); // others untouched
}

// A line break in a value would start a new line of the file. A key "a=b" would split at its first
// equals sign and read back as key a with the value "b=v", and a bracket in a section name would
// close the header early. A refusal returns false and leaves each byte in place.
TEST_F(Profile, RefusesTextsThatWouldBreakTheFile)
{
    EXPECT_FALSE(WritePrivateProfileString("Position", "Right", "two\r\nlines", file));
    EXPECT_FALSE(WritePrivateProfileString("Position", "Right", "lf\nonly", file));
    EXPECT_FALSE(WritePrivateProfileString("Position", "a=b", "v", file));
    EXPECT_FALSE(WritePrivateProfileString("Position", "", "v", file));
    EXPECT_FALSE(WritePrivateProfileString("", "Key", "v", file));
    EXPECT_FALSE(WritePrivateProfileString("Sec]tion", "Key", "v", file));
    EXPECT_EQ(ReadBytes(file), Sample);
}

TEST_F(Profile, ReplacementKeepsTheModeAndLeavesNoTemporaryFile)
{
    // 0640 differs from the 0600 a new file gets, so finding it afterwards shows that the mode was
    // carried over.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(WritePrivateProfileString("Position", "Top", " 1", file));
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string> {"palnote.ini"});
}

// A file replaced by a new one would belong to whoever writes it, so the old owner and group have
// to be handed on. Only root may give a file away, hence the skip.
TEST_F(Profile, ReplacementKeepsTheOwnerWhenPrivileged)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only a privileged writer can give the file to another owner";
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(WritePrivateProfileString("Position", "Top", " 1", file));
    struct stat st
    {
    };
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(Profile, WritesThroughASymbolicLink)
{
    const std::string link = dir.File("link.ini");
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileString("Position", "Top", " 1", link));
    struct stat st
    {
    };
    // lstat looks at the link itself. Had the write put a regular file in the link's place, this
    // check would fail, and the read through the real path below would still see the old 120.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 0, file), 1);
}

// A settings file that is no regular file (a FIFO would block the read, a device never
// ends it) or that is far larger than settings can be reads as missing and is not
// written over.
TEST_F(Profile, SettingsFileThatIsNoRegularFileReadsAsMissingAndIsNotWrittenOver)
{
    struct Case
    {
        const char* what;
        // Returns void because the ASSERT macros used in these functions leave by a plain return;
        // a failure there ends only the function, not the test.
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
        {"huge file",
         [](const std::string& p) {
             // The key comes first; the rest is a hole that costs no disk space.
             WriteBytes(p, "[Position]\r\nTop= 5\r\n");
             // Extends the file to 64 MiB. The key at its start could be read without trouble, so
             // getting the default back shows that the size alone is enough for the file to be
             // passed over.
             ASSERT_EQ(truncate(p.c_str(), 64 << 20), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference points into the vector, so the pointer difference is the index of the
        // case: odd-0.ini, odd-1.ini, odd-2.ini.
        const std::string ini = dir.File(std::string("odd-") + std::to_string(&c - cases.data()) + ".ini");
        c.make(ini);
        struct stat before
        {
        };
        ASSERT_EQ(lstat(ini.c_str(), &before), 0);

        // Each call runs aside, so that a read blocked on the FIFO fails the test instead of
        // hanging it: a writer that comes and goes then ends the read.
        auto unblocked = [&ini](auto call) {
            // The launch policy is needed: without it the call might be deferred and run only
            // inside get(), where the time limit could not catch it.
            auto result = std::async(std::launch::async, call);
            if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                ADD_FAILURE() << "the read waits on the file";
                // With O_NONBLOCK this open returns at once, and on a FIFO it succeeds only if a
                // reader is waiting. Closing it again gives that reader an end of file, so get()
                // below can return.
                const int fd = open(ini.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    close(fd);
            }
            return result.get();
        };
        EXPECT_EQ(unblocked([&] { return GetPrivateProfileInt("Position", "Top", 7, ini); }), 7);
        EXPECT_EQ(unblocked([&] { return GetPrivateProfileString("Position", "Top", "DEF", 50, ini); }), "DEF");
        EXPECT_FALSE(unblocked([&] { return WritePrivateProfileString("Position", "Top", " 1", ini); }));

        struct stat after
        {
        };
        ASSERT_EQ(lstat(ini.c_str(), &after), 0);
        // A changed inode would mean the file was swapped for a new one; size and time would
        // betray a write in place. For the link, lstat compares the link and not the device behind
        // it.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtime, before.st_mtime);
    }
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 7, file), 120); // a proper file still reads
}

// The reader trims a value before it looks for quotes, so a value with blanks outside its
// quotes must be quoted once more to keep them.
TEST_F(Profile, ValuesWithBlanksOutsideTheirQuotesReadBackAsWritten)
{
    // Take the first value: stored bare, its leading blank is trimmed, then its quotes go, and abc
    // is left. Inside one more pair, only that outer pair is removed and the blank and inner
    // quotes survive.
    const std::vector<std::string> values
        = {" \"abc\"", "\"abc\" ", "\t'x'\t", "  \"a b\"  ", " \"\" ", " ''", " \"kept\" inside\""};
    for (const std::string& v : values) {
        ASSERT_TRUE(WritePrivateProfileString("Import", "Log_M", v, file)) << v;
        EXPECT_EQ(GetPrivateProfileString("Import", "Log_M", "DEF", 50, file), v);
    }
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 0, file), 120); // others untouched
    EXPECT_EQ(GetPrivateProfileString("Import", "Log_C", "", 50, file), "\x81\x40");

    // A file written by hand still reads as the profile functions read it.
    WriteBytes(file, "[S]\r\na = \"abc\" \r\n");
    EXPECT_EQ(GetPrivateProfileString("S", "a", "DEF", 50, file), "abc");
}

// The settings file holds the password's hash: a new one is readable by its owner only,
// whatever the umask; an existing one keeps the mode its owner gave it.
TEST_F(Profile, NewSettingsFileIsPrivateAndAnExistingOneKeepsItsMode)
{
    // Fixes the umask, so that the result does not depend on the shell the tests run from. A file
    // created with the usual 0666 would come out as 0644 here, not 0600.
    const mode_t was = umask(022);
    const std::string fresh = dir.File("fresh.ini");
    const bool created = WritePrivateProfileString("Position", "Right", "$argon2id$hash", fresh);
    EXPECT_TRUE(created);
    EXPECT_EQ(ModeOf(fresh), 0600u);
    // 0664 is the telling case: a mode merely passed to open() would lose its group write bit to
    // the umask and end as 0644, so the old mode has to be set explicitly.
    for (const mode_t mode : {0644, 0640, 0600, 0664}) {
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        EXPECT_TRUE(WritePrivateProfileString("Position", "Top", " 7", file));
        EXPECT_EQ(ModeOf(file), mode) << std::oct << mode;
    }
    umask(was);
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 0, file), 7);
}

// Once the password's hash goes in, the settings file is its owner's alone, whatever
// mode it had; nothing else of it changes.
TEST_F(Profile, PasswordMakesTheSettingsFileTheOwnersAlone)
{
    for (const mode_t mode : {0644, 0640, 0664, 0600, 0400 | 0200}) {
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        // The last argument makes the difference: without it, the same kind of value leaves an
        // existing file's mode as it was.
        EXPECT_TRUE(WritePrivateProfileString("Position", "Right", "$argon2id$hash", file, true));
        EXPECT_EQ(ModeOf(file), 0600u) << std::oct << mode;
    }
    EXPECT_EQ(GetPrivateProfileString("Position", "Right", "", 50, file), "$argon2id$hash");
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", 0, file), 120);
}

// Another user's settings file the user may write (through its group) cannot be made
// the user's alone: the password's hash does not go into it, and the write fails.
TEST_F(Profile, PasswordIsNotWrittenIntoASettingsFileThatCannotBeNarrowed)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file of another user";
    }
    // Opens the directory to all users, so that a refused write cannot be put down to being unable
    // to create files there.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(chown(file.c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    // The callback's result comes back as the status: 1 if the hash was written, 0 if the write
    // was refused. 125 is kept apart for the case where root could not be given up.
    const int status = TestSupport::RunUnprivileged(
        [&] { return WritePrivateProfileString("Position", "Right", "$argon2id$hash", file, true) ? 1 : 0; });
    // Put back before the status is looked at, so that a skip does not leave the directory open.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
    if (status == 125) {
        GTEST_SKIP() << "cannot give up root here";
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(file), Sample);
    EXPECT_EQ(ModeOf(file), 0664u);
}

namespace {

// A key or section name that the file's syntax reads differently ("[", ";", a
// leading blank) must not be written and reported as done when neither it nor
// the keys after it could be read back.
struct NameCase
{
    const char* Section;
    const char* Key;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. Without it, a failing case would be shown as the raw bytes of two pointers.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << "[" << c.Section << "] " << c.Key;
}

class ProfileName : public ::testing::TestWithParam<NameCase>
{
};

// Either outcome passes, but no mixture: a write reported as done must read back under the very
// same names, and a refused one must leave the file byte for byte. Top and Left must survive both;
// their default of -1 cannot be mistaken for a stored value.
TEST_P(ProfileName, IsRefusedOrReadsBackAndTheOtherKeysStay)
{
    TempDir dir;
    const std::string ini = dir.File("palnote.ini");
    const std::string old = "[Position]\r\nTop= 120\r\nLeft= 40\r\n";
    WriteBytes(ini, old);
    const NameCase c = GetParam();

    const bool written = WritePrivateProfileString(c.Section, c.Key, "7", ini);
    if (written) {
        EXPECT_EQ(GetPrivateProfileString(c.Section, c.Key, "missing", 50, ini), "7");
    } else {
        EXPECT_EQ(ReadBytes(ini), old);
    }
    EXPECT_EQ(GetPrivateProfileInt("Position", "Top", -1, ini), 120);
    EXPECT_EQ(GetPrivateProfileInt("Position", "Left", -1, ini), 40);
}

// Written as they stand, "[Posi=7" would pass for a header and cut off the keys below it, ";Top=7"
// would be a comment, and " Top=7" would be read as Top, whose value must stay 120. The last case
// tries a bracket in a section that does not exist yet.
INSTANTIATE_TEST_SUITE_P(Names, ProfileName,
                         ::testing::Values(NameCase {"Position", "[Posi"}, NameCase {"Position", ";Top"},
                                           NameCase {"Position", " Top"}, NameCase {" Position", "Width"},
                                           NameCase {"Option", "[x"}));

} // namespace
