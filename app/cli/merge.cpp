/*
 * Loads several memo files into one store and saves the result as a single file. CmdMerge checks
 * its arguments, loads the operands in order, and collects the names of those that did not load
 * completely. It saves only when that list is empty, so a failed load leaves the output untouched.
 */
#include "app/cli/commands.h"
#include "app/cli/common.h"

#include <filesystem>

const char* const UsageMerge = R"(  merge -o OUT FILE...
      Loads each FILE in order into one store, as "ファイル追加読込み" does (same
      loader, same messages), and saves the store to OUT exactly as the
      program's save writes it, secret memos included. OUT is written only
      when every FILE loaded completely, and replaced only when every byte
      was written. After a loader message OUT is left as it was (exit
      status 1; exit status 2 with a note when OUT is itself a FILE that did
      not load completely).
      Before OUT is replaced its old content is kept as OUT~ (one version,
      a file of your own, never written through a link or another user's
      file), unless "Backup=0" is in the section "Option" of palnote.ini in
      the current directory. Where OUT~ cannot be made OUT is saved all the
      same, with a note on standard error.
      -o, --output OUT   the memo file to write (required; always Shift-JIS)
      --no-backup        keep no OUT~
      --encoding E       auto (default), sjis or utf-8: how the FILEs are
                         read (see Encodings below)
)";

int CmdMerge(const CliArgs& args)
{
    Cli::Options opt({{"output", 'o', true}, {"no-backup", 0, false}, {"help", 'h', false}});
    int status = Cli::ExitOk;
    if (!Cli::ParseCommand(opt, args, "merge", UsageMerge, status)) {
        return status;
    }
    const std::string out = opt.Value("output");
    // An empty name given to -o is refused the same way as a missing option.
    if (out.empty()) {
        return Cli::UsageError("merge: -o OUT is required");
    }
    if (opt.Operands().empty()) {
        return Cli::UsageError("merge: no FILE given");
    }
    std::vector<std::string> incomplete;
    Cli::LoadFiles(opt.Operands(), &incomplete);
    // Writing over a FILE whose memos did not all load would lose them for good.
    for (const std::string& file : incomplete) {
        std::error_code ec;
        // Compares the files themselves, not their spelling, so "./a.txt" and "a.txt" match, as
        // does a link to the same file. With ec passed, a name that does not exist gives false
        // instead of throwing, and the check below still stops the save.
        if (std::filesystem::equivalent(file, out, ec)) {
            Cli::Message(out + " was not written: it did not load completely and would lose memos");
            return Cli::ExitUsage;
        }
    }
    if (!incomplete.empty()) {
        return Cli::ExitMessage; // a typo in a name must not leave OUT with only the other files' memos
    }
    // The option is a negative, hence the "!": SaveStore is told whether to keep a backup.
    if (!Cli::SaveStore(out, !opt.Has("no-backup"))) {
        return Cli::ExitUsage;
    }
    return Cli::StatusFromMessages();
}
