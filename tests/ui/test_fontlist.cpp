// The Japanese fonts fontconfig offers, under a fonts.conf of the test's own
// that scans the system's fonts afresh and calls VL PGothic dual-width.
#include "platform/qt/fontlist.h"
#include "tests/support/fixtures.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

bool Installed(const std::string& path)
{
    return TestSupport::FileExists(path);
}

TEST(JapaneseFontFamilies, EachOnceMonospacedAndDualWidthFirstThenTheRestInOrder)
{
    if (!Installed("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")
        || !Installed("/usr/share/fonts/truetype/vlgothic/VL-PGothic-Regular.ttf")) {
        PALNOTE_SKIP_WITHOUT_COMPONENT(
            "needs fonts-ipafont-gothic and fonts-vlgothic (scripts/install-deps.sh installs both)");
    }
    // The IPA fonts (IPAGothic twice: its own file and the fonts-japanese-gothic.ttf alternative,
    // linked from a folder of its own) and VL Gothic's, and no other folder, so that another
    // Japanese font on the machine does not count; scanned into a cache of the test's own so
    // that the edit takes.
    const TestSupport::TempDir dir;
    const std::string alternative = "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf";
    std::filesystem::create_directory(dir.File("alternative"));
    if (Installed(alternative)) {
        std::filesystem::create_symlink(alternative, dir.File("alternative/fonts-japanese-gothic.ttf"));
    }
    TestSupport::WriteBytes(dir.File("fonts.conf"),
                            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                            "  <dir>/usr/share/fonts/opentype/ipafont-gothic</dir>\n"
                            "  <dir>/usr/share/fonts/truetype/vlgothic</dir>\n  <dir>"
                                + dir.File("alternative")
                                + "</dir>\n"
                                  "  <cachedir>"
                                + dir.File("cache")
                                + "</cachedir>\n"
                                  "  <match target=\"scan\">\n"
                                  "    <test name=\"family\"><string>VL PGothic</string></test>\n"
                                  "    <edit name=\"spacing\" mode=\"assign\"><const>dual</const></edit>\n"
                                  "  </match>\n"
                                  "</fontconfig>\n");
    // fontconfig reads its setup once a process, at the first call; nothing here has called it yet.
    const TestSupport::ScopedEnv env("FONTCONFIG_FILE", dir.File("fonts.conf"));
    const std::vector<std::string> families = Platform::JapaneseFontFamilies();
    const std::vector<std::string> expected = {"IPAGothic", "VL PGothic", "IPAPGothic", "VL Gothic"};
    EXPECT_EQ(families, expected);
}

} // namespace
