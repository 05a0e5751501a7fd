/*
 * Runs the three importers (plain text, Nif log, People log) over small written inputs, and checks
 * the memos they append to a MemoStore along with the result flags and the messages shown. A
 * typical test writes bytes to a temporary file or pipe, builds a store with StoreWith, imports
 * between StartRecording and StopRecording, and compares the new records through ImportedTexts.
 * Split rules are tables handed to RunCases, which repeats them for different line ends. Further
 * tests cover the full store, unreadable sources, streams far larger than the store can take, the
 * import defaults in the profile, and the choice between UTF-8 and Shift-JIS.
 */
#include "import/importer.h"

#include "formats/textinput.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "text/sjistext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TestSupport::S;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

// Separates the lines inside a memo's text; an expected text has it between lines, where the input
// file has a line end.
const std::string US = "\x1f";

// Builds a store whose first used slots are taken. used may not exceed the number of record slots,
// since the loop indexes Record directly. The old records carry another category code and name
// than Category, so an old record counted as imported shows up in ImportedTexts.
std::unique_ptr<MemoStore> StoreWith(int used)
{
    auto store = std::make_unique<MemoStore>();
    store->FillCategoryCodeTable();
    for (int i = 0; i < used; ++i) {
        MemoRecord& r = store->Record[i];
        // Slots 3, 10, 17 and so on get an empty tag, so RecordCount and the number of visible
        // memos differ in a prefilled store.
        r.Tag = i % 7 == 3 ? "" : "D"; // some deleted slots: they count as used
        r.Secret = " ";
        r.CategoryCode = S("か");
        r.CategoryName = "old";
        r.Text = "old " + std::to_string(i);
    }
    store->RecordCount = static_cast<int16_t>(used);
    store->RebuildIndex();
    return store;
}

// Puts end after every line, the last included, so an empty vector gives an empty file while a
// vector with one empty string gives a single line end.
std::string Lines(const std::vector<std::string>& ls, const std::string& end = "\r\n")
{
    std::string out;
    for (const std::string& l : ls) {
        out += l + end;
    }
    return out;
}

// Puts the separator between lines only: one empty line gives an empty string, and 300 empty lines
// give 299 separators.
std::string Joined(const std::vector<std::string>& ls)
{
    std::string out;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        out += (i ? US : "") + ls[i];
    }
    return out;
}

// count characters cycling through a..z, so that order and cuts are visible.
std::string CharRun(std::size_t count, char first = 'a')
{
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        // The letter repeats after 26 steps, so a cut at the wrong byte changes the text compared.
        // A later start runs on past 'z': from 't' the run reaches 0x8D, so such lines are not
        // pure ASCII.
        s += static_cast<char>(first + i % 26);
    }
    return s;
}

// RunCases and the other callers of ImportedTexts import under this category, because
// ImportedTexts compares each record with it.
const ImportCategory Category {S("あ"), S("ログ")};

// Returns the texts from slot from up to RecordCount, in slot order, and checks on the way that
// each record is live, not secret and filed under Category. For a store from StoreWith, from has
// to be the number of slots used before the import, or the old records fail these checks.
std::vector<std::string> ImportedTexts(const MemoStore& store, int from)
{
    std::vector<std::string> texts;
    for (int r = from; r < store.RecordCount; ++r) {
        const MemoRecord& rec = store.Record[r];
        EXPECT_EQ(rec.Tag, "D") << r;
        EXPECT_EQ(rec.Secret, " ") << r;
        EXPECT_EQ(rec.CategoryCode, Category.Code) << r;
        EXPECT_EQ(rec.CategoryName, Category.Name) << r;
        texts.push_back(rec.Text);
    }
    return texts;
}

// One row of a split table: the input lines without their ends, and the memo texts expected from
// them in order.
struct Case
{
    const char* name;
    std::vector<std::string> file; // lines, Shift-JIS
    std::vector<std::string> memos;
};

// Every case is read with CR LF, lone CR and bare LF line ends, and once
// more without an end after the last line.
void RunCases(ImportKind kind, const std::string& fileName, const std::vector<Case>& cases)
{
    TempDir dir;
    // The same file name serves the whole table, since a text import writes the base name into
    // each page head and the expected heads are fixed strings.
    const std::string path = dir.File(fileName);
    for (const Case& c : cases) {
        for (const char* end : {"\r\n", "\r", "\n", ""}) {
            // The empty end stands for a file whose last line is not terminated: it is built with
            // CR LF and then loses its final two bytes.
            std::string bytes = *end ? Lines(c.file, end) : Lines(c.file, "\r\n");
            if (!*end && !bytes.empty()) {
                bytes.resize(bytes.size() - 2);
                if (!c.file.empty() && c.file.back().empty()) {
                    // Without its end a last empty line could not be told from no line at all, and
                    // the expected memos would no longer fit.
                    continue; // an empty last line needs its end
                }
            }
            WriteBytes(path, bytes);
            auto store = StoreWith(0);
            Platform::StartRecording();
            ImportResult r = ImportFile(*store, kind, path, Category);
            Platform::StopRecording();
            // end[1] tells CR LF from a lone CR, as both begin with the same character.
            std::string label = std::string(c.name) + " / end "
                + (*end == '\r' ? (end[1] ? "CRLF" : "CR")
                       : *end   ? "LF"
                                : "none");
            EXPECT_EQ(ImportedTexts(*store, 0), c.memos) << label;
            EXPECT_EQ(r.Added, static_cast<int>(c.memos.size())) << label;
            EXPECT_FALSE(r.StoreFull) << label;
            EXPECT_FALSE(r.FileError) << label;
            EXPECT_TRUE(Platform::RecordedMessages().empty()) << label;
            // The store started empty and imported memos are live, so an index rebuilt after the
            // import has to show as many memos as there are records.
            EXPECT_EQ(store->VisibleCount, store->RecordCount) << label << ": the index is rebuilt";
        }
    }
}

} // namespace

