// The Debian package: what cpack makes from the build, installed into a
// fresh root and started from there, and what lintian says of it.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace TestSupport;

namespace {

// Strips newlines and spaces from the end only, so "amd64\n" becomes "amd64" and can go into a
// file name. Blanks in front and tabs stay.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// The package of this build, made into dir; empty (with a failure) when cpack failed.
std::string MakePackage(const TempDir& dir)
{
    // The build directory is taken from the path of the GUI program, so CPackConfig.cmake has to
    // lie in the same directory as that program.
    const std::string build = fs::path(PALNOTE_GUI_PATH).parent_path().string();
    const ProcessResult r = RunProcess(
        {"/usr/bin/cpack", "--config", build + "/CPackConfig.cmake", "-B", dir.File("out")}, std::string(), dir.Path());
    // An ASSERT cannot be used in a function that returns a value, so the run goes on after a
    // failure. Callers must check the result for empty before they use it.
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    const std::string arch = Trimmed(RunProcess({"/usr/bin/dpkg", "--print-architecture"}).Out);
    // The name is put together, not searched for: version 1.2.0 on amd64 would give
    // out/palnote_1.2.0_amd64.deb. PALNOTE_VERSION has to be a string literal, since it is joined
    // to its neighbours at compile time.
    const std::string deb = dir.File("out/palnote_" PALNOTE_VERSION "_" + arch + ".deb");
    EXPECT_TRUE(fs::is_regular_file(deb)) << deb << "\n" << r.Out;
    return fs::is_regular_file(deb) ? deb : std::string();
}

// Asked for a single field, dpkg-deb prints its value without the name. A field the package lacks
// gives an empty string, which then fails the caller's comparison.
std::string Field(const std::string& deb, const char* name)
{
    return Trimmed(RunProcess({"/usr/bin/dpkg-deb", "-f", deb, name}).Out);
}

} // namespace

TEST(Package, ControlFieldsNameThePackageItsLibrariesAndTheRecommendedExtras)
{
    TempDir dir;
    const std::string deb = MakePackage(dir);
    ASSERT_FALSE(deb.empty());
    EXPECT_EQ(Field(deb, "Package"), "palnote");
    EXPECT_EQ(Field(deb, "Version"), PALNOTE_VERSION);
    EXPECT_EQ(Field(deb, "Recommends"),
              "fonts-ipafont-gothic, qt6-translations-l10n, qt6-wayland, fcitx5-frontend-qt6 | ibus");
    // Computed from the binaries, so a library the programs link is never left out.
    const std::string depends = Field(deb, "Depends");
    // Looked for as substrings, because entries usually carry a version, as in "libc6 (>= 2.38)",
    // and a package name may have a suffix, as in "libqt6widgets6t64".
    for (const char* library : {"libqt6widgets6", "libqt6serialport6", "libsodium23", "libc6", "qt6-qpa-plugins"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << library << " not in " << depends;
    }
    // The running-copy check needs no network module.
    EXPECT_EQ(depends.find("libqt6network6"), std::string::npos) << depends;
}

TEST(Package, InstalledIntoAFreshRootItHoldsEverythingAndBothProgramsRun)
{
    TempDir dir;
    const std::string deb = MakePackage(dir);
    ASSERT_FALSE(deb.empty());
    const std::string root = dir.File("root");
    // Only unpacks the files: no maintainer script runs and no dependency is checked, so the
    // programs below use the libraries of this machine.
    const ProcessResult x = RunProcess({"/usr/bin/dpkg", "-x", deb, root});
    ASSERT_EQ(x.ExitCode, 0) << x.Err;

    for (const char* path : {
             "usr/bin/palnote",
             "usr/bin/palnote-cli",
             "usr/share/palnote/palnote.hlp",
             "usr/share/palnote/examples/sample.txt",
             "usr/share/applications/palnote.desktop",
             "usr/share/icons/hicolor/scalable/apps/palnote.svg",
             "usr/share/icons/hicolor/48x48/apps/palnote.png",
             "usr/share/icons/hicolor/256x256/apps/palnote.png",
             "usr/share/man/man1/palnote.1.gz",
             "usr/share/man/man1/palnote-cli.1.gz",
             "usr/share/bash-completion/completions/palnote-cli",
             "usr/share/doc/palnote/copyright",
             "usr/share/doc/palnote/changelog.gz",
         }) {
        EXPECT_TRUE(fs::is_regular_file(root + "/" + path)) << path;
    }
    EXPECT_FALSE(fs::exists(root + "/usr/local"));
    bool metainfo = false;
    // The iterator throws when the directory is missing, which also ends the test as failed.
    for (const auto& e : fs::directory_iterator(root + "/usr/share/metainfo")) {
        metainfo = metainfo || e.path().string().find(".metainfo.xml") != std::string::npos;
    }
    EXPECT_TRUE(metainfo);

    TempDir work;
    const ProcessResult v = RunProcess({root + "/usr/bin/palnote-cli", "--version"}, std::string(), work.Path());
    EXPECT_EQ(v.ExitCode, 0) << v.Err;
    EXPECT_EQ(v.Out, "palnote-cli " PALNOTE_VERSION "\n");
    const ProcessResult l = RunProcess(
        {root + "/usr/bin/palnote-cli", "list", root + "/usr/share/palnote/examples/sample.txt"}, "", work.Path());
    EXPECT_EQ(l.ExitCode, 0) << l.Err;
    EXPECT_NE(l.Out, "");

    const std::string picture = work.File("shot.png");
    // Going through env sets the variable for this one run only; the offscreen platform needs no
    // display.
    const ProcessResult s = RunProcess({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", root + "/usr/bin/palnote",
                                        "--screenshot", picture, root + "/usr/share/palnote/examples/sample.txt"},
                                       std::string(), work.Path());
    EXPECT_EQ(s.ExitCode, 0) << s.Err;
    EXPECT_EQ(s.Out, picture + "\n");
    // The PNG signature. A missing or short picture gives fewer than eight bytes and so compares
    // unequal.
    EXPECT_EQ(ReadBytes(picture).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// With the informational tags too: a binary built without Debian's hardening
// (stack protector, fortified calls, relro, immediate binding) is named there.
TEST(Package, LintianFindsNoErrorAndNoUnhardenedBinary)
{
    ASSERT_EQ(::access("/usr/bin/lintian", X_OK), 0) << "lintian is missing: run scripts/install-deps.sh";
    TempDir dir;
    const std::string deb = MakePackage(dir);
    ASSERT_FALSE(deb.empty());
    // With this option warnings and informational tags leave the exit code at 0, so the hardening
    // tags have to be looked for in the output.
    const ProcessResult r
        = RunProcess({"/usr/bin/lintian", "--fail-on", "error", "-I", deb}, std::string(), dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    std::istringstream lines(r.Out);
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 tests only the start of the line: "E: palnote: ..."
        // gives 0 and fails, "W: ..." gives npos.
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        if (PALNOTE_HARDENED) {
            // The blank in front makes the match begin at a word, as in "I: palnote:
            // hardening-no-relro".
            EXPECT_EQ(line.find(" hardening-"), std::string::npos) << line;
        }
    }
}
