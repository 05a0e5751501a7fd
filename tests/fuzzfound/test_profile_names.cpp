// Found by fuzzing the profile file: a key or section name that the file's
// syntax reads differently was written and reported as success, and then
// neither it nor the keys after it could be read back.

#include "platform/profile.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <ostream>

using TestSupport::ReadBytes;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

struct NameCase
{
    const char* Section;
    const char* Key;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << "[" << c.Section << "] " << c.Key;
}

class ProfileNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(ProfileNameTest, WrittenKeyReadsBackAndOthersStay)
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

INSTANTIATE_TEST_SUITE_P(Names, ProfileNameTest,
                         ::testing::Values(NameCase {"Position", "[Posi"}, NameCase {"Position", ";Top"},
                                           NameCase {"Position", " Top"}, NameCase {" Position", "Width"},
                                           NameCase {"Option", "[x"}));

} // namespace