TEST(NifImportTest, SplittingRules)
{
    // The lengths meet the limit exactly: 500 + 1 + 498 = 999 bytes share one memo, and "c" would
    // take it to 1001. The next memo then holds 1 + 1 + 500 = 502 bytes, and adding 1 + 499 would
    // make 1002, so the last line stands alone.
    const std::string l500(500, 'p'), l498(498, 'q'), l499(499, 'r'), l1200 = CharRun(1200);
    const std::string lead = "\x81"; // before a digit or a "/" it is a character of its own
    // 300 one-byte lines with their separators are only 599 bytes, so it is the line count and not
    // the byte limit that cuts here.
    std::vector<std::string> many(301, "a");
    std::vector<std::string> first300(300, "a");
    // A header has its first slash at character 4 or 6: "123/456" and "00012/00345" open memos,
    // while "1/2 x", "95/01/02", "0000/1" and "12345678/9" have it at 2, 3, 5 and 9 and stay in
    // the memo. The second character must lie between "*" and "9"; ")" and ":" are the neighbours
    // just outside. The markers "- F" and "- M" count only with exactly that spacing and case. An
    // empty line that forms a memo by itself is stored as one separator, unlike in the People
    // import.
    RunCases(
        ImportKind::Nif, "F.LOG",
        {
            {"empty file", {}, {}},
            {"header lines open memos",
             {S("00012/00345 ABC  題名"), S("本文1"), S("123/456 次"), S("本文2")},
             {S("00012/00345 ABC  題名") + US + S("本文1"), S("123/456 次") + US + S("本文2")}},
            {"short slash positions and dates stay in the memo",
             {"top", "1/2 x", "95/01/02 date", "0000/1", "12345678/9"},
             {Joined({"top", "1/2 x", "95/01/02 date", "0000/1", "12345678/9"})}},
            {"second character decides, positions count characters",
             {"top", "x)234/a", "x:234/b", S("1２345/c"), S("aｱ234/d"), S("あ1234/e"), "x*2/f", "x9234/g"},
             {Joined({"top", "x)234/a", "x:234/b", S("1２345/c"), S("aｱ234/d")}), S("あ1234/e"), "x*2/f", "x9234/g"}},
            {"a lead byte before a byte that cannot follow it is a character of its own",
             {"top", "12" + lead + "3/a", "12" + lead + "34/b", "12" + lead + "/c", lead + "2345/d"},
             {"top" + US + "12" + lead + "3/a", "12" + lead + "34/b", "12" + lead + "/c", lead + "2345/d"}},
            {"first line a header or marker makes no empty memo",
             {"00001/00002 first", "a", "- F", "b"},
             {"00001/00002 first" + US + "a", "- F" + US + "b"}},
            {"section markers",
             {"- Fxx first", "a", "- M yy", "b", "-  F no", "- f no", "-F no"},
             {"- Fxx first" + US + "a", Joined({"- M yy", "b", "-  F no", "- f no", "-F no"})}},
            {"quotes become apostrophes", {"say \"hi\"", S("「\"」")}, {"say 'hi'" + US + S("「'」")}},
            {"an empty line alone is one line break", {"", "- F", "", "- M"}, {US, "- F" + US, "- M"}},
            {"999 bytes at most, counting one per line",
             {l500, l498, "c", l500, l499},
             {l500 + US + l498, "c" + US + l500, l499}},
            {"a single line over 999 bytes is a memo of its own", {"short", l1200, "after"}, {"short", l1200, "after"}},
            {"a full buffer of 300 lines is emitted", many, {Joined(first300), "a"}},
        });
}

