// palnote-cli receive refuses an OUT it could never write before it waits for
// the organizer, so no transfer is made in vain.
#include "tests/support/fixtures.h"
#include "tests/support/organizer_sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using TestSupport::OrganizerSim;
using TestSupport::ProcessResult;
using TestSupport::RunProcess;

TEST(CliReceiveOutputTest, UnwritableOutIsRefusedBeforeTheTransfer)
{
    OrganizerSim sim;
    ASSERT_TRUE(sim.Ok());
    TestSupport::TempDir dir;
    std::filesystem::create_directory(dir.File("adir"));
    const std::vector<std::string> outs = {dir.File("missing/out.txt"), dir.File("adir")};
    for (const std::string& out : outs) {
        // Without the check the command would wait for the organizer until the timeout (status 3).
        const ProcessResult r = RunProcess(
            {PALNOTE_CLI_PATH, "receive", "--device", sim.SlavePath(), "-o", out, "--timeout", "3"}, "", dir.Path());
        EXPECT_EQ(r.ExitCode, 2) << out << ": " << r.Err;
        EXPECT_EQ(r.Err.rfind("palnote-cli: ファイルを保存できませんでした " + out + " ", 0), 0u) << r.Err;
        EXPECT_TRUE(r.Out.empty()) << r.Out;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("adir")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}
