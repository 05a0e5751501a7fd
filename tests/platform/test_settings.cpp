// The table of palnote.ini's settings and its typed access: what a missing or
// empty key reads as, and the bytes each write leaves in the file.
#include "platform/settings.h"

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using TestSupport::ReadBytes;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

// Pointers to the settings themselves, so the loops below compare with each one's own Default
// instead of a copied number. A setting left out of these two tables is not covered by the
// missing-file test.
const Settings::Number* const Numbers[]
    = {&Settings::Top,     &Settings::Left, &Settings::Height,      &Settings::Width, &Settings::D_Height,
       &Settings::D_Width, &Settings::Port, &Settings::Handshaking, &Settings::Backup};
const Settings::Text* const Texts[]
    = {&Settings::Right, &Settings::Speed, &Settings::Log_C, &Settings::Log_M, &Settings::Text_C, &Settings::Text_M};

class SettingsFile : public ::testing::Test
{
protected:
    // The order of these three members matters: the path is made from the directory, and the file
    // object from the path. Nothing is on disk until a test writes it.
    TempDir dir;
    std::string path = dir.File("palnote.ini");
    Settings::File file {path};
};

} // namespace

TEST_F(SettingsFile, MissingFileReadsEveryDefault)
{
    for (const Settings::Number* n : Numbers) {
        SCOPED_TRACE(n->Key);
        EXPECT_EQ(file.Read(*n), n->Default);
        // ReadStored does not apply the default: a key that is not there gives 0, even where Read
        // gives something else.
        EXPECT_EQ(file.ReadStored(*n), 0);
    }
    for (const Settings::Text* t : Texts) {
        SCOPED_TRACE(t->Key);
        EXPECT_EQ(file.Read(*t), t->Default);
    }
    // Port numbers count from 1 and the device names from 0, so 1 gives ttyS0 and 4 gives ttyS3.
    // Numbers outside 1 to 4 have no default device and give an empty string.
    EXPECT_EQ(file.ReadPortDevice(1), "/dev/ttyS0");
    EXPECT_EQ(file.ReadPortDevice(4), "/dev/ttyS3");
    EXPECT_EQ(file.ReadPortDevice(0), "");
    EXPECT_EQ(file.ReadPortDevice(5), "");
}

// The profile functions return an empty string for a text key that is present but empty, so it is
// this layer that turns "Speed=" into 9600 and "COM2=" into its usual device.
TEST_F(SettingsFile, EmptyKeysReadAsTheirDefaults)
{
    WriteBytes(path,
               "[Position]\r\nTop=\r\nRight=\r\n[Option]\r\nPort=\r\nSpeed=\r\nHandshaking=\r\nBackup=\r\n"
               "[Ports]\r\nCOM2=\r\n");
    EXPECT_EQ(file.Read(Settings::Top), 0);
    EXPECT_EQ(file.Read(Settings::Right), "");
    EXPECT_EQ(file.Read(Settings::Port), 2);
    EXPECT_EQ(file.Read(Settings::Speed), "9600");
    EXPECT_EQ(file.Read(Settings::Handshaking), 2);
    EXPECT_EQ(file.Read(Settings::Backup), 1);
    EXPECT_EQ(file.ReadPortDevice(2), "/dev/ttyS1");
}

// A port or flow control of 0 was never chosen; a Backup of 0 keeps no version.
TEST_F(SettingsFile, ZeroReadsAsTheDefaultOnlyWhereItMeansNeverChosen)
{
    WriteBytes(path, "[Option]\r\nPort= 0\r\nHandshaking= 0\r\nBackup= 0\r\n");
    // The stored 0 is hidden by Read, which gives 2, but can still be seen through ReadStored.
    // Backup differs: its default is 1, yet a stored 0 is returned as it is.
    EXPECT_EQ(file.Read(Settings::Port), 2);
    EXPECT_EQ(file.ReadStored(Settings::Port), 0);
    EXPECT_EQ(file.Read(Settings::Handshaking), 2);
    EXPECT_EQ(file.Read(Settings::Backup), 0);
}

TEST_F(SettingsFile, StoredValuesReadAsWritten)
{
    WriteBytes(path,
               "[Position]\r\nTop= 120\r\nLeft=-3\r\n[Option]\r\nPort= 3\r\nSpeed=4800\r\n"
               "[Ports]\r\nCOM3=/dev/ttyUSB0\r\n");
    EXPECT_EQ(file.Read(Settings::Top), 120);
    EXPECT_EQ(file.Read(Settings::Left), -3);
    EXPECT_EQ(file.Read(Settings::Port), 3);
    EXPECT_EQ(file.ReadStored(Settings::Port), 3);
    EXPECT_EQ(file.Read(Settings::Speed), "4800");
    EXPECT_EQ(file.ReadPortDevice(3), "/dev/ttyUSB0");
}

