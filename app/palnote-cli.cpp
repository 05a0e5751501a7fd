// palnote-cli: memo files from the command line, over the same core as the window program.

#include "app/cli/commands.h"
#include "app/cli/common.h"

#include "platform/signalcleanup.h"
#include "store/memostore.h"

#include <cstdio>
#include <string>

namespace {

// Ties the word typed on the command line to the function that runs it; what Run returns becomes
// the program's exit status.
struct Command
{
    const char* Name;
    int (*Run)(const CliArgs& args);
};

// Searched by name in main, so the order has no effect. A new command needs an entry here, its
// usage text in PrintHelp's list and, if it takes --encoding, its name in main's condition for
// TakeEncoding.
const Command SubCommands[] = {
    {"merge", CmdMerge},     {"list", CmdList}, {"export", CmdExport},       {"import", CmdImport},
    {"receive", CmdReceive}, {"send", CmdSend}, {"organizer", CmdOrganizer}, {"ports", CmdPorts},
};

// Ends with the "Commands:" heading because PrintHelp appends the usage texts directly after it.
const char* const HelpIntro = R"(Usage: palnote-cli COMMAND [OPTIONS] [FILE...]
       palnote-cli COMMAND --help
       palnote-cli --help | --version

Works on PALNOTE memo files (the SHARP DB-Z memo transfer text: Shift-JIS,
CR LF lines) with the same code as the window program. Memos are kept as
Shift-JIS bytes; everything printed is UTF-8. At most 300 memos fit in one
store, as in the window program.

Commands:
)";

// Kept apart from HelpOutro because PrintHelp puts UsageEncodings between the two. The blank line
// at its end separates it from that text.
const char* const HelpOutroMessages = R"(Messages:
  Every message the window program would show in a box is printed to standard
  error as one UTF-8 line "palnote-cli: <message>" (a line break inside the
  message becomes a blank), for example
    palnote-cli: データーが異常です
  The message's question, if any, is answered with Cancel (or No).

)";

// A raw string, so the backslash and quotes of the printf example reach the user unchanged. A
// closing parenthesis directly followed by a double quote would end the literal early, so the text
// must not contain that pair.
const char* const HelpOutro = R"(Secret memos and the password:
  Secret memos are left out of list and export unless --include-secret is
  given; merge always writes them. --include-secret unlocks them as the window
  program's "シークレット解除" does, with the password stored under
  "Position"/"Right" in palnote.ini of the current directory (hashed, or plain
  text from an earlier version). On a terminal the password is read without
  echo; otherwise one line is read from standard input, e.g.
    printf '%s\n' "$PW" | palnote-cli list --include-secret memo.txt
  The entered text is taken as UTF-8. When no password is set ("パスワードは
  未設定です"), when it is wrong ("パスワードが違います") or when nothing is
  entered, the command prints nothing else and exits with status 1.

Files:
  OUT is written as the window program saves: to a temporary file beside it
  (unnamed where the file system allows it, else ".OUT.XXXXXX") that takes
  OUT's name once every byte is on disk; where that would fail or lose
  something (a folder that may not be written, a file with other links,
  another user's file whose owner cannot be kept), OUT itself is written once
  its old bytes are on disk, in OUT~ or in a copy ".OUT.XXXXXX" beside it
  (under that name in $XDG_CACHE_HOME/palnote, else ~/.cache/palnote, where
  the folder takes no new file; refused where none can be made), and they
  are written back if the write fails. After a kill in the middle, that copy
  holds the old memos. When SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the
  program, no temporary file is left (neither a partial OUT nor receive's
  file in $TMPDIR) and an OUT written in place gets its old bytes back. A new
  OUT that holds secret memos is readable by its owner only; an OUT in a
  shared sticky folder that neither you nor the folder's owner owns is
  refused.

Exit status:
  0  success
  1  a message was shown (loader, password); merge and receive then write
     nothing, list and export still print what loaded
  2  usage error; the output could not be written (an existing OUT is then
     left exactly as it was, and no partial file is left behind); or the
     serial device could not be opened, set up or written to
  3  receive, send or organizer cancelled or timed out
)";

// Joins all the parts into one string before writing, so a single WriteOutput result decides the
// exit status. The "Encodings below" that the list and merge usages mention holds only while
// UsageEncodings comes after the commands.
int PrintHelp()
{
    std::string help = HelpIntro;
    // Six texts stand for eight commands, so this list does not run parallel to SubCommands;
    // receive, send and organizer have no entry under their own names.
    for (const char* usage : {UsageMerge, UsageList, UsageExport, UsageImport, UsagePorts, UsageLink}) {
        // A null or empty text is skipped together with its newline, which would otherwise leave a
        // stray blank line.
        if (usage && *usage) {
            help += usage;
            help += '\n';
        }
    }
    help += HelpOutroMessages;
    help += UsageEncodings;
    help += '\n';
    help += HelpOutro;
    return Cli::WriteOutput(help);
}

} // namespace

int main(int argc, char** argv)
{
    // Done once here for every command, before any of them loads memos into the Store.
    Store.FillCategoryCodeTable();
    Cli::InstallMessageHandler();
    // No temporary file (a partial OUT, the receive file with its memo text) outlives a signal.
    Platform::InstallSignalCleanup();

    // Must come before argv[1] is read, since without arguments that is a null pointer.
    if (argc < 2) {
        return Cli::UsageError("no command given");
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        return PrintHelp();
    }
    if (name == "--version") {
        return Cli::WriteOutput(std::string("palnote-cli ") + PALNOTE_VERSION + "\n");
    }
    // Starts after the program and command names: "palnote-cli list --encoding sjis a.txt" gives
    // "--encoding", "sjis", "a.txt". With the command alone both ends meet and args is empty.
    CliArgs args(argv + 2, argv + argc);
    // How input files are read: one option for every command that reads memo files or imports.
    if (name == "list" || name == "export" || name == "merge" || name == "import") {
        std::string error;
        // Has to run before the command does: the option tables in CmdList and CmdMerge do not
        // name --encoding, so it is handled here on args, which is then passed on.
        if (!Cli::TakeEncoding(args, error)) {
            return Cli::UsageError(name + ": " + error);
        }
    }
    for (const Command& c : SubCommands) {
        // The match is exact, including case, so "List" falls through to the unknown command
        // error.
        if (name == c.Name) {
            return c.Run(args);
        }
    }
    return Cli::UsageError("unknown command \"" + name + "\"");
}
