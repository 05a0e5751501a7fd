// What "cmake --install" puts on a machine: both programs, the help where the
// help viewer looks for it, the desktop entry with its icon, and the sample.
#include "platform/qt/helpviewer.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;
using TestSupport::ProcessResult;

namespace {

// Installs the finished build into a temporary directory and checks the resulting tree: programs,
// help, sample, desktop entry, icons and metainfo. DESTDIR is put before the install paths, so the
// real prefix is not touched. Each test stages a tree of its own and finds the prefix by going up
// two levels from the data directory. Contents are compared with the source tree, searched for
// required text, or handed to the desktop tools. The build must be complete beforehand, as "cmake
// --install" compiles nothing.
bool IsExecutable(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH) != 0;
}

} // namespace

TEST(Install, StagedInstallHoldsProgramsHelpDesktopEntryIconAndSample)
{
    TestSupport::TempDir dir;
    // The window program must lie at the top of the build directory, because its folder is what
    // cmake is told to install.
    const std::string build = fs::path(PALNOTE_GUI_PATH).parent_path().string();
    const std::string stage = dir.File("stage");
    const ProcessResult r
        = TestSupport::RunProcess({"/usr/bin/env", "DESTDIR=" + stage, "cmake", "--install", build}, std::string());
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;

    // The help lands in the directory the help viewer searches last.
    const std::string dataDir = stage + PALNOTE_DATADIR;
    EXPECT_TRUE(DefaultHelpDirs().contains(QString::fromUtf8(PALNOTE_DATADIR)));
    EXPECT_EQ(TestSupport::ReadBytes(dataDir + "/palnote.hlp"),
              TestSupport::ReadBytes(PALNOTE_SOURCE_DIR "/docs/palnote.hlp"));
    EXPECT_EQ(TestSupport::ReadBytes(dataDir + "/examples/sample.txt"),
              TestSupport::ReadBytes(PALNOTE_SOURCE_DIR "/examples/sample.txt"));
    // The script beside the sample in examples must stay out of the install, so a rule that copies
    // the whole folder fails here.
    EXPECT_FALSE(fs::exists(dataDir + "/examples/make-sample.sh"));

    // Binaries, desktop entry and icon sit beside each other under one prefix.
    const fs::path prefix = fs::path(dataDir).parent_path().parent_path();
    EXPECT_TRUE(IsExecutable((prefix / "bin/palnote").string()));
    EXPECT_TRUE(IsExecutable((prefix / "bin/palnote-cli").string()));
    const std::string desktop = TestSupport::ReadBytes((prefix / "share/applications/palnote.desktop").string());
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(desktop.rfind("[Desktop Entry]\n", 0), 0u);
    // The newlines on both sides make these whole-line matches: "Exec=palnote %f" with anything
    // after it fails. The first key still has a newline before it, the one that ends the header.
    for (const char* line : {"\nType=Application\n", "\nExec=palnote %f\n", "\nIcon=palnote\n", "\nTerminal=false\n",
                             // Launchers hand over the activation token only to an entry that says so.
                             "\nStartupNotify=true\n"}) {
        EXPECT_NE(desktop.find(line), std::string::npos) << line;
    }
    const std::string icon = TestSupport::ReadBytes((prefix / "share/icons/hicolor/32x32/apps/palnote.png").string());
    // The eight signature bytes of a PNG; a text file or an empty one under this name fails.
    EXPECT_EQ(icon.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // Where the desktop tools are installed, the entry passes their check without hints.
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const ProcessResult v = TestSupport::RunProcess(
            {"/usr/bin/desktop-file-validate", (prefix / "share/applications/palnote.desktop").string()});
        EXPECT_EQ(v.ExitCode, 0) << v.Out << v.Err;
        // The tool can print a warning or hint and still exit with 0, so the output is checked by
        // itself.
        EXPECT_EQ(v.Out + v.Err, "");
    }
}