namespace {

// The header rule as the character search states it: the first "/" of the whole
// line at the 4th or 6th character, a single-byte "*".."9" second character.
bool HeaderBySearch(const std::string& line)
{
    // The position counts characters, not bytes, so a double-byte character before the slash moves
    // it by one only.
    const std::size_t slash = Sjis::InStr(1, line, "/");
    const std::string second = Sjis::Mid(line, 2, 1);
    // The size test comes first: it rejects a double-byte second character and keeps second[0]
    // from being read when the line has only one character. The bounds are exclusive, so "*" and
    // "9" are the outermost characters accepted.
    return (slash == 4 || slash == 6) && second.size() == 1 && second[0] > ')' && second[0] < ':';
}

// Short lines of the bytes the header test looks at: slashes, digits, the
// edges of "*".."9", lead bytes (some before a "/" as their second byte), and
// section markers.
std::string RandomHeaderLine(std::mt19937& rng)
{
    // The slash is listed twice so that it is drawn twice as often as the other pieces.
    static const std::vector<std::string> pieces
        = {"/", "/", "1", "9", "*", ")", ":", "a", " ", "\x82\xa0", "\x82/", "\x93\xfa", "\xb1", "\xe0", "- F", "- M"};
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string line;
    // Draws one to eight pieces, so a line is never empty. That matters to the caller, because a
    // lone empty line becomes a separator in a Nif memo and Joined would not predict it.
    for (int n = 1 + static_cast<int>(rng() % 8); n > 0; --n) {
        line += pieces[pick(rng)];
    }
    return line;
}

} // namespace

// Works out the expected memos line by line with HeaderBySearch and the two markers, then compares
// them with the import. A round stays under the other limits: 30 lines of at most 8 pieces of 3
// bytes make at most 30 * 24 + 29 = 749 bytes, so neither the 999-byte nor the 300-line rule cuts
// a memo. Longer or more lines would need those rules in the expectation too.
TEST(NifImportTest, RandomLinesOpenMemosWhereTheCharacterSearchFindsAHeader)
{
    TempDir dir;
    const std::string path = dir.File("R.LOG");
    // Fixes the encoding, because random pieces can form valid UTF-8, such as E0 B1 B1, and the
    // expectation is worked out on the raw bytes as Shift-JIS.
    const TextInput::ScopedEncoding sjis(TextInput::Encoding::Sjis);
    // The fixed seed gives the same lines on each run, so the round number in a failure is enough
    // to find it again.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> file;
        std::vector<std::string> memos;
        std::vector<std::string> memo;
        for (int n = 0; n < 30; ++n) {
            const std::string line = RandomHeaderLine(rng);
            const bool opens = HeaderBySearch(line) || line.compare(0, 3, "- F") == 0 || line.compare(0, 3, "- M") == 0;
            // A header on the first line finds no memo to close and must not produce an empty one.
            if (opens && !memo.empty()) {
                memos.push_back(Joined(memo));
                memo.clear();
            }
            memo.push_back(line);
            file.push_back(line);
        }
        // The last memo has no header after it to close it. It is never empty here, since each
        // line is added after the check.
        memos.push_back(Joined(memo));
        WriteBytes(path, Lines(file));
        auto store = StoreWith(0);
        ImportFile(*store, ImportKind::Nif, path, Category);
        ASSERT_EQ(ImportedTexts(*store, 0), memos) << "round " << round;
    }
}

// "***" opens a memo and stays as written. "===" opens one only when the current memo already
// holds two lines or more, and is then replaced by a running three-digit number; as a first or
// second line it is kept and does not advance the number. So in "*** 1", "=== h", "t1", "t2", "===
// h2" the first "===" stays and the second becomes "001 h2".
TEST(PeopleImportTest, SplittingRules)
{
    const std::string l1200 = CharRun(1200);
    std::vector<std::string> file = {"=== start", "x"};
    std::vector<std::string> memos = {"=== start" + US + "x"};
    for (int k = 1; k <= 100; ++k) {
        file.push_back("=== head");
        file.push_back("t" + std::to_string(k));
        char num[8];
        // Pads to three digits, giving "001" for 1 and "100" for 100; the buffer has room for that
        // and the terminator.
        std::snprintf(num, sizeof num, "%03d", k);
        memos.push_back(std::string(num) + " head" + US + "t" + std::to_string(k));
    }
    // Checks the expectation itself: the table has to reach a number that needs no padding.
    EXPECT_EQ(memos.back().substr(0, 3), "100");
    RunCases(
        ImportKind::People, "P.LOG",
        {
            {"empty file", {}, {}},
            {"a === after a one-line buffer is kept",
             {"*** 1", "=== h", "t1", "t2", "=== h2", "t3"},
             {Joined({"*** 1", "=== h", "t1", "t2"}), "001 h2" + US + "t3"}},
            {"*** after *** makes a one-line memo", {"***a", "***b", "x"}, {"***a", "***b" + US + "x"}},
            {"an empty line alone stays empty", {"", "***", "x"}, {"", "***" + US + "x"}},
            {"first line === opens the first memo unchanged",
             {"=== a", "b", "=== c", "d", "===", "e"},
             {"=== a" + US + "b", "001 c" + US + "d", "002" + US + "e"}},
            {"=== as the second line is kept", {"x", "=== y", "z"}, {Joined({"x", "=== y", "z"})}},
            {"heads count characters",
             {"x", "y", S("＝＝＝ z"), "== =", "w"},
             {Joined({"x", "y", S("＝＝＝ z"), "== =", "w"})}},
            {"quotes become apostrophes", {"*** \"a\"", "=== \"b\""}, {"*** 'a'" + US + "=== 'b'"}},
            {"a single line over 999 bytes is a memo of its own", {"short", l1200, "after"}, {"short", l1200, "after"}},
            {"the hundredth head reads 100", file, memos},
        });
}

