// The bash completion of palnote-cli: commands, options, the values of
// --format, --kind, --flow and --speed, and device paths for --device.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace TestSupport;

namespace {

// Runs the bash completion script in a real bash for a list of typed words and compares the words
// it offers with expected sets. The command and option tests ask with the built palnote-cli. The
// tests for listed devices put a small shell script in its place, so their result does not hang on
// the adapters of the machine. The last word given is always the one being typed, so an empty last
// word means that nothing of it is typed yet.
const char* const Completion = PALNOTE_SOURCE_DIR "/resources/palnote-cli.bash";

// What the completion offers for the words typed so far (the last one is being typed).
std::set<std::string> Complete(const std::vector<std::string>& words, const std::string& program = PALNOTE_CLI_PATH)
{
    // Bash takes the argument after the script as $0, so Completion is $0 and program is $1. After
    // the shift only the words remain, and COMP_CWORD is the index of the last: for "palnote-cli",
    // "ex" it is 1. The program variable is set after sourcing, so the script cannot overwrite it
    // while loading. The && chain makes a failure at any step reach the exit status.
    std::vector<std::string> argv = {"/bin/bash", "-c",
                                     "source \"$0\" && _palnote_cli_program=\"$1\" && shift && COMP_WORDS=(\"$@\") "
                                     "&& COMP_CWORD=$(($# - 1)) && _palnote_cli && printf '%s\\n' \"${COMPREPLY[@]}\"",
                                     Completion, program};
    argv.insert(argv.end(), words.begin(), words.end());
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // A set drops order and repeats, so the tests do not notice in what order or how often a word
    // is offered.
    std::set<std::string> offered;
    std::istringstream lines(r.Out);
    for (std::string line; std::getline(lines, line);) {
        // With an empty COMPREPLY, printf still prints one bare newline. Skipping it makes
        // "nothing offered" an empty set.
        if (!line.empty()) {
            offered.insert(line);
        }
    }
    return offered;
}

} // namespace

TEST(Completion, OffersTheCommandsOptionsAndValues)
{
    struct Case
    {
        std::vector<std::string> Words;
        std::set<std::string> Offered;
    };
    // The whole set is compared, so a word too many fails as well as a word too few. A new command
    // or option must be added to its row here.
    const Case cases[] = {
        {{"palnote-cli", ""},
         {"merge", "list", "export", "import", "receive", "send", "organizer", "ports", "--help", "--version"}},
        {{"palnote-cli", "ex"}, {"export"}},
        {{"palnote-cli", "--v"}, {"--version"}},
        {{"palnote-cli", "export", "--format", ""}, {"json", "tsv", "markdown"}},
        {{"palnote-cli", "export", "-f", "m"}, {"markdown"}},
        {{"palnote-cli", "import", "--kind", ""}, {"text", "nif", "people", "json"}},
        {{"palnote-cli", "import", "-k", "n"}, {"nif"}},
        {{"palnote-cli", "receive", "--flow", ""}, {"none", "xon", "rts", "both"}},
        {{"palnote-cli", "send", "memo.txt", "--speed", ""}, {"1200", "2400", "4800", "9600"}},
        {{"palnote-cli", "import", "--"}, {"--kind", "--code", "--name", "--into", "--output", "--encoding", "--help"}},
        {{"palnote-cli", "list", "--"}, {"--include-secret", "--encoding", "--help"}},
        {{"palnote-cli", "merge", "--encoding", ""}, {"auto", "sjis", "utf-8"}},
        {{"palnote-cli", "ports", "--"}, {"--json", "--help"}},
        {{"palnote-cli", "merge", "-"}, {"-o", "--output", "--no-backup", "--encoding", "--help"}},
        {{"palnote-cli", "receive", "--a"}, {"--append"}},
        {{"palnote-cli", "send", "memo.txt", "--c"}, {"--category"}},
        {{"palnote-cli", "organizer", "--device", "/tmp/o", ""}, {"send", "receive"}},
        {{"palnote-cli", "organizer", "--device", "/tmp/o", "send", "--t"}, {"--timeout"}},
        {{"palnote-cli", "import", "--code", ""}, {}},
        // "--format=" and "--format=m": the shell splits the word at "=".
        {{"palnote-cli", "export", "--format", "="}, {"json", "tsv", "markdown"}},
        {{"palnote-cli", "export", "--format", "=", "m"}, {"markdown"}},
        {{"palnote-cli", "import", "--kind", "=", "p"}, {"people"}},
        {{"palnote-cli", "ports", ""}, {}},
    };
    for (const Case& c : cases) {
        // The words joined with blanks serve only to name the failing row.
        std::string typed;
        for (const std::string& w : c.Words) {
            typed += w + " ";
        }
        EXPECT_EQ(Complete(c.Words), c.Offered) << typed;
    }
}