namespace {

// The staged install of this build under dir; its prefix.
fs::path StageInstall(const TestSupport::TempDir& dir)
{
    const std::string build = fs::path(PALNOTE_GUI_PATH).parent_path().string();
    const std::string stage = dir.File("stage");
    const ProcessResult r
        = TestSupport::RunProcess({"/usr/bin/env", "DESTDIR=" + stage, "cmake", "--install", build}, std::string());
    // An ASSERT is not possible in a function that returns a value. After a failed install the
    // caller goes on, and its own checks fail too.
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    // With a data directory of /usr/share/palnote this gives stage/usr. A trailing slash in
    // PALNOTE_DATADIR would use up one of the two steps.
    return fs::path(stage + PALNOTE_DATADIR).parent_path().parent_path();
}

// Width and height from a PNG's header.
std::pair<unsigned, unsigned> PngSize(const std::string& png)
{
    // 24 bytes reach just to the end of the height: 8 of signature, 4 of chunk length, 4 of chunk
    // type, then 4 each for width and height. The 0, 0 for anything else equals no icon size.
    if (png.size() < 24 || png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) {
        return {0, 0};
    }
    auto be32 = [&png](size_t at) {
        unsigned v = 0;
        for (size_t i = 0; i < 4; ++i) {
            // PNG numbers have the high byte first: 00 00 01 00 is 256. The cast matters from 128
            // on, since byte 0x80 in a signed char would be negative and set all the higher bits.
            v = v << 8 | static_cast<unsigned char>(png[at + i]);
        }
        return v;
    };
    return {be32(16), be32(20)};
}

} // namespace

TEST(Install, IconsAtEveryHicolorSizeAndScalable)
{
    TestSupport::TempDir dir;
    const fs::path prefix = StageInstall(dir);
    // The size in the header must agree with the folder name, so an icon installed in the wrong
    // folder fails, not only one that is absent.
    for (const unsigned size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const std::string png
            = TestSupport::ReadBytes((prefix / "share/icons/hicolor" / folder / "apps/palnote.png").string());
        EXPECT_EQ(PngSize(png), std::make_pair(size, size)) << folder;
    }
    const std::string svg = TestSupport::ReadBytes((prefix / "share/icons/hicolor/scalable/apps/palnote.svg").string());
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("viewBox="), std::string::npos);
}

TEST(Install, MetainfoPassesAppstreamAndNamesTheDesktopEntryInJapaneseAndEnglish)
{
    // Here both tools are required and their absence fails the test, while the first test merely
    // leaves its desktop check out.
    ASSERT_EQ(::access("/usr/bin/appstreamcli", X_OK), 0) << "appstream is missing: run scripts/install-deps.sh";
    ASSERT_EQ(::access("/usr/bin/desktop-file-validate", X_OK), 0)
        << "desktop-file-utils is missing: run scripts/install-deps.sh";
    TestSupport::TempDir dir;
    const fs::path prefix = StageInstall(dir);
    std::string metainfo;
    // The file name is taken from the folder, which should hold this one file; with several, the
    // last one listed would be checked. An empty folder leaves the name empty and fails the next
    // check.
    for (const auto& e : fs::directory_iterator(prefix / "share/metainfo")) {
        metainfo = e.path().string();
    }
    ASSERT_NE(metainfo.find(".metainfo.xml"), std::string::npos) << metainfo;
    // With --no-net the links in the file are not fetched, so the result does not depend on a
    // connection.
    const ProcessResult a = TestSupport::RunProcess({"/usr/bin/appstreamcli", "validate", "--no-net", metainfo});
    EXPECT_EQ(a.ExitCode, 0) << a.Out << a.Err;

    const std::string xml = TestSupport::ReadBytes(metainfo);
    // The plain tags hold the default text and the "ja" ones the Japanese. The release entry must
    // carry the version of this build, so raising the version needs a new entry in the metainfo.
    for (const char* part :
         {"<summary>", "<summary xml:lang=\"ja\">", "<p>", "<p xml:lang=\"ja\">",
          "<launchable type=\"desktop-id\">palnote.desktop</launchable>", "<screenshot type=\"default\">",
          "<binary>palnote-cli</binary>", "<release version=\"" PALNOTE_VERSION "\""}) {
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    }
    const std::string desktop = (prefix / "share/applications/palnote.desktop").string();
    const ProcessResult d = TestSupport::RunProcess({"/usr/bin/desktop-file-validate", desktop});
    EXPECT_EQ(d.ExitCode, 0) << d.Out << d.Err;
    EXPECT_EQ(d.Out + d.Err, "");
}
