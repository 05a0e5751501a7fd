// palnote-cli import run as a process: the same memos as the importers give in
// this process, the import defaults of palnote.ini, options and exit statuses.

#include "formats/memofile.h"
#include "import/importer.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"
#include "tests/support/messagebox.h"
#include "text/sjistext.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::FileExists;
using TestSupport::ProcessResult;
using TestSupport::ReadBytes;
using TestSupport::S;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

// Expected bytes that are spelled out in full start with this header, followed by Line() results
// in the order the save writes them.
const std::string Header = TestSupport::MemoFileHeader();

// A memo that is not secret; the fields are Shift-JIS bytes.
std::string Line(const std::string& code, const std::string& name, const std::string& text)
{
    // The line end is added here, so results can be joined with + into a whole file body.
    return TestSupport::MemoFields(" ", code, name, text) + "\r\n";
}

std::string FixturePath(const char* name)
{
    // The path starts from a directory fixed when the tests are built, so it does not depend on
    // where the test or the child process runs.
    return std::string(PALNOTE_SOURCE_DIR) + "/tests/fixtures/import/" + name;
}

class CliImportTest : public ::testing::Test
{
protected:
    // Puts the program and "import" before the arguments and hands RunProcess the test's own
    // directory. A palnote.ini written to that directory is the one the command picks up.
    ProcessResult Run(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv {PALNOTE_CLI_PATH, "import"};
        argv.insert(argv.end(), args.begin(), args.end());
        return TestSupport::RunProcess(argv, std::string(), dir.Path());
    }

    // What the importers of this process and the program's save make of the inputs.
    std::string Expected(ImportKind kind, const ImportCategory& category, const std::vector<std::string>& inputs,
                         const std::string& into = std::string())
    {
        // This is the yardstick for most tests: a fresh store is filled by the same steps the
        // command should take, saved, and read back as bytes. The order matters: category codes
        // first, then the memos of `into`, then the inputs in the order given.
        auto store = std::make_unique<MemoStore>();
        store->FillCategoryCodeTable();
        // Recording spans load, import and save; what it collects is not looked at here, because
        // messages are checked on the command's own error output.
        Platform::StartRecording();
        if (!into.empty()) {
            LoadMemoFile(*store, into);
        }
        // An input that fills the store ends the loop, matching the command, which does not try
        // the inputs after it.
        for (const std::string& in : inputs) {
            if (ImportFile(*store, kind, in, category).StoreFull) {
                break;
            }
        }
        const std::string path = dir.File("expected.txt");
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a string.
        EXPECT_TRUE(SaveMemoFile(*store, path));
        Platform::StopRecording();
        return ReadBytes(path);
    }

    // GoogleTest makes a new fixture object for each test, so files left here, palnote.ini above
    // all, cannot reach another test. Expected() writes expected.txt here, so tests must not use
    // that name for their own files.
    TempDir dir;
};

} // namespace

TEST_F(CliImportTest, EachKindGivesTheImportersMemos)
{
    // With neither options nor palnote.ini, memos get the full-width space as code and an empty
    // name.
    const ImportCategory blank {S("　"), ""};
    struct Case
    {
        const char* kind;
        ImportKind value;
        const char* fixture;
    };
    for (const Case& c : {Case {"nif", ImportKind::Nif, "nif.log"}, Case {"people", ImportKind::People, "people.log"},
                          Case {"text", ImportKind::Text, "memo.txt"}}) {
        // The passes share one OUT, so the later kinds also show that an existing file is
        // replaced, not added to.
        const std::string out = dir.File("out.txt");
        ProcessResult r = Run({"--kind", c.kind, "-o", out, FixturePath(c.fixture)});
        EXPECT_EQ(r.ExitCode, 0) << c.kind << r.Err;
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(ReadBytes(out), Expected(c.value, blank, {FixturePath(c.fixture)})) << c.kind;
    }
}