TEST_F(SettingsFile, TextIsCutToItsBuffer)
{
    WriteBytes(path, "[Import]\r\nLog_M=" + std::string(60, 'x') + "\r\n");
    // Size includes the terminating zero, so one byte fewer than Size is kept of the 60 written.
    EXPECT_EQ(file.Read(Settings::Log_M), std::string(Settings::Log_M.Size - 1, 'x'));
}

// The blank stands where a minus sign would: 120 is stored as " 120" and -3 as "-3". Zero gets the
// blank too, while texts go in without one. Sections appear in the order of their first write.
TEST_F(SettingsFile, NumbersAreWrittenWithTheBlankAPositiveOneLeadsWith)
{
    ASSERT_TRUE(file.Write(Settings::Top, 120));
    ASSERT_TRUE(file.Write(Settings::Left, -3));
    ASSERT_TRUE(file.Write(Settings::Speed, "9600"));
    ASSERT_TRUE(file.WritePortDevice(2, "/dev/ttyUSB1"));
    EXPECT_EQ(ReadBytes(path),
              "[Position]\r\nTop= 120\r\nLeft=-3\r\n\r\n[Option]\r\nSpeed=9600\r\n\r\n"
              "[Ports]\r\nCOM2=/dev/ttyUSB1\r\n");
}

TEST_F(SettingsFile, PasswordWriteMakesTheFileTheOwnersAlone)
{
    WriteBytes(path, "[Position]\r\nTop= 120\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // Neither a number nor an empty password narrows the file, so the mode is still 0644 after
    // these two writes. Only the hash written further down brings it to 0600.
    ASSERT_TRUE(file.Write(Settings::Top, 60));
    ASSERT_TRUE(file.Write(Settings::Right, ""));
    struct stat st
    {
    };
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_TRUE(file.Write(Settings::Right, "$argon2id$hash"));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SettingsFile, WindowSettingsAreWrittenPlaceFirstThenTheLink)
{
    Settings::Window v;
    v.Placed = true;
    v.Top = 120;
    // A place of 0 is a real position and has to appear in the file, not be dropped as if it were
    // unset.
    v.Left = 0;
    v.Height = 4410;
    v.Width = 7155;
    v.Port = 2;
    v.Speed = "9600";
    v.Handshaking = 2;
    ASSERT_TRUE(Settings::WriteWindow(file, v));
    // Kept apart because the same bytes are expected twice: after the window's place here, and
    // alone in the second file.
    const std::string link = "[Option]\r\nPort= 2\r\nSpeed=9600\r\nHandshaking= 2\r\n";
    EXPECT_EQ(ReadBytes(path), "[Position]\r\nTop= 120\r\nLeft= 0\r\nHeight= 4410\r\nWidth= 7155\r\n\r\n" + link);

    const Settings::Window read = Settings::ReadWindow(file);
    EXPECT_EQ(read.Top, 120);
    EXPECT_EQ(read.Height, 4410);
    EXPECT_EQ(read.Width, 7155);
    EXPECT_EQ(read.Port, 2);
    EXPECT_EQ(read.Speed, "9600");
    EXPECT_EQ(read.Handshaking, 2);

    // A window that is not placed (minimised, or shrunk away) leaves its place alone.
    const Settings::File fresh(dir.File("fresh.ini"));
    // The remaining fields still hold their numbers, so only this flag keeps them out. The
    // expected bytes show that not even an empty [Position] header is written.
    v.Placed = false;
    ASSERT_TRUE(Settings::WriteWindow(fresh, v));
    EXPECT_EQ(ReadBytes(fresh.Path()), link);
}

// An existing file of no bytes must behave like a missing one. Port and Handshaking come back as
// their defaults and not as 0, so ReadWindow has to go through Read and not ReadStored.
TEST_F(SettingsFile, WindowSettingsOfAnEmptyFileAreTheDefaults)
{
    WriteBytes(path, "");
    const Settings::Window v = Settings::ReadWindow(file);
    EXPECT_EQ(v.Top, Settings::Top.Default);
    EXPECT_EQ(v.Left, Settings::Left.Default);
    EXPECT_EQ(v.Height, Settings::Height.Default);
    EXPECT_EQ(v.Width, Settings::Width.Default);
    EXPECT_EQ(v.Port, Settings::Port.Default);
    EXPECT_EQ(v.Speed, Settings::Speed.Default);
    EXPECT_EQ(v.Handshaking, Settings::Handshaking.Default);
}

// Needs no file, so it does without the fixture. Section and key are quoted separately, with a
// slash between them.
TEST(SettingsName, IsSectionAndKeyQuoted)
{
    EXPECT_EQ(Settings::Name(Settings::Speed), "\"Option\"/\"Speed\"");
    EXPECT_EQ(Settings::Name(Settings::Handshaking), "\"Option\"/\"Handshaking\"");
}