TEST(TextImportTest, Pages)
{
    // The head with a one-digit page number takes 10 bytes and its separator one more, which gives
    // the 11 bytes in the sums below.
    auto head = [](int n) { return "A.TXT P: " + std::to_string(n) + US; };
    std::vector<std::string> hundreds;
    for (int i = 0; i < 20; ++i) {
        hundreds.push_back(CharRun(100, static_cast<char>('a' + i)));
    }
    // Joins lines from up to but not including to, so slice(0, 9) followed by slice(9, 18) repeats
    // and skips nothing.
    auto slice = [&](int from, int to) {
        return Joined(std::vector<std::string>(hundreds.begin() + from, hundreds.begin() + to));
    };
    std::vector<std::string> nine(hundreds.begin(), hundreds.begin() + 9);
    std::vector<std::string> exact = nine;
    exact.push_back(std::string(76, 'E')); // 909 + 76 = 985: still fits
    exact.push_back("F");
    const std::string l3000 = CharRun(3000), l2000 = CharRun(2000, 'A');
    // With the 11-byte head, 978 letters reach byte 989. The two-byte character still starts below
    // 990 and is taken whole, so this page ends at 991 bytes instead of being cut inside the
    // character.
    const std::string wide = std::string(978, 'w') + S("あ") + std::string(100, 'y');
    const std::string l985(985, 'k'), l986 = CharRun(986), l1964 = CharRun(1964);
    std::vector<std::string> empties(301, "");

    // Ordinary lines fill a page while their bytes plus one per earlier line stay within 985, not
    // counting the head: nine lines of 100 give 909, and a tenth would make 1009. A line of 986
    // bytes or more is cut so that the page reaches 990 bytes with its head: 990 - 11 = 979 per
    // page. After "s1" and "s2" the first page has 17 bytes taken, which leaves 973. Once a line
    // is being cut, a rest of 985 bytes is cut again into 979 and 6, though a whole line of that
    // length would fit.
    RunCases(ImportKind::Text, "A.TXT",
             {
                 {"empty file", {}, {}},
                 {"short lines fill pages up to 985 bytes",
                  hundreds,
                  {head(1) + slice(0, 9), head(2) + slice(9, 18), head(3) + slice(18, 20)}},
                 {"exactly 985 bytes fits", exact, {head(1) + Joined(nine) + US + std::string(76, 'E'), head(2) + "F"}},
                 {"a 3000-byte line",
                  {l3000},
                  {head(1) + l3000.substr(0, 979), head(2) + l3000.substr(979, 979), head(3) + l3000.substr(1958, 979),
                   head(4) + l3000.substr(2937)}},
                 {"a long line after short lines takes them into its first page",
                  {"s1", "s2", l2000},
                  {head(1) + "s1" + US + "s2" + US + l2000.substr(0, 973), head(2) + l2000.substr(973, 979),
                   head(3) + l2000.substr(1952)}},
                 {"a full-width character taken at 989 bytes",
                  {wide},
                  {head(1) + std::string(978, 'w') + S("あ"), head(2) + std::string(100, 'y')}},
                 {"985 bytes is an ordinary line, 986 a long one",
                  {l985, l986},
                  {head(1) + l985, head(2) + l986.substr(0, 979), head(3) + l986.substr(979)}},
                 {"a rest of 985 bytes is cut again",
                  {l1964},
                  {head(1) + l1964.substr(0, 979), head(2) + l1964.substr(979, 979), head(3) + l1964.substr(1958)}},
                 {"quotes become apostrophes",
                  {"a\"b", std::string(990, '"')},
                  {head(1) + "a'b" + US + std::string(975, '\''), head(2) + std::string(15, '\'')}},
                 {"a full buffer of 300 lines makes a page", empties, {head(1) + std::string(299, '\x1f'), head(2)}},
             });
}

TEST(TextImportTest, HeadLineUsesTheBaseName)
{
    TempDir dir;
    // The directory name has a dot of its own, so the base name has to be split off at the last
    // slash and not by looking for an extension.
    ASSERT_EQ(mkdir(dir.File("sub.d").c_str(), 0700), 0);
    const std::string path = dir.File("sub.d/メモ\"1\".txt");
    WriteBytes(path, "x\r\n");
    auto store = StoreWith(0);
    ImportTextFile(*store, path, Category);
    ASSERT_EQ(store->RecordCount, 1);
    // A quote in the name would break the memo file like one in the text.
    EXPECT_EQ(store->Record[0].Text, S("メモ'1'.txt P: 1") + US + "x");
    WriteBytes(dir.File("MEMO.TXT"), "one\r\n");
    // The second import appends behind the first, and its page numbers start at 1 again.
    ImportTextFile(*store, dir.File("MEMO.TXT"), Category);
    ASSERT_EQ(store->RecordCount, 2);
    EXPECT_EQ(store->Record[1].Text, "MEMO.TXT P: 1" + US + "one");
    EXPECT_EQ(ImportBaseName("/a/b/MEMO.TXT"), "MEMO.TXT");
    EXPECT_EQ(ImportBaseName("A.TXT"), "A.TXT");
    // The four bytes of this one character become a single "?", unlike text inside the file, where
    // such a character becomes "〓".
    EXPECT_EQ(ImportBaseName("/x/\xF0\x9F\x98\x80.txt"), "?.txt") << "no Shift-JIS form";
}

