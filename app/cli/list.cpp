/*
 * Prints the visible memos of the given files as tab-separated lines. CmdList parses the options,
 * unlocks secret memos when asked, and only then lets Cli::LoadFiles fill the shared Store, whose
 * visible index it walks. The lines are gathered in one string and handed to a single
 * Cli::WriteOutput call, whose result becomes the exit status.
 */
#include "app/cli/commands.h"
#include "app/cli/common.h"

#include "commands/exporttext.h"
#include "store/listlines.h"
#include "store/memostore.h"

const char* const UsageList = R"(  list [--include-secret] FILE...
      Loads the FILEs as merge does and prints one line per memo in display
      order (category code, then file order):
        code TAB category name TAB "*" (secret) or " " TAB first line of the memo
      The first line is the one the main list shows (at most 28 bytes).
      A TAB, CR or LF inside a field shows as \t, \r or \n, and a
      backslash as \\, so every memo is one line of four columns.
      --include-secret   also list secret memos (asks for the password)
      --encoding E       auto (default), sjis or utf-8: how the FILEs are
                         read (see Encodings below)
)";

namespace {

// Shift-JIS field appended as UTF-8 that holds no column or line break of its own.
void AppendField(std::string& out, const std::string& sjis)
{
    Commands::AppendUtf8(sjis, out, &Commands::ColumnEscapes());
}

} // namespace

int CmdList(const CliArgs& args)
{
    Cli::Options opt({{"include-secret", 0, false}, {"help", 'h', false}});
    int status = Cli::ExitOk;
    // On false the command is finished and status already holds the code to return.
    if (!Cli::ParseCommand(opt, args, "list", UsageList, status)) {
        return status;
    }
    if (opt.Operands().empty()) {
        return Cli::UsageError("list: no FILE given");
    }
    // Asked before anything is loaded, so a wrong password prints no partial list.
    if (opt.Has("include-secret") && Cli::UnlockSecrets() != Commands::UnlockResult::Unlocked) {
        return Cli::ExitMessage;
    }
    Cli::LoadFiles(opt.Operands());

    std::string text;
    for (int p = 0; p < Store.VisibleCount; ++p) {
        // VisibleIndex maps display position p to record number slot. Record and MemoListLine both
        // take slot; passing p would pick another memo wherever the two differ.
        const int slot = Store.VisibleIndex[p];
        const MemoRecord& r = Store.Record[slot];
        AppendField(text, r.CategoryCode);
        text += '\t';
        AppendField(text, r.CategoryName);
        text += '\t';
        text += r.Secret == "*" ? "*" : " ";
        text += '\t';
        AppendField(text, MemoListLine(Store, slot));
        text += '\n';
    }
    // Nothing checks how the loading went, so the memos that did load are still printed.
    return Cli::WriteOutput(text);
}
