/*
 * Implements the export subcommand, which loads memo files into the global Store and streams them
 * to standard output in the chosen format. The arguments are checked in full first, then the
 * secret memos are unlocked if asked for, and only then are the files loaded and written. A load
 * that shows a message does not stop the export; it comes back as the exit status through
 * Cli::FinishOutput.
 */
#include "app/cli/commands.h"
#include "app/cli/common.h"

#include "commands/export.h"
#include "store/memostore.h"

#include <cstdio>

const char* const UsageExport = R"(  export --format json|tsv|markdown [--include-secret] FILE...
      Loads the FILEs as merge does and writes every memo in display order as
      UTF-8, line breaks inside a memo as LF, for use in other tools; the
      window program's "エクスポート" writes the same bytes. import --kind
      json turns the json output back into memos:
      json      an array of objects {"code", "name", "secret" (true/false),
                "text"}, escaped as JSON requires
      tsv       a header line "code name secret text" (TAB-separated), then one
                line per memo; inside a field a backslash is written as \\,
                a TAB as \t, a line feed as \n and a carriage return as \r
      markdown  one "## name [code]" section per category with its memos as
                paragraphs (line breaks kept, Markdown characters escaped);
                secret memos begin with the line "【シークレット】"
      -f, --format FORMAT   the output format (required)
      --include-secret      also export secret memos (asks for the password)
      --encoding E          auto (default), sjis or utf-8: how the FILEs are
                            read (see Encodings below)
)";

int CmdExport(const CliArgs& args)
{
    Cli::Options opt({{"format", 'f', true}, {"include-secret", 0, false}, {"help", 'h', false}});
    int status = Cli::ExitOk;
    if (!Cli::ParseCommand(opt, args, "export", UsageExport, status)) {
        return status;
    }
    // An empty "--format=" is treated like a missing option.
    const std::string format = opt.Value("format");
    if (format.empty()) {
        return Cli::UsageError("export: --format json|tsv|markdown is required");
    }
    Commands::ExportFormat kind;
    if (!Commands::ParseExportFormat(format, kind)) {
        return Cli::UsageError("export: unknown format \"" + format + "\" (json, tsv or markdown)");
    }
    if (opt.Operands().empty()) {
        return Cli::UsageError("export: no FILE given");
    }
    // Checked before any FILE is read, so a password that is not accepted leaves standard output
    // empty.
    if (opt.Has("include-secret") && Cli::UnlockSecrets() != Commands::UnlockResult::Unlocked) {
        return Cli::ExitMessage;
    }
    Cli::LoadFiles(opt.Operands());

    bool written = true;
    // The callback hands each result back to ExportMemos and also keeps it for FinishOutput. When
    // there is nothing to write, written stays true.
    Commands::ExportMemos(Store, kind, [&written](const char* bytes, std::size_t size) {
        written = std::fwrite(bytes, 1, size, stdout) == size;
        return written;
    });
    return Cli::FinishOutput(written);
}
