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

namespace fs = std::filesystem;
using TestSupport::ProcessResult;

namespace {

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
    EXPECT_FALSE(fs::exists(dataDir + "/examples/make-sample.sh"));

    // Binaries, desktop entry and icon sit beside each other under one prefix.
    const fs::path prefix = fs::path(dataDir).parent_path().parent_path();
    EXPECT_TRUE(IsExecutable((prefix / "bin/palnote").string()));
    EXPECT_TRUE(IsExecutable((prefix / "bin/palnote-cli").string()));
    const std::string desktop = TestSupport::ReadBytes((prefix / "share/applications/palnote.desktop").string());
    EXPECT_EQ(desktop.rfind("[Desktop Entry]\n", 0), 0u);
    for (const char* line : {"\nType=Application\n", "\nExec=palnote %f\n", "\nIcon=palnote\n", "\nTerminal=false\n"}) {
        EXPECT_NE(desktop.find(line), std::string::npos) << line;
    }
    const std::string icon = TestSupport::ReadBytes((prefix / "share/icons/hicolor/32x32/apps/palnote.png").string());
    EXPECT_EQ(icon.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // Where the desktop tools are installed, the entry passes their check without hints.
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const ProcessResult v = TestSupport::RunProcess(
            {"/usr/bin/desktop-file-validate", (prefix / "share/applications/palnote.desktop").string()});
        EXPECT_EQ(v.ExitCode, 0) << v.Out << v.Err;
        EXPECT_EQ(v.Out + v.Err, "");
    }
}
