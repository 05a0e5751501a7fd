// palnote-cli's help as a shell user reads it: every option a command takes is
// described on a line of its own, and the exit statuses match what happens.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using TestSupport::ProcessResult;

namespace {

ProcessResult Cli(const std::vector<std::string>& args, const std::string& workDir)
{
    std::vector<std::string> argv = {PALNOTE_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return TestSupport::RunProcess(argv, std::string(), workDir);
}

// True when a line of text, after its indent, begins with the option ("--x" or "-x, --x").
bool Describes(const std::string& text, const std::string& option)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos || first == 0) {
            continue;
        }
        const std::string rest = line.substr(first);
        if (rest.rfind(option + " ", 0) == 0
            || (rest.size() > 4 && rest[0] == '-' && rest.compare(2, 2, ", ") == 0
                && rest.compare(4, option.size() + 1, option + " ") == 0)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(ExploreCliHelp, EveryOptionOfEveryCommandIsDescribed)
{
    TestSupport::TempDir dir;
    const struct
    {
        const char* Command;
        std::vector<std::string> Options;
    } commands[] = {
        {"merge", {"--output"}},
        {"list", {"--include-secret"}},
        {"export", {"--format", "--include-secret"}},
        {"import", {"--kind", "--code", "--name", "--into", "--output"}},
        {"receive", {"--device", "--speed", "--flow", "--output", "--append", "--timeout"}},
        {"send", {"--device", "--speed", "--flow", "--category", "--include-secret", "--timeout"}},
    };
    const ProcessResult all = Cli({"--help"}, dir.Path());
    ASSERT_EQ(all.ExitCode, 0);
    for (const auto& c : commands) {
        const ProcessResult r = Cli({c.Command, "--help"}, dir.Path());
        ASSERT_EQ(r.ExitCode, 0) << c.Command;
        for (const std::string& o : c.Options) {
            EXPECT_TRUE(Describes(r.Out, o)) << c.Command << " " << o;
            EXPECT_TRUE(Describes(all.Out, o)) << "--help: " << c.Command << " " << o;
        }
    }
}

// A device that cannot be opened ends with 2; the general help's list of statuses says so.
TEST(ExploreCliHelp, ExitStatusOfAnUnopenableDeviceIsDocumented)
{
    TestSupport::TempDir dir;
    const ProcessResult r
        = Cli({"receive", "--device", dir.File("nope"), "-o", "out.txt", "--timeout", "5"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    const ProcessResult help = Cli({"--help"}, dir.Path());
    const auto statuses = help.Out.find("Exit status:");
    ASSERT_NE(statuses, std::string::npos);
    const auto two = help.Out.find("\n  2  ", statuses);
    const auto three = help.Out.find("\n  3  ", statuses);
    ASSERT_NE(two, std::string::npos);
    ASSERT_NE(three, std::string::npos);
    EXPECT_NE(help.Out.substr(two, three - two).find("device"), std::string::npos);
}
