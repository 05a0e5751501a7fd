/*
 * Imports text files, conference logs or JSON into the global store and saves the result to OUT.
 * The work falls into two halves: options, OUT and category are checked first, and only then are
 * the --into file and the INPUTs loaded, in that order, so a usage error leaves no file changed.
 * Failures while importing do not end the command; they are counted as messages, the store is
 * still saved, and the count decides between exit status 0 and 1.
 */
#include "app/cli/commands.h"
#include "app/cli/common.h"

#include "formats/memofile.h"
#include "formats/textinput.h"
#include "import/importer.h"
#include "import/jsonimport.h"
#include "platform/profile.h"
#include "store/memos.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <cstdio>
#include <filesystem>

const char* const UsageImport
    = R"(  import --kind text|nif|people|json [--code C] [--name N] [--into FILE] -o OUT INPUT...
      Turns each INPUT (Shift-JIS text) into memos exactly as the window
      program's import menu does: "一般テキストファイル" (text: numbered pages
      of about 990 bytes), "NIF会議室ログ" (nif) or "People会議室ログ" (people),
      one memo per message. Lines may end in CR LF, CR or LF. The memos are
      appended in INPUT order and the store is saved to OUT as the program's
      save writes it.
      json reads the array that export --format json writes (or the same
      shape from another tool), as "JSON ファイル" does: each object's code,
      name, secret and text become one memo; the code must be one of the
      codes below (empty or missing: "　"), the name is cut to 20 bytes and
      the text to 1000; "\n" is a line break. Malformed JSON or an unknown
      code is one message with its place, and that INPUT adds nothing.
      Characters without a Shift-JIS form become "〓" and are named in one
      message (exit status 1).
      -k, --kind KIND    text, nif, people or json (required)
      -c, --code C       category code of the new memos (UTF-8): one of
                         あ..ん, ０..９ or the full-width blank "　"
      -n, --name N       category name of the new memos (UTF-8)
                         Both default to the import categories in palnote.ini
                         of the current directory ("Import": Text_C/Text_M
                         for text, Log_C/Log_M for logs), as the window
                         program reads them at start-up; with both
                         given, palnote.ini is not read.
      -i, --into FILE    a memo file whose memos come first; when it cannot
                         be loaded completely nothing is imported or written
      -o, --output OUT   the memo file to write (required; may be FILE, but
                         never an INPUT: that is refused before anything is
                         read, exit status 2); an old OUT is kept as OUT~
                         as merge keeps it
      --encoding E       auto (default), sjis or utf-8: how the INPUTs and
                         FILE are read (see Encodings below)
      When the store reaches 300 memos the import stops with
      "ログファイルが大きすぎて読み込めません"; the memos added so far are
      written and the exit status is 1. An INPUT that cannot be read adds no
      memo ("指定されたファイル名は誤りです"), the others are still imported,
      and the exit status is 1.
)";

int CmdImport(const CliArgs& args)
{
    Cli::Options opt({{"kind", 'k', true},
                      {"code", 'c', true},
                      {"name", 'n', true},
                      {"into", 'i', true},
                      {"output", 'o', true},
                      {"help", 'h', false}});
    if (!opt.Parse(args)) {
        return Cli::UsageError("import: " + opt.Error());
    }
    if (opt.Has("help")) {
        return Cli::PrintUsage(UsageImport);
    }
    const std::string kindName = opt.Value("kind");
    ImportKind kind = ImportKind::Text;
    // json is kept apart from kind because it takes another import function; kind then stays at
    // Text and is not used.
    const bool json = kindName == "json";
    if (json) {
        // JSON objects carry their own code and name, so the category options are refused instead
        // of being silently ignored.
        if (opt.Has("code") || opt.Has("name")) {
            return Cli::UsageError("import: --code and --name do not apply to --kind json");
        }
    } else if (kindName == "text") {
        kind = ImportKind::Text;
    } else if (kindName == "nif") {
        kind = ImportKind::Nif;
    } else if (kindName == "people") {
        kind = ImportKind::People;
    } else if (kindName.empty()) {
        return Cli::UsageError("import: --kind text|nif|people|json is required");
    } else {
        return Cli::UsageError("import: unknown kind \"" + kindName + "\" (text, nif, people or json)");
    }
    const std::string out = opt.Value("output");
    if (out.empty()) {
        return Cli::UsageError("import: -o OUT is required");
    }
    if (opt.Operands().empty()) {
        return Cli::UsageError("import: no INPUT given");
    }

    for (const std::string& input : opt.Operands()) {
        // Saving would put memos in place of the log being imported.
        std::error_code ec;
        // Compares the files themselves, not the spelling of the paths, so "log.txt" and
        // "./log.txt" or a hard link are caught. When OUT does not exist yet the call sets ec and
        // returns false, and the import goes on. The --into FILE is not compared, since it may be
        // OUT.
        if (std::filesystem::equivalent(input, out, ec)) {
            Cli::Message("出力ファイル " + out + " は取り込むファイル " + input + " と同じため書き込みません");
            return Cli::ExitUsage;
        }
    }

    ImportCategory category;
    // The settings file is read only for what the options leave open.
    if (!json && (!opt.Has("code") || !opt.Has("name"))) {
        const ImportDefaults defaults = ReadImportDefaults(SettingsFileName);
        // Both NIF and People logs use the Log pair. Both fields are filled even if one option was
        // given; that option overwrites its field below, so with only -c the name still comes from
        // the settings.
        category.Code = kind == ImportKind::Text ? defaults.Text_C : defaults.Log_C;
        category.Name = kind == ImportKind::Text ? defaults.Text_M : defaults.Log_M;
    }
    if (opt.Has("code")) {
        const std::string given = opt.Value("code");
        std::string code;
        // On success code receives the form the store uses, which goes into the category in place
        // of the UTF-8 argument.
        if (!Memos::ParseFilingCode(Store, given, code)) {
            return Cli::UsageError("import: \"" + given + "\" is not a category code (あ..ん, ０..９ or \"　\")");
        }
        category.Code = code;
    }
    if (opt.Has("name")) {
        const std::string given = opt.Value("name");
        std::string name;
        std::string bad;
        // Unlike characters in an INPUT, which are replaced and reported, an unconvertible
        // character in the name refuses the command, as it would end up in each new memo.
        if (!Sjis::FromUtf8(given, name, &bad)) {
            return Cli::UsageError("import: the name holds characters without a Shift-JIS form: " + bad);
        }
        category.Name = name;
    }

    if (opt.Has("into")) {
        // Writing OUT from a partly loaded FILE could replace it with less than it held.
        if (LoadMemoFile(Store, opt.Value("into")) != LoadResult::Loaded) {
            return Cli::ExitMessage;
        }
    }
    for (const std::string& input : opt.Operands()) {
        const ImportResult r = json ? ImportJsonFile(Store, input) : ImportFile(Store, kind, input, category);
        // A full store can take nothing more, so the remaining INPUTs are left unread. The loop is
        // left, not the function: what was added so far is still saved.
        if (r.StoreFull) {
            break;
        }
    }
    // One call after all files gathers the replaced characters of FILE and the INPUTs into one
    // message, and it comes before the exit status is worked out.
    TextInput::ShowReplaced();
    if (!Cli::SaveStore(out)) {
        return Cli::ExitUsage;
    }
    // The save went well, yet a message about an INPUT or replaced characters still makes this 1.
    return Cli::StatusFromMessages();
}