TEST_F(CliImportTest, NifLogBytes)
{
    const std::string out = dir.File("out.txt");
    // Also covers the --kind=nif spelling. The options are passed as UTF-8 and saved as Shift-JIS,
    // and the double quotes in the name come out as single ones: ログ"1" is stored as ログ'1'.
    ProcessResult r = Run({"--kind=nif", "--code", "に", "--name", "ログ\"1\"", "-o", out, FixturePath("nif.log")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string c = S("に"), n = S("ログ'1'");
    // The bytes are spelled out instead of taken from Expected(), which would share any mistake of
    // the importer. The log gives four memos: the heading line, two messages and the END line.
    // Inside a memo \x1f separates the lines, and a body line that begins with a date such as
    // 95/01/02 does not start a new memo.
    EXPECT_EQ(ReadBytes(out),
              Header + Line(c, n, "- FORUM FJAPAN MES(12)  94/05/01 -")
                  + Line(c, n,
                         S("00001/00002 ABC01234  山田　太郎        テスト\x1f( 8)   94/05/01 12:34\x1f"
                           "本文の一行目です。\x1f'引用' もあります。\x1f"))
                  + Line(c, n,
                         S("00002/00002 DEF05678  鈴木　花子        RE:テスト\x1f( 9)   94/05/01 13:00\x1f"
                           "返事です。１/２ではありません。\x1f"
                           "95/01/02 の日付行も本文です。"))
                  + Line(c, n, "- MES(12) END -"));
}

TEST_F(CliImportTest, DefaultsComeFromTheSettingsFile)
{
    // The two pairs hold different values, so reading the wrong pair shows up: the people import
    // takes Log_C and Log_M, the text import Text_C and Text_M.
    WriteBytes(dir.File("palnote.ini"),
               "[Import]\r\nLog_C=" + S("ろ") + "\r\nLog_M=" + S("会議") + "\r\nText_C=" + S("５")
                   + "\r\nText_M=" + S("文書") + "\r\n");
    const std::string out = dir.File("out.txt");
    ProcessResult r = Run({"--kind", "people", "-o", out, FixturePath("people.log")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadBytes(out), Expected(ImportKind::People, {S("ろ"), S("会議")}, {FixturePath("people.log")}));

    r = Run({"--kind", "text", "-o", out, FixturePath("memo.txt")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadBytes(out), Expected(ImportKind::Text, {S("５"), S("文書")}, {FixturePath("memo.txt")}));

    // The options win; the blank code is allowed.
    r = Run({"--kind", "text", "--code", "　", "--name", "", "-o", out, FixturePath("memo.txt")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // An empty --name counts as given: it yields an empty name and does not fall back to 文書 from
    // Text_M.
    EXPECT_EQ(ReadBytes(out), Expected(ImportKind::Text, {S("　"), ""}, {FixturePath("memo.txt")}));
}

TEST_F(CliImportTest, IntoAppendsAfterTheFilesMemos)
{
    const std::string into = dir.File("memo.txt");
    WriteBytes(into, Header + Line(S("あ"), S("仕事"), "first") + Line(S("　"), "", "second"));
    const std::string log = dir.File("a.log");
    WriteBytes(log, "- F x\r\n- F y\r\n");
    // INTO and OUT are the same file, so its memos must be loaded before it is written. The log is
    // named twice on purpose: repeated memos are kept, not merged.
    ProcessResult r = Run({"--kind", "nif", "--code", "あ", "--name", "n", "--into", into, "-o", into, log, log});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The save orders memos by category code, so "second" with the blank code moves ahead of
    // "first". Within あ the order of arrival holds: the loaded memo, then F x and F y from each
    // reading of the log.
    EXPECT_EQ(ReadBytes(into),
              Header + Line(S("　"), "", "second") + Line(S("あ"), S("仕事"), "first") + Line(S("あ"), "n", "- F x")
                  + Line(S("あ"), "n", "- F y") + Line(S("あ"), "n", "- F x") + Line(S("あ"), "n", "- F y"));
}

TEST_F(CliImportTest, IntoThatDoesNotLoadWritesNothing)
{
    const std::string bad = dir.File("bad.txt");
    WriteBytes(bad, "not a memo file\r\nat all\r\n");
    const std::string out = dir.File("out.txt");
    // Known contents in OUT let the last check tell an untouched file from one that was emptied or
    // rewritten.
    WriteBytes(out, "keep");
    ProcessResult r = Run({"--kind", "nif", "--into", bad, "-o", out, FixturePath("nif.log")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "palnote-cli: メモ・データーではありません\n");
    EXPECT_EQ(ReadBytes(out), "keep");
}

TEST_F(CliImportTest, CapacityStopWritesWhatWasAddedAndExitsOne)
{
    std::string full = Header;
    // 299 memos leave room for exactly one more: "- F 1" becomes the 300th and "- F 2" is refused.
    // The imported memos carry another code than か, so the limit counts the whole store, not one
    // category.
    for (int i = 0; i < 299; ++i) {
        full += Line(S("か"), "", "m" + std::to_string(i));
    }
    const std::string into = dir.File("full.txt");
    WriteBytes(into, full);
    const std::string log = dir.File("a.log");
    WriteBytes(log, "- F 1\r\n- F 2\r\n- F 3\r\n");
    const std::string out = dir.File("out.txt");
    ProcessResult r = Run({"--kind", "nif", "--into", into, "-o", out, log, FixturePath("nif.log")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "palnote-cli: ログファイルが大きすぎて読み込めません\n") << "the second input is not tried";
    const std::string bytes = ReadBytes(out);
    EXPECT_EQ(bytes, Expected(ImportKind::Nif, {S("　"), ""}, {log}, into));
    // Comparing with Expected() only shows that both sides agree; these two lines pin down where
    // the import stopped. The quotes make the match cover the whole field.
    EXPECT_NE(bytes.find("\"- F 1\""), std::string::npos);
    EXPECT_EQ(bytes.find("\"- F 2\""), std::string::npos);
}

TEST_F(CliImportTest, UnreadableInputIsToldAndTheOthersImported)
{
    const std::string out = dir.File("out.txt");
    const std::string missing = dir.File("missing.log");
    // The missing file comes first, so giving up at the first failure would leave OUT without the
    // memos of nif.log. The exit status still reports the failure although OUT is written.
    ProcessResult r = Run({"--kind", "nif", "-o", out, missing, FixturePath("nif.log")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "palnote-cli: 指定されたファイル名は誤りです " + missing + "\n");
    EXPECT_EQ(ReadBytes(out), Expected(ImportKind::Nif, {S("　"), ""}, {FixturePath("nif.log")}));
}

TEST_F(CliImportTest, UsageErrors)
{
    const std::string out = dir.File("out.txt");
    const std::string log = FixturePath("nif.log");
    const std::vector<std::vector<std::string>> cases = {
        {"-o", out, log}, // no kind
        {"--kind", "csv", "-o", out, log}, // unknown kind
        {"--kind", "nif", log}, // no OUT
        {"--kind", "nif", "-o", out}, // no INPUT
        {"--kind", "nif", "--code", "x", "-o", out, log}, // not a code
        {"--kind", "nif", "--code", "", "-o", out, log}, // empty code
        {"--kind", "nif", "--code", "ゐ", "-o", out, log}, // not one of the 55
        {"--kind", "nif", "--name", "😀", "-o", out, log}, // no Shift-JIS form
        {"--kind", "nif", "--bogus", "-o", out, log},
    };
    // OUT is shared by the cases and must not appear in any of them, or the later FileExists
    // checks would fail too. A case needs at least two arguments, since args[1] labels the
    // failures.
    for (const auto& args : cases) {
        ProcessResult r = Run(args);
        // Status 2 means the command line was refused before any work; 1 is for trouble while
        // loading or importing.
        EXPECT_EQ(r.ExitCode, 2) << args[1];
        // rfind with position 0 can match only at the start, so this is a "begins with" test that
        // leaves the rest of the message open.
        EXPECT_EQ(r.Err.rfind("palnote-cli: import: ", 0), 0u) << r.Err;
        EXPECT_FALSE(FileExists(out)) << args[1];
    }
    ProcessResult help = Run({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("import --kind text|nif|people"), std::string::npos);
}

// OUT that is one of the INPUTs would put memos in place of the log.
TEST_F(CliImportTest, OutputThatIsAnInputIsRefused)
{
    const std::string log = dir.File("a.log");
    const std::string bytes = "- F x\r\n- F y\r\n";
    WriteBytes(log, bytes);
    const std::string other = dir.File("b.log");
    WriteBytes(other, "- F z\r\n");
    const std::string linked = dir.File("linked.log");
    // A hard link is a second name for the same file, so comparing path text, even with links
    // resolved, would not find the match.
    ASSERT_EQ(::link(log.c_str(), linked.c_str()), 0);
    const std::string symlinked = dir.File("symlinked.log");
    ASSERT_EQ(::symlink(log.c_str(), symlinked.c_str()), 0);
    struct Case
    {
        const char* what;
        std::string out;
        std::vector<std::string> inputs;
        std::string input; // the one named in the message
    };
    // Sameness has to be judged by the file, not the spelling of its path. The message repeats OUT
    // and the matching input as they were typed, so the last case names the symbolic link and not
    // its target.
    const Case cases[] = {
        {"the same name", log, {log}, log},
        {"another spelling", dir.Path() + "/./a.log", {log}, log},
        {"the second of two", log, {other, log}, log},
        {"a hard link", linked, {log}, log},
        {"a symbolic link", log, {symlinked}, symlinked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args {"--kind", "nif", "-o", c.out};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        ProcessResult r = Run(args);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(r.Err,
                  "palnote-cli: 出力ファイル " + c.out + " は取り込むファイル " + c.input
                      + " と同じため書き込みません\n");
        // A refused run leaves both logs as they were, which also lets the next case reuse them.
        EXPECT_EQ(ReadBytes(log), bytes);
        EXPECT_EQ(ReadBytes(other), "- F z\r\n");
    }
}

// With both --code and --name given nothing is left to read from palnote.ini: it is not
// opened at all, so that no settings file (a FIFO, say) can hold the import up.
TEST_F(CliImportTest, CodeAndNameGivenLeaveTheSettingsFileUnread)
{
    const std::string ini = dir.File("palnote.ini");
    WriteBytes(ini, "[Import]\r\nText_C=" + S("５") + "\r\nText_M=" + S("文書") + "\r\n");
    // Non-blocking, so that reading an empty queue returns at once instead of hanging the test;
    // close-on-exec keeps the descriptor out of the child process.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is set after the test has written palnote.ini, so that write is not counted.
    ASSERT_GE(inotify_add_watch(watch, ini.c_str(), IN_OPEN | IN_ACCESS), 0);
    // Empties the event queue and tells whether anything was in it, so each call covers only the
    // time since the one before. The buffer must have room for at least one whole event, or read
    // fails.
    auto opened = [watch] {
        alignas(inotify_event) char events[4096];
        bool any = false;
        while (read(watch, events, sizeof events) > 0)
            any = true;
        return any;
    };

    const std::string out = dir.File("out.txt");
    ProcessResult r = Run({"--kind", "text", "--code", "あ", "--name", "仕事", "-o", out, FixturePath("memo.txt")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadBytes(out), Expected(ImportKind::Text, {S("あ"), S("仕事")}, {FixturePath("memo.txt")}));
    EXPECT_FALSE(opened()) << "palnote.ini was read";

    // With one of them missing the file gives the other.
    r = Run({"--kind", "text", "--code", "あ", "-o", out, FixturePath("memo.txt")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadBytes(out), Expected(ImportKind::Text, {S("あ"), S("文書")}, {FixturePath("memo.txt")}));
    // Also shows that the watch does notice an open, without which the earlier EXPECT_FALSE would
    // prove little.
    EXPECT_TRUE(opened());
    close(watch);
}

TEST_F(CliImportTest, Utf8InputGivesTheMemosOfTheShiftJisFile)
{
    const ImportCategory blank {S("　"), ""};
    for (const char* fixture : {"nif.log", "people.log", "memo.txt"}) {
        const std::string sjis = ReadBytes(FixturePath(fixture));
        // A Shift-JIS copy under the fixture's own name, from which Expected() makes the memos to
        // compare with.
        const std::string same = dir.File(fixture);
        WriteBytes(same, sjis);
        const std::string utf8 = dir.File(std::string("u8-") + fixture);
        // The text is the same, converted to UTF-8 and preceded by the byte order mark EF BB BF.
        WriteBytes(utf8, "\xEF\xBB\xBF" + Sjis::ToUtf8(sjis));
        // The first letter of the fixture name picks the kind, and anything but n or p counts as
        // text; a new fixture has to fit this.
        const std::string kind = fixture[0] == 'n' ? "nif" : fixture[0] == 'p' ? "people" : "text";
        const ImportKind value = kind == "nif" ? ImportKind::Nif
            : kind == "people"                 ? ImportKind::People
                                               : ImportKind::Text;
        const std::string out = dir.File("out.txt");
        // The page heads name the file: the same name in another folder.
        const std::string sub = dir.File("u8");
        ::mkdir(sub.c_str(), 0700);
        // The folder is made on the first pass; on later ones mkdir fails because it exists, and
        // its result is ignored.
        const std::string named = sub + "/" + fixture;
        WriteBytes(named, ReadBytes(utf8));
        ProcessResult r = Run({"--kind", kind, "-o", out, named});
        EXPECT_EQ(r.ExitCode, 0) << fixture << r.Err;
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(ReadBytes(out), Expected(value, blank, {same})) << fixture;
    }
}

TEST_F(CliImportTest, GetaReplacementIsToldOnceAndExitsOne)
{
    const std::string a = dir.File("a.log"), b = dir.File("b.log"), out = dir.File("out.txt");
    WriteBytes(a, "- F 絵文字😀\r\n");
    WriteBytes(b, "- F また😀と♔\r\n");
    // 😀 occurs in both inputs but is listed once, ahead of ♔, in a single message for the whole
    // run. Status 1 marks the loss although every memo is written, with one 〓 for each replaced
    // character.
    ProcessResult r = Run({"--kind", "nif", "--code", "あ", "--name", "n", "-o", out, a, b});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "palnote-cli: シフトJISにない文字を「〓」に置き換えました 😀 ♔\n");
    EXPECT_EQ(ReadBytes(out), Header + Line(S("あ"), "n", S("- F 絵文字〓")) + Line(S("あ"), "n", S("- F また〓と〓")));
}

TEST_F(CliImportTest, EncodingOptionChoosesHowInputsAreRead)
{
    const std::string in = dir.File("in.log"), out = dir.File("out.txt");
    WriteBytes(in, "- F 日本\r\n");
    ProcessResult r = Run({"--encoding", "sjis", "--kind", "nif", "--code", "あ", "--name", "n", "-o", out, in});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Read as Shift-JIS, the UTF-8 bytes of 日本 (E6 97 A5 E6 9C AC) happen to form valid characters
    // and pass through unchanged, so the expected text is deliberately not wrapped in S().
    EXPECT_EQ(ReadBytes(out), Header + Line(S("あ"), "n", "- F 日本"));

    // FF never occurs in UTF-8, so with that encoding forced it becomes 〓 and the status is 1.
    WriteBytes(in, "- F \xFF\r\n");
    r = Run({"--kind", "nif", "--encoding=utf-8", "--code", "あ", "--name", "n", "-o", out, in});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(ReadBytes(out), Header + Line(S("あ"), "n", "- F " + S("〓")));

    r = Run({"--encoding", "latin1", "--kind", "nif", "-o", out, in});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err,
              "palnote-cli: import: unknown encoding \"latin1\" (auto, sjis or utf-8) (see palnote-cli --help)\n");
}