// Each case brings more memos than there are free slots. What still fits is kept, the store ends
// at exactly MaxMemos, and one message is shown. With 298 slots used, the 3000-byte line needs
// four pages and gets two, so the stop falls in the middle of a line and "after" is never stored.
TEST(ImportCapacityTest, StopsAtTheLastSlot)
{
    const std::string stopText = "ログファイルが大きすぎて読み込めません";
    const std::string l3000 = CharRun(3000);
    struct Capacity
    {
        const char* name;
        ImportKind kind;
        int used;
        std::vector<std::string> file;
        std::vector<std::string> added;
    };
    const std::vector<Capacity> cases = {
        {"nif at 299: the first memo fills the store", ImportKind::Nif, 299, {"m1", "- F m2", "x", "- F m3"}, {"m1"}},
        {"nif already full", ImportKind::Nif, 300, {"m1", "- F m2"}, {}},
        {"people at 299", ImportKind::People, 299, {"*** 1", "a", "*** 2", "b"}, {"*** 1" + US + "a"}},
        {"people already full", ImportKind::People, 300, {"*** 1"}, {}},
        {"text at 298 stops inside a long line",
         ImportKind::Text,
         298,
         {l3000, "after"},
         {"A.TXT P: 1" + US + l3000.substr(0, 979), "A.TXT P: 2" + US + l3000.substr(979, 979)}},
        {"text already full with a long line", ImportKind::Text, 300, {l3000}, {}},
        {"text already full with short lines", ImportKind::Text, 300, {"a", "b"}, {}},
        {"text at 299 with short pages",
         ImportKind::Text,
         299,
         {std::string(600, 'a'), std::string(600, 'b'), "c"},
         {"A.TXT P: 1" + US + std::string(600, 'a')}},
    };
    TempDir dir;
    for (const Capacity& c : cases) {
        // The Nif and People cases use this name too; only the text cases show it, in their page
        // heads.
        WriteBytes(dir.File("A.TXT"), Lines(c.file));
        auto store = StoreWith(c.used);
        // Remembers the last old record, to show that the first import slot does not overwrite it.
        // This needs used to be at least 1.
        const std::string lastOld = store->Record[c.used - 1].Text;
        Platform::StartRecording();
        ImportResult r = ImportFile(*store, c.kind, dir.File("A.TXT"), Category);
        Platform::StopRecording();
        EXPECT_TRUE(r.StoreFull) << c.name;
        EXPECT_FALSE(r.FileError) << c.name;
        EXPECT_EQ(r.Added, static_cast<int>(c.added.size())) << c.name;
        EXPECT_EQ(store->RecordCount, MaxMemos) << c.name;
        EXPECT_EQ(ImportedTexts(*store, c.used), c.added) << c.name;
        EXPECT_EQ(store->Record[c.used - 1].Text, lastOld) << c.name;
        // One message per case is expected although the loop records repeatedly, so StartRecording
        // has to begin with an empty list, and the list has to stay readable after StopRecording.
        ASSERT_EQ(Platform::RecordedMessages().size(), 1u) << c.name;
        EXPECT_EQ(Platform::RecordedMessages()[0].Text, stopText) << c.name;
        EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation) << c.name;
        EXPECT_EQ(Platform::RecordedMessages()[0].Title, "PALNOTE") << c.name;
        // Counts live records over old and new slots. Of the old ones 43 are deleted (3, 10, up to
        // 297), so a full store shows 257 memos here, not 300, and an index left from before the
        // import is noticed when memos were added.
        int live = 0;
        for (int i = 0; i < MaxMemos; ++i) {
            live += store->Record[i].Tag == "D";
        }
        EXPECT_EQ(store->VisibleCount, live) << c.name << ": the index is rebuilt at the stop";
    }
}

TEST(ImportFileErrorTest, UnreadableFileAddsNothing)
{
    TempDir dir;
    // Three ways to fail: the path does not exist, it is a directory, or it opens and the first
    // read fails. They have to look the same to the user: one message with the path, and a store
    // that still holds its five records.
    for (ImportKind kind : {ImportKind::Text, ImportKind::Nif, ImportKind::People}) {
        // /proc/self/mem opens but its first page cannot be read.
        for (const std::string& path : {dir.File("missing.log"), dir.Path(), std::string("/proc/self/mem")}) {
            auto store = StoreWith(5);
            Platform::StartRecording();
            ImportResult r = ImportFile(*store, kind, path, Category);
            Platform::StopRecording();
            EXPECT_TRUE(r.FileError) << path;
            EXPECT_FALSE(r.StoreFull);
            EXPECT_EQ(r.Added, 0);
            EXPECT_EQ(store->RecordCount, 5);
            ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
            EXPECT_EQ(Platform::RecordedMessages()[0].Text, "指定されたファイル名は誤りです\n" + path);
            EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
        }
    }
}

