// The manual pages say what --help says: every command, option, environment
// variable, file and exit status of the program's own usage, and no option
// the program does not have.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>

using namespace TestSupport;

namespace {

// The text of a manual page with the roff escapes of its words undone.
std::string ManText(const std::string& path)
{
    std::string text = ReadBytes(path);
    for (const auto& [from, to] : std::map<std::string, std::string> {
             {"\\-", "-"}, {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\e", "\\"}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// From the line ".SH name" to the next ".SH".
std::string ManSection(const std::string& man, const std::string& name)
{
    const size_t begin = man.find("\n.SH " + name + "\n");
    if (begin == std::string::npos) {
        return std::string();
    }
    const size_t end = man.find("\n.SH ", begin + 1);
    return man.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The lines under a heading of --help ("Exit status:") up to the next heading.
std::string HelpSection(const std::string& help, const std::string& heading)
{
    const size_t begin = help.find("\n" + heading + ":\n");
    if (begin == std::string::npos) {
        return std::string();
    }
    static const std::regex next("\n[A-Z][^\n]*:\n");
    std::smatch m;
    const std::string rest = help.substr(begin + 1);
    const std::string after = rest.substr(heading.size() + 2);
    return std::regex_search(after, m, next) ? after.substr(0, m.position(0) + 1) : after;
}

std::set<std::string> Matches(const std::string& text, const std::string& pattern)
{
    std::set<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        found.insert((*it)[1].str());
    }
    return found;
}

std::string Help(const char* program)
{
    TempDir work;
    const ProcessResult r
        = RunProcess({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", program, "--help"}, "", work.Path());
    EXPECT_EQ(r.ExitCode, 0) << program << r.Err;
    return r.Out;
}

struct Page
{
    const char* Program;
    const char* Man;
};

const Page Pages[] = {
    {PALNOTE_CLI_PATH, PALNOTE_SOURCE_DIR "/docs/man/palnote-cli.1"},
    {PALNOTE_GUI_PATH, PALNOTE_SOURCE_DIR "/docs/man/palnote.1"},
};

const char* const LongOption = R"((--[a-z][a-z-]*))";

} // namespace

TEST(ManPages, EveryOptionOfTheUsageIsDocumentedAndNoOtherOne)
{
    for (const Page& page : Pages) {
        const std::string help = Help(page.Program);
        const std::string man = ManText(page.Man);
        const std::set<std::string> inHelp = Matches(help, LongOption);
        ASSERT_FALSE(inHelp.empty()) << page.Program;
        for (const std::string& option : inHelp) {
            EXPECT_NE(man.find(option), std::string::npos) << page.Man << " lacks " << option;
        }
        for (const std::string& option : Matches(man, LongOption)) {
            EXPECT_TRUE(inHelp.count(option)) << page.Man << " has " << option << ", which --help does not know";
        }
        for (const std::string& option : Matches(help, R"((?:^|\n) +(-[a-zA-Z]), --)")) {
            EXPECT_TRUE(std::regex_search(man, std::regex("\\.BR " + option + " \", \" --")))
                << page.Man << " lacks the short option " << option;
        }
    }
}

TEST(ManPages, EveryCommandOfTheUsageHasItsEntry)
{
    const std::string help = Help(PALNOTE_CLI_PATH);
    const std::string commands = ManSection(ManText(PALNOTE_SOURCE_DIR "/docs/man/palnote-cli.1"), "COMMANDS");
    const std::set<std::string> names = Matches(HelpSection(help, "Commands"), R"((?:^|\n)  ([a-z]+)(?= |\n))");
    EXPECT_EQ(names.size(), 8u) << HelpSection(help, "Commands");
    for (const std::string& name : names) {
        EXPECT_TRUE(std::regex_search(commands, std::regex("\n\\.BI? \"?" + name + "[ \"\n]")))
            << "no entry for " << name;
    }
}

TEST(ManPages, EnvironmentFilesAndExitStatusesAreThoseOfTheUsage)
{
    for (const Page& page : Pages) {
        const std::string help = Help(page.Program);
        const std::string man = ManText(page.Man);

        // Named as $NAME in the text; a quoted "$NAME" is a shell example's own variable.
        std::set<std::string> variables = Matches(help, R"((?:^|[^"])\$([A-Z][A-Z_]+))");
        for (const std::string& v : Matches(HelpSection(help, "Environment"), R"((?:^|\n)  ([A-Z][A-Z_]+)(?:  |\n))")) {
            variables.insert(v);
        }
        const std::string environment = ManSection(man, "ENVIRONMENT");
        EXPECT_FALSE(variables.empty()) << page.Program;
        for (const std::string& v : variables) {
            EXPECT_NE(environment.find("\n.B " + v + "\n"), std::string::npos) << page.Man << " lacks " << v;
        }

        const std::string files = ManSection(man, "FILES");
        EXPECT_NE(files.find("palnote.ini"), std::string::npos) << page.Man;
        for (const std::string& f : Matches(HelpSection(help, "Files"), R"((?:^|\n)  ([a-z][a-z.]+)  )")) {
            EXPECT_NE(files.find("\n.I " + f + "\n"), std::string::npos) << page.Man << " lacks " << f;
        }

        const std::set<std::string> statuses = Matches(HelpSection(help, "Exit status"), R"((?:^|\n)  ([0-9]+)  )");
        EXPECT_FALSE(statuses.empty()) << page.Program;
        EXPECT_EQ(Matches(ManSection(man, "EXIT STATUS"), R"(\n\.B ([0-9]+)\n)"), statuses) << page.Man;
    }
}

TEST(ManPages, TitleLineCarriesTheProgramsVersion)
{
    for (const Page& page : Pages) {
        const std::string man = ReadBytes(page.Man);
        EXPECT_NE(man.find("\" \"PALNOTE " PALNOTE_VERSION "\" "), std::string::npos) << page.Man;
    }
}

// An option's values read the same in both: "--kind text|nif|people|json" of a synopsis,
// and a list such as "none, xon, rts or both" that begins an option's description.
TEST(ManPages, EveryValueListOfTheUsageIsInThePage)
{
    const std::string help = Help(PALNOTE_CLI_PATH);
    const std::string man = ManText(PALNOTE_SOURCE_DIR "/docs/man/palnote-cli.1");
    const std::set<std::string> synopses = Matches(help, R"((--[a-z-]+ [a-z0-9-]+(?:\|[a-z0-9-]+)+))");
    EXPECT_FALSE(synopses.empty());
    // A synopsis line of the page quotes its words for .BI: "export \-\-format " "json...".
    std::string unquoted = man;
    unquoted.erase(std::remove(unquoted.begin(), unquoted.end(), '"'), unquoted.end());
    unquoted = std::regex_replace(unquoted, std::regex(" +"), " ");
    for (const std::string& s : synopses) {
        EXPECT_NE(unquoted.find(s), std::string::npos) << "the page lacks " << s;
    }
    const std::regex described(
        R"((?:^|\n) +(?:-[a-z], )?(--[a-z-]+) [A-Z]+ +([a-z0-9-]+(?:, [a-z0-9-]+)* or [a-z0-9-]+))");
    int lists = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), described); it != std::sregex_iterator(); ++it) {
        const std::string option = (*it)[1].str();
        const std::string values = (*it)[2].str();
        ++lists;
        // The entry: from the macro line that names the option to the next macro that starts an entry.
        bool found = false;
        for (size_t at = man.find("\n.B"); at != std::string::npos && !found; at = man.find("\n.B", at + 1)) {
            const size_t lineEnd = man.find('\n', at + 1);
            const std::string line = man.substr(at, lineEnd - at);
            if (!std::regex_search(line, std::regex("(^|[ \"])" + option + "( |\"|$)"))) {
                continue;
            }
            const size_t next = std::min(man.find("\n.TP", lineEnd), man.find("\n.RE", lineEnd));
            found = man.substr(lineEnd, next - lineEnd).find(values) != std::string::npos;
        }
        EXPECT_TRUE(found) << "the entry of " << option << " lacks \"" << values << "\"";
    }
    EXPECT_GE(lists, 3);
}

// The usage's escapes (\t, \n, \\) read the same in the page: "\e t" would show as "\ t".
TEST(ManPages, EscapesOfTheUsageReadTheSameInThePage)
{
    const std::string help = Help(PALNOTE_CLI_PATH);
    const std::string man = ManText(PALNOTE_SOURCE_DIR "/docs/man/palnote-cli.1");
    const std::set<std::string> escapes = Matches(help, R"((\\[trn\\]))");
    EXPECT_EQ(escapes, (std::set<std::string> {"\\t", "\\r", "\\n", "\\\\"}));
    for (const std::string& e : escapes) {
        EXPECT_NE(man.find(e), std::string::npos) << "the page lacks " << e;
    }
}