// Every command the usage names is offered, so a new command is not forgotten here.
TEST(Completion, OffersEveryCommandOfTheUsage)
{
    const std::string help = RunProcess({PALNOTE_CLI_PATH, "--help"}).Out;
    const std::set<std::string> offered = Complete({"palnote-cli", ""});
    const size_t begin = help.find("\nCommands:\n");
    // The end is not asserted: if the heading is not found, the count passed to substr is too
    // large and is cut to the rest of the text. The begin must be asserted first, because substr
    // throws on npos.
    const size_t end = help.find("\nMessages:\n");
    ASSERT_NE(begin, std::string::npos);
    std::istringstream lines(help.substr(begin, end - begin));
    int commands = 0;
    for (std::string line; std::getline(lines, line);) {
        // A command line has exactly two blanks before a lower-case letter. A deeper indented line
        // has a blank at index 2 and is passed over.
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] >= 'a' && line[2] <= 'z') {
            // For "  merge ..." the next blank is at 7, and 7 - 2 gives the five letters of the
            // name.
            const std::string name = line.substr(2, line.find(' ', 2) - 2);
            EXPECT_TRUE(offered.count(name)) << name;
            ++commands;
        }
    }
    // Without this the test would pass on a usage text in which no line looks like a command.
    EXPECT_GT(commands, 0);
}

TEST(Completion, DeviceOffersTheListedDevicesAndAnyTypedPath)
{
    TempDir dir;
    WriteBytes(dir.File("palnote-pc"), "");
    WriteBytes(dir.File("palnote-organizer"), "");
    // A lister that knows one adapter, as "palnote-cli ports" prints it.
    const std::string lister = dir.File("palnote-cli");
    // The doubled backslashes leave \t and \n for the shell's printf to turn into tabs and a
    // newline: one line of five fields, the path first. For an argument other than "ports" the
    // script prints nothing.
    WriteBytes(lister,
               "#!/bin/sh\n[ \"$1\" = ports ] && printf '/dev/serial/by-id/usb-FTDI_A50-if00-port0\\t"
               "/dev/ttyUSB0\\tFTDI\\tFT232R\\tA50\\n'\n");
    ::chmod(lister.c_str(), 0755);

    const std::set<std::string> listed = Complete({"palnote-cli", "receive", "--device", ""}, lister);
    // Only membership is tested, so other paths may be offered beside the listed one.
    EXPECT_TRUE(listed.count("/dev/serial/by-id/usb-FTDI_A50-if00-port0"));
    EXPECT_TRUE(Complete({"palnote-cli", "receive", "--device", "/dev/serial/"}, lister)
                    .count("/dev/serial/by-id/usb-FTDI_A50-if00-port0"));

    // Two plain files stand for devices here, which shows that a typed path need not be a
    // terminal. They differ after "palnote-", so one more letter must leave exactly one of them.
    const std::set<std::string> typed = Complete({"palnote-cli", "send", "m.txt", "--device", dir.File("palnote-p")});
    EXPECT_EQ(typed, std::set<std::string> {dir.File("palnote-pc")});
    // For organizer the option comes before send or receive, so its value must complete with no
    // subcommand typed.
    const std::set<std::string> organizer = Complete({"palnote-cli", "organizer", "--device", dir.File("palnote-o")});
    EXPECT_EQ(organizer, std::set<std::string> {dir.File("palnote-organizer")});
}

// A file name is offered as it is: with [ * ? or a blank in it, typed with a
// backslash or an opening quote, or in Japanese.
TEST(Completion, FileNamesAreOfferedAsTheyAre)
{
    TempDir dir;
    // The names come in pairs that a glob would confuse: memo[1].txt read as a pattern matches
    // memo1.txt, and star* also matches starry.txt.
    for (const char* name : {"memo[1].txt", "memo1.txt", "star*.txt", "starry.txt", "my memo.txt", "メモ.txt"}) {
        WriteBytes(dir.File(name), "");
    }
    const std::string d = dir.Path() + "/";
    const struct
    {
        // The word as bash holds it while typing, with its backslash or its still open quote. The
        // offered name has neither.
        std::string Typed;
        std::set<std::string> Offered;
    } cases[] = {
        {d + "memo[", {d + "memo[1].txt"}},
        {d + "memo\\[", {d + "memo[1].txt"}},
        {d + "star*", {d + "star*.txt"}},
        {d + "star\\*", {d + "star*.txt"}},
        {d + "my m", {d + "my memo.txt"}},
        {"'" + d + "my m", {d + "my memo.txt"}},
        {d + "my\\ m", {d + "my memo.txt"}},
        {d + "メ", {d + "メモ.txt"}},
        {d + "memo", {d + "memo[1].txt", d + "memo1.txt"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Complete({"palnote-cli", "list", c.Typed}), c.Offered) << c.Typed;
    }
}

// With no device listed and nothing typed, --device offers the terminals, not the console's.
TEST(Completion, DeviceWithNothingListedLeavesOutTheConsoles)
{
    TempDir dir;
    const std::string lister = dir.File("palnote-cli");
    WriteBytes(lister, "#!/bin/sh\nexit 0\n");
    ::chmod(lister.c_str(), 0755);
    // A successful but silent lister is the case under test, not a failing one.
    const std::set<std::string> offered = Complete({"palnote-cli", "receive", "--device", ""}, lister);
    // What is offered depends on the terminals of the machine, so only the form of the names is
    // checked, and an empty offer passes.
    for (const std::string& dev : offered) {
        EXPECT_EQ(dev.rfind("/dev/tty", 0), 0u) << dev;
        EXPECT_NE(dev, "/dev/tty");
        // "/dev/tty" has 8 characters, so index 8 is the first one after it: '1' in /dev/tty1
        // marks a console, 'U' in /dev/ttyUSB0 does not.
        EXPECT_FALSE(dev.size() > 8 && dev[8] >= '0' && dev[8] <= '9') << dev;
    }
}