// The device supplies bytes without end, so the importer has to refuse it by its kind and cannot
// wait for a read error or an end of file.
TEST(ImportFileErrorTest, DeviceGivesTheFileMessageAndAddsNothing)
{
    auto store = std::make_unique<MemoStore>();
    store->FillCategoryCodeTable();
    Platform::StartRecording();
    // Text import: without the refusal it would cut the endless line into pages until the store is full.
    const ImportResult r = ImportTextFile(*store, "/dev/zero", {"", ""});
    const std::vector<Platform::ShownMessage> shown = Platform::RecordedMessages();
    Platform::StopRecording();
    EXPECT_TRUE(r.FileError);
    EXPECT_EQ(store->RecordCount, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "指定されたファイル名は誤りです\n/dev/zero");
}

// Looks at the records directly, since ImportedTexts would insist on the code and name in
// Category. Quotes in a category name turn into apostrophes as they do in the text.
TEST(ImportCategoryTest, QuotesNeverReachTheRecord)
{
    TempDir dir;
    WriteBytes(dir.File("a.log"), "x\r\n");
    auto store = StoreWith(0);
    ImportNifLog(*store, dir.File("a.log"), {S("い"), "a\"b"});
    ASSERT_EQ(store->RecordCount, 1);
    EXPECT_EQ(store->Record[0].CategoryCode, S("い"));
    EXPECT_EQ(store->Record[0].CategoryName, "a'b");

    ImportNifLog(*store, dir.File("a.log"), {"", ""});
    ASSERT_EQ(store->RecordCount, 2);
    EXPECT_EQ(store->Record[1].CategoryCode, S("　")) << "an emptied default code files under the blank code";
}

namespace {

// Feeds a pipe with up to total bytes of data generated by chunk(i) and
// reports how much the reader took before it closed its end.
class PipeFeeder
{
public:
    // path must not exist yet. The thread starts in the body, after written_ and closedEarly_ are
    // set up, although thread_ is declared before them.
    PipeFeeder(const std::string& path, std::size_t total, std::function<std::string(std::size_t)> chunk)
    {
        // Without this, writing to a pipe whose reader has gone would end the whole test process;
        // with it, write fails with EPIPE. The setting holds for the process, not just for this
        // object.
        std::signal(SIGPIPE, SIG_IGN);
        if (mkfifo(path.c_str(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo failed";
            return;
        }
        // Copies the arguments but reaches the counters through this, so the object must stay in
        // place until the thread has ended.
        thread_ = std::thread([=] {
            // Blocks until a reader opens the pipe, which is why this runs in a thread of its own.
            int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0) {
                return;
            }
            // The test is made before a chunk is written, so the sum can pass total by part of a
            // chunk.
            for (std::size_t i = 0; written_ < total; ++i) {
                std::string c = chunk(i);
                ssize_t n = write(fd, c.data(), c.size());
                if (n < 0) {
                    // errno is read directly after the failed write, before another call can
                    // change it. EPIPE means that the reader closed its end while data was still
                    // to come.
                    closedEarly_ = errno == EPIPE;
                    break;
                }
                written_ += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    }
    ~PipeFeeder() { Join(); }
    // Waits until the reader has taken the data or closed its end, so a reader has to have opened
    // the pipe. It may be called twice: the destructor calls it again, because destroying a
    // std::thread that is still joinable ends the program.
    void Join()
    {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Final only after Join; before that the thread may still be adding to it.
    std::size_t Written() const { return written_; }
    bool ClosedEarly() const { return closedEarly_; }

private:
    std::thread thread_;
    std::atomic<std::size_t> written_ {0};
    std::atomic<bool> closedEarly_ {false};
};

} // namespace

// The log is 64 MiB, but a block holds 50 memos, so six blocks fill the 300 slots. The importer
// has to close the pipe at that point and not read on to the end.
TEST(ImportStreamTest, HugeLogStopsReadingAtTheCapacityStop)
{
    TempDir dir;
    const std::string path = dir.File("huge.log");
    const std::size_t total = 64u << 20;
    PipeFeeder feeder(path, total, [](std::size_t i) {
        std::string block;
        // Numbers run on across blocks, so slot 299 must hold message 299 if no memo was lost or
        // doubled.
        for (int k = 0; k < 50; ++k) {
            block += "- F message " + std::to_string(i * 50 + k) + "\r\nbody line\r\n";
        }
        return block;
    });
    auto store = StoreWith(0);
    Platform::StartRecording();
    ImportResult r = ImportNifLog(*store, path, Category);
    Platform::StopRecording();
    feeder.Join();
    EXPECT_TRUE(r.StoreFull);
    EXPECT_EQ(r.Added, MaxMemos);
    EXPECT_EQ(store->Record[299].Text, "- F message 299" + US + "body line");
    EXPECT_TRUE(feeder.ClosedEarly());
    // An eighth of the total leaves ample room for read-ahead and the pipe's own buffer, yet still
    // fails if the log is read through.
    EXPECT_LT(feeder.Written(), total / 8);
}

// The line never ends within 64 MiB, so pages have to be cut from it while it is being read. 300
// pages of under 1000 bytes need less than 300,000 bytes of it.
TEST(ImportStreamTest, HugeSingleLineIsPagedWithoutReadingItWhole)
{
    TempDir dir;
    const std::string path = dir.File("ONE.TXT");
    const std::size_t total = 64u << 20;
    PipeFeeder feeder(path, total, [](std::size_t) { return std::string(65536, 'z'); });
    auto store = StoreWith(0);
    Platform::StartRecording();
    ImportResult r = ImportTextFile(*store, path, Category);
    Platform::StopRecording();
    feeder.Join();
    EXPECT_TRUE(r.StoreFull);
    EXPECT_EQ(r.Added, MaxMemos);
    // "ONE.TXT P: 300" and the separator take 15 bytes, and the line fills the page up to 990.
    EXPECT_EQ(store->Record[299].Text, "ONE.TXT P: 300" + US + std::string(990 - 15, 'z'));
    EXPECT_TRUE(feeder.ClosedEarly());
    EXPECT_LT(feeder.Written(), total / 8);
}

// A missing code and an empty one both read as the full-width blank, while a missing name stays
// empty. A name is cut to 49 bytes, as the 60-byte one shows.
TEST(ImportDefaultsTest, ReadAsAtStartUp)
{
    TempDir dir;
    const std::string ini = dir.File("palnote.ini");
    ImportDefaults d = ReadImportDefaults(ini);
    EXPECT_EQ(d.Log_C, S("　"));
    EXPECT_EQ(d.Text_C, S("　"));
    EXPECT_EQ(d.Log_M, "");
    EXPECT_EQ(d.Text_M, "");

    WriteBytes(ini,
               "[Import]\r\nLog_C=" + S("に") + "\r\nLog_M=" + std::string(60, 'n')
                   + "\r\nText_C=\r\nText_M=" + S("文書") + "\r\n");
    d = ReadImportDefaults(ini);
    EXPECT_EQ(d.Log_C, S("に"));
    EXPECT_EQ(d.Log_M, std::string(49, 'n'));
    EXPECT_EQ(d.Text_C, S("　")) << "an empty code is the blank code again";
    EXPECT_EQ(d.Text_M, S("文書"));
}

TEST(ImportDefaultsTest, WrittenTextFirstThenLogAndReadBack)
{
    TempDir dir;
    const std::string ini = dir.File("palnote.ini");
    ImportDefaults d;
    d.Log_C = S("に");
    d.Log_M = "nif";
    d.Text_C = S("　");
    d.Text_M = S("文書");
    ASSERT_TRUE(WriteImportDefaults(d, ini));
    // Compares the bytes, because reading back alone would not show a change in the order of the
    // keys.
    EXPECT_EQ(TestSupport::ReadBytes(ini),
              "[Import]\r\nText_C=" + S("　") + "\r\nText_M=" + S("文書") + "\r\nLog_C=" + S("に")
                  + "\r\nLog_M=nif\r\n");
    const ImportDefaults back = ReadImportDefaults(ini);
    EXPECT_EQ(back.Log_C, d.Log_C);
    EXPECT_EQ(back.Log_M, d.Log_M);
    EXPECT_EQ(back.Text_C, d.Text_C);
    EXPECT_EQ(back.Text_M, d.Text_M);

    // The directory does not exist, so the file cannot be created and the failure has to reach the
    // caller.
    EXPECT_FALSE(WriteImportDefaults(d, dir.File("missing/palnote.ini")));
}

namespace {

// The memos one importer makes of bytes, and the messages it showed.
struct Imported
{
    std::vector<std::string> Texts;
    std::vector<std::string> Messages;
};

// Imports into an empty store under a fixed file name, so two calls can be compared directly: text
// page heads contain the name and would otherwise differ.
Imported ImportBytes(ImportKind kind, const std::string& bytes)
{
    TempDir dir;
    const std::string path = dir.File("IN.TXT");
    WriteBytes(path, bytes);
    auto store = StoreWith(0);
    Platform::StartRecording();
    ImportFile(*store, kind, path, Category);
    // Has to run after the import, which collects the replaced characters, and before
    // StopRecording, or its message would not be in the list.
    TextInput::ShowReplaced();
    Platform::StopRecording();
    Imported out;
    out.Texts = ImportedTexts(*store, 0);
    for (const auto& m : Platform::RecordedMessages()) {
        out.Messages.push_back(m.Text);
    }
    return out;
}

// Forum logs and a text file with lines long enough that the byte limits and
// the page cuts fall inside Japanese text: in UTF-8 they hold half as many bytes again.
std::string JapaneseInput(ImportKind kind)
{
    std::string line;
    // Eight characters 70 times make 1120 bytes in Shift-JIS and 1680 in UTF-8. Both are over the
    // limits, but a cut counted in UTF-8 bytes would fall at another character.
    for (int i = 0; i < 70; ++i) {
        line += "日本語の長い行、";
    }
    const std::string head = kind == ImportKind::Nif ? "00001/00002 ABC01234 山田 件名" : "=== 001 件名";
    std::string text;
    for (int m = 0; m < 3; ++m) {
        text += head + "\r\n" + line + "\r\n" + "短い行「引用」\"quote\"\r\n";
    }
    return text;
}

} // namespace

// The same text in Shift-JIS is the reference. UTF-8 input has to give identical memos with and
// without a byte order mark, so the mark must not reach the first memo and the limits must count
// converted bytes.
TEST(ImportEncodingTest, Utf8InputGivesTheMemosOfTheSameTextInShiftJis)
{
    for (ImportKind kind : {ImportKind::Text, ImportKind::Nif, ImportKind::People}) {
        const std::string utf8 = JapaneseInput(kind);
        const Imported sjis = ImportBytes(kind, S(utf8.c_str()));
        ASSERT_FALSE(sjis.Texts.empty());
        EXPECT_TRUE(sjis.Messages.empty());
        for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8}) {
            const Imported got = ImportBytes(kind, bytes);
            EXPECT_EQ(got.Texts, sjis.Texts) << static_cast<int>(kind) << " bom " << (bytes[0] == '\xEF');
            EXPECT_TRUE(got.Messages.empty());
        }
    }
}

// One invalid byte is enough to keep the whole input as Shift-JIS, even after a valid UTF-8
// character, as in the last row. The inputs are short enough to make one memo, so the last memo
// contains the first line, which is searched for unchanged.
TEST(ImportEncodingTest, InputsReadAsShiftJisStayByteForByte)
{
    struct Input
    {
        const char* name;
        std::string bytes;
    };
    const std::vector<Input> inputs {
        {"Shift-JIS", S("メモ帳の一行目\r\n二行目\r\n")},
        {"pure ASCII", "plain line\r\nsecond line\r\n"},
        {"neither Shift-JIS nor UTF-8", "\xFF\xFE line\r\n\x80\x80\r\n"},
        {"UTF-8 once, then a stray byte", "\xE6\x97\xA5 line\r\n\xFF\r\n"},
    };
    for (ImportKind kind : {ImportKind::Text, ImportKind::Nif, ImportKind::People}) {
        for (const Input& in : inputs) {
            const Imported got = ImportBytes(kind, in.bytes);
            ASSERT_FALSE(got.Texts.empty()) << in.name;
            const std::string joined = got.Texts.back();
            EXPECT_NE(joined.find(in.bytes.substr(0, in.bytes.find('\r'))), std::string::npos) << in.name;
            EXPECT_TRUE(got.Messages.empty()) << in.name;
        }
    }
}

// A replaced character becomes one "〓" whatever its length in UTF-8. The message names each such
// character once, in order of first appearance: "😀" occurs twice in the text and is listed once,
// before "♔".
TEST(ImportEncodingTest, CharactersWithoutAShiftJisFormBecomeGetaWithOneMessage)
{
    const std::string utf8 = "絵文字😀と記号♔\r\nもう一度😀\r\n";
    const std::string sameInShiftJis = S("絵文字〓と記号〓\r\nもう一度〓\r\n");
    for (ImportKind kind : {ImportKind::Text, ImportKind::Nif, ImportKind::People}) {
        const Imported got = ImportBytes(kind, utf8);
        EXPECT_EQ(got.Texts, ImportBytes(kind, sameInShiftJis).Texts);
        ASSERT_EQ(got.Messages.size(), 1u);
        EXPECT_EQ(got.Messages[0], "シフトJISにない文字を「〓」に置き換えました\n😀 ♔");
    }
}

TEST(ImportEncodingTest, ChosenEncodingOverridesTheGuess)
{
    const std::string utf8 = "日本語\r\n";
    TextInput::SetEncoding(TextInput::Encoding::Sjis);
    // Read as Shift-JIS by choice, the UTF-8 bytes pass through unconverted, so the expected text
    // is the plain literal and not S of it.
    EXPECT_EQ(ImportBytes(ImportKind::Nif, utf8).Texts, std::vector<std::string> {"日本語"});
    TextInput::SetEncoding(TextInput::Encoding::Utf8);
    EXPECT_EQ(ImportBytes(ImportKind::Nif, "plain\r\n").Texts, std::vector<std::string> {"plain"});
    // The literal is split because a hex escape takes in all hex digits that follow, and "b" is
    // one of them. The stray byte cannot be decoded, so the message shows U+FFFD in its place.
    const Imported stray = ImportBytes(ImportKind::Nif,
                                       "a\xFF"
                                       "b\r\n");
    EXPECT_EQ(stray.Texts, std::vector<std::string> {"a" + S("〓") + "b"});
    ASSERT_EQ(stray.Messages.size(), 1u);
    EXPECT_EQ(stray.Messages[0], "シフトJISにない文字を「〓」に置き換えました\n\xEF\xBF\xBD");
}

// A pipe cannot be rewound, so the conversion has to work on bytes that are read only once.
TEST(ImportEncodingTest, Utf8FromAPipeIsConvertedToo)
{
    TempDir dir;
    const std::string path = dir.File("PIPE");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening for writing waits until ImportFile opens the other end. The captures by reference
    // hold because the thread is joined before path goes out of scope.
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        const std::string bytes = "日本語の行\r\n";
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    });
    auto store = StoreWith(0);
    ImportFile(*store, ImportKind::Nif, path, Category);
    writer.join();
    EXPECT_EQ(ImportedTexts(*store, 0), std::vector<std::string> {S("日本語の行")});
}
