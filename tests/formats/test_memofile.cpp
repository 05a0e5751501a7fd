/*
 * Checks loading and saving of comma-separated memo files against a MemoStore: exact line bytes,
 * field parsing, capacity, failures, text encoding, file modes and the kept older version. The
 * helpers at the top spell out the expected bytes by hand, so a change in the format shows up as a
 * difference. The fixture gives each test a fresh store and a temporary folder, and records
 * message boxes, beeps, yields and busy-pointer calls through Platform. Tests typically fill the
 * store with AddMemo, rebuild the index, load or save, then compare records, messages and a
 * Snapshot taken earlier. Recorded messages add up until StartRecording is called again, so a test
 * that expects several messages restarts it in between.
 */
#include "formats/memofile.h"

#include "formats/textinput.h"

#include "platform/messagebox.h"
#include "platform/uihooks.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/messagebox.h"
#include "text/sjistext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TestSupport::ReadBytes;
using TestSupport::S;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

// A std::string rather than a literal, so that literals can be joined to it with +.
const std::string CRLF = "\r\n";

// Typed out instead of taken from MemoItemLine, which is itself checked against this text.
std::string ItemLine()
{
    return "\"i\",\"SCRT\",\"CLSC\",\"CLAS\",\"MEM1\"" + CRLF;
}

// S() yields Shift-JIS bytes, the encoding of the saved file. The loader recognises a memo file by
// the 分類コード in this line.
std::string TitleLine()
{
    return "\"T\",\"" + S("シークレット") + "\",\"" + S("分類コード") + "\",\"" + S("分類名") + "\",\"" + S("メモ内容")
        + "\"" + CRLF;
}

std::string Header()
{
    return ItemLine() + TitleLine();
}

// Arguments are pasted between the quotes unchanged, so a quote inside one would end its field
// early. A tag other than the default "D" makes a record that the loader must refuse.
std::string Data(const std::string& secret, const std::string& code, const std::string& name, const std::string& text,
                 const std::string& tag = "D")
{
    return "\"" + tag + "\",\"" + secret + "\",\"" + code + "\",\"" + name + "\",\"" + text + "\"" + CRLF;
}

// n ordinary memos numbered from first, all under あ.
std::string NumberedRecords(int n, int first = 0)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        // The running number in the text lets a test tell which records were kept when only some
        // fit.
        out += Data(" ", S("あ"), S("番号"), "memo " + std::to_string(first + i));
    }
    return out;
}

// Fills the slot at RecordCount without checking for room, so the caller must stay within
// MaxMemos. The index is not touched: the memo stays out of the visible list until RebuildIndex
// runs. Returns the slot used.
int AddMemo(MemoStore& store, const std::string& code, const std::string& name, const std::string& text,
            bool secret = false)
{
    const int slot = store.RecordCount;
    store.Record[slot] = MemoRecord {"D", secret ? "*" : " ", code, name, text};
    ++store.RecordCount;
    return slot;
}

// Everything a load or a save may touch, for "the store is unchanged" checks.
struct Snapshot
{
    std::vector<std::string> fields;
    // Turns the store into a flat list of strings, so that one vector comparison covers counts,
    // records and index.
    explicit Snapshot(const MemoStore& s)
    {
        fields.push_back(std::to_string(s.RecordCount) + "/" + std::to_string(s.VisibleCount) + "/"
                         + std::to_string(s.SecretShown));
        // Walks the whole Record container, not just the first RecordCount slots, so records left
        // behind the count by an abandoned load also count as a change.
        for (const MemoRecord& r : s.Record) {
            fields.push_back(r.Tag + "|" + r.Secret + "|" + r.CategoryCode + "|" + r.CategoryName + "|" + r.Text);
        }
        // Index entries past VisibleCount are left out of the comparison.
        for (int p = 0; p < s.VisibleCount; ++p) {
            fields.push_back(std::to_string(s.VisibleIndex[p]) + "|" + s.SortKey[p]);
        }
    }
    bool operator==(const Snapshot& o) const { return fields == o.fields; }
};

// GoogleTest builds a new fixture object for each test, so the counters start at zero and no store
// content carries over.
class MemoFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = std::make_unique<MemoStore>();
        store->FillCategoryCodeTable();
        Platform::StartRecording();
        // The hooks capture this fixture, so TearDown has to remove them before the object goes
        // away.
        Platform::SetYieldHook([this] { ++yields; });
        Platform::SetBusyHooks([this] { ++busyBegin; }, [this] { ++busyEnd; });
    }
    void TearDown() override
    {
        Platform::StopRecording();
        // Without this the hooks would still point to a destroyed fixture when a later test
        // triggers them.
        Platform::SetYieldHook(nullptr);
        Platform::SetBusyHooks(nullptr, nullptr);
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, bytes);
        return path;
    }

    // Uses the same file name each time, so a second call in one test overwrites the first file.
    // It loads into whatever store is current, which matters for tests that replace it in a loop.
    LoadResult LoadBytes(const std::string& bytes) { return LoadMemoFile(*store, Write("in.txt", bytes)); }

    // Covers everything since the last StartRecording, so one call after a loop can vouch for all
    // its rounds.
    void ExpectNoMessage()
    {
        EXPECT_TRUE(Platform::RecordedMessages().empty());
        EXPECT_EQ(Platform::RecordedBeeps(), 0);
    }

    // The text is compared as UTF-8, unlike record fields, which hold Shift-JIS. The beep is
    // checked twice: as a property of the message and as the total count, which catches a beep
    // made apart from the box.
    void ExpectOneMessage(const std::string& text, bool beep)
    {
        const auto& shown = Platform::RecordedMessages();
        // A failed ASSERT leaves only this helper, not the calling test. That is enough to keep
        // shown[0] from being read when nothing was recorded.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Text, text);
        EXPECT_EQ(shown[0].Flags, Platform::vbExclamation);
        EXPECT_EQ(shown[0].Title, "PALNOTE");
        EXPECT_EQ(shown[0].Beeped, beep);
        EXPECT_EQ(Platform::RecordedBeeps(), beep ? 1 : 0);
    }

    // Holds when begin and end calls balance, on failure paths too. It also holds when neither was
    // called, so a test that needs the busy pointer must check busyBegin as well.
    void ExpectPointerRestored() { EXPECT_EQ(busyBegin, busyEnd); }

    std::vector<std::string> DirEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
            names.push_back(e.path().filename().string());
        }
        // directory_iterator gives no fixed order. With the names sorted, tests can compare the
        // whole folder and so notice a leftover temporary file.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    std::unique_ptr<MemoStore> store;
    int yields = 0;
    int busyBegin = 0;
    int busyEnd = 0;
};

} // namespace

// ---- the lines of the format

TEST(MemoFileLines, HeaderAndDataLinesAreExact)
{
    EXPECT_EQ(MemoItemLine(), ItemLine());
    EXPECT_EQ(MemoTitleLine(), TitleLine());
    auto store = std::make_unique<MemoStore>();
    // Slot 4 is filled without raising RecordCount, since the line is built from the slot number
    // alone. The 0x1F byte in the text must go out unchanged.
    store->Record[4] = MemoRecord {"D", "*", S("あ"), S("仕事"), S("会議") + "\x1F" + S("三時")};
    EXPECT_EQ(MemoDataLine(*store, 4),
              "\"D\",\"*\",\"" + S("あ") + "\",\"" + S("仕事") + "\",\"" + S("会議") + "\x1F" + S("三時") + "\"\r\n");
    // The tag written is always "D".
    store->Record[5] = MemoRecord {"", " ", S("い"), "", "a,b"};
    // An empty name still gets its pair of quotes, and a comma needs no escape because the quotes
    // enclose it.
    EXPECT_EQ(MemoDataLine(*store, 5), "\"D\",\" \",\"" + S("い") + "\",\"\",\"a,b\"\r\n");
}

TEST(MemoFileLines, StrayQuoteIsWrittenAsApostrophe)
{
    auto store = std::make_unique<MemoStore>();
    store->Record[0] = MemoRecord {"D", " ", S("あ"), "say \"hi\"", "x\"y"};
    // The reader ends a quoted field at the next quote, so one written as it stands would cut the
    // field short. The replacement is one-way: loading the file gives apostrophes, not the
    // original quotes.
    EXPECT_EQ(MemoDataLine(*store, 0), "\"D\",\" \",\"" + S("あ") + "\",\"say 'hi'\",\"x'y\"\r\n");
}

// ---- loading

TEST_F(MemoFileTest, LoadsRecordsBehindTheExistingSlots)
{
    AddMemo(*store, S("い"), S("既存"), "old");
    AddMemo(*store, S("い"), S("既存"), "deleted");
    // An empty tag marks a slot as deleted, but the slot still counts in RecordCount. The two
    // loaded records must therefore land in slots 2 and 3, not in the freed slot 1.
    store->Record[1].Tag.clear();
    store->RebuildIndex();

    const std::string bytes = Header() + Data("*", S("あ"), S("仕事"), S("会議") + "\x1F" + S("三時"))
        + Data(" ", S("０"), S("数字"), "a, b ,c");
    // Yields are counted from here on, so the check below for at least one per record sees the
    // load alone.
    yields = 0;
    EXPECT_EQ(LoadBytes(bytes), LoadResult::Loaded);
    ExpectNoMessage();
    ExpectPointerRestored();
    EXPECT_GE(busyBegin, 1);
    EXPECT_GE(yields, 2);

    ASSERT_EQ(store->RecordCount, 4);
    const MemoRecord& a = store->Record[2];
    EXPECT_EQ(a.Tag, "D");
    EXPECT_EQ(a.Secret, "*");
    EXPECT_EQ(a.CategoryCode, S("あ"));
    EXPECT_EQ(a.CategoryName, S("仕事"));
    EXPECT_EQ(a.Text, S("会議") + "\x1F" + S("三時"));
    // The blanks around the commas survive because the field is quoted.
    EXPECT_EQ(store->Record[3].Text, "a, b ,c");
    // Index rebuilt: the secret memo stays locked.
    ASSERT_EQ(store->VisibleCount, 2);
    // Slot 3 with code ０ sorts before slot 0 with い. Slot 1 is deleted and slot 2 is secret, which
    // leaves two visible memos out of four slots.
    EXPECT_EQ(store->VisibleIndex[0], 3);
    EXPECT_EQ(store->VisibleIndex[1], 0);
}

TEST_F(MemoFileTest, HeaderOnlyFileAddsNothingButRebuildsTheIndex)
{
    AddMemo(*store, S("あ"), "", "not yet indexed");
    // The index is stale on purpose. Finding one visible memo after a load without records proves
    // that the load rebuilt it.
    ASSERT_EQ(store->VisibleCount, 0);
    EXPECT_EQ(LoadBytes(Header()), LoadResult::Loaded);
    ExpectNoMessage();
    EXPECT_EQ(store->RecordCount, 1);
    EXPECT_EQ(store->VisibleCount, 1);
}

TEST_F(MemoFileTest, FirstLineIsIgnoredAndTitleIsFoundAnywhere)
{
    // An empty first line is accepted, and on the second line 分類コード counts even with other text
    // around it. Records start at the third line.
    const std::string bytes = CRLF + "xx" + S("分類コード") + "yy" + CRLF + Data(" ", S("あ"), "", "t");
    EXPECT_EQ(LoadBytes(bytes), LoadResult::Loaded);
    ExpectNoMessage();
    EXPECT_EQ(store->RecordCount, 1);
}

TEST_F(MemoFileTest, OrganizerFixtureLoads)
{
    const LoadResult r
        = LoadMemoFile(*store, std::string(PALNOTE_SOURCE_DIR) + "/tests/fixtures/memofiles/organizer.txt");
    EXPECT_EQ(r, LoadResult::Loaded);
    ExpectNoMessage();
    ASSERT_EQ(store->RecordCount, 4);
    EXPECT_EQ(store->Record[1].Text, S("暗証,番号"));
    EXPECT_EQ(store->Record[0].Text, S("会議") + "\x1F" + S("三時から"));
    // Only "*" is secret: an empty and an unusual flag load as ordinary memos, kept as sent.
    EXPECT_EQ(store->Record[2].Secret, "");
    EXPECT_EQ(store->Record[3].Secret, "-");
    // Three of the four are visible: slot 1 is the secret one and is missing from the index.
    ASSERT_EQ(store->VisibleCount, 3);
    EXPECT_EQ(store->VisibleIndex[0], 3); // "　"
    EXPECT_EQ(store->VisibleIndex[1], 2); // ０
    EXPECT_EQ(store->VisibleIndex[2], 0); // あ
}

TEST_F(MemoFileTest, FieldReadingRules)
{
    // Each rule has its own record. Fields are taken in sequence across line ends, so one misread
    // separator would shift all later fields and show up in the checks below.
    const std::string bytes = Header() +
        // unquoted fields: leading blanks skipped, trailing blanks dropped
        "D,  *  , " + S("あ") + " ," + S("名前") + "   ,plain text  " + CRLF +
        // one record spread over several lines, blank lines between fields
        "\"D\"," + CRLF + "\" \"," + CRLF + CRLF + "\"" + S("い") + "\",\"n\"," + CRLF + "\"across, lines\"" + CRLF +
        // bytes between a closing quote and the separator are dropped
        "\"D\"junk,\" \",\"" + S("う") + "\",\"\",\"kept\"tail" + CRLF +
        // lone LF and lone CR end lines too
        "\"D\",\" \",\"" + S("え") + "\",\"lf\",\"x\"\n\"D\",\" \",\"" + S("お") + "\",\"cr\",\"y\"\r" +
        // a quoted field takes every byte up to the next quote, line ends included
        "\"D\",\" \",\"" + S("か") + "\",\"q\",\"two" + CRLF + "lines\"" + CRLF;
    EXPECT_EQ(LoadBytes(bytes), LoadResult::Loaded);
    ExpectNoMessage();
    ASSERT_EQ(store->RecordCount, 6);
    const MemoRecord& a = store->Record[0];
    // The two blanks before and after the unquoted * are gone, whereas the quoted blank checked
    // below is kept as the flag's value.
    EXPECT_EQ(a.Secret, "*");
    EXPECT_EQ(a.CategoryCode, S("あ"));
    EXPECT_EQ(a.CategoryName, S("名前"));
    EXPECT_EQ(a.Text, "plain text");
    EXPECT_EQ(store->Record[1].Secret, " ");
    EXPECT_EQ(store->Record[1].CategoryCode, S("い"));
    EXPECT_EQ(store->Record[1].Text, "across, lines");
    EXPECT_EQ(store->Record[2].Tag, "D");
    EXPECT_EQ(store->Record[2].Text, "kept");
    EXPECT_EQ(store->Record[3].Text, "x");
    EXPECT_EQ(store->Record[4].Text, "y");
    // The line end belongs to the text here because the quote was still open when it came.
    EXPECT_EQ(store->Record[5].Text, "two\r\nlines");
}

TEST_F(MemoFileTest, TrailingBlankLinesAndEndMarkAreNotData)
{
    // The tails are blank lines with and without spaces, an end mark right after the last record,
    // and an end mark between line ends. None may be taken as the start of a third record, which
    // would fail as incomplete.
    for (const std::string& tail : {CRLF + CRLF + "   " + CRLF, std::string("\x1A"), CRLF + "\x1A" + CRLF}) {
        // Loads append, so without a new store the second round would end with four records.
        store = std::make_unique<MemoStore>();
        Platform::StartRecording();
        EXPECT_EQ(LoadBytes(Header() + NumberedRecords(2) + tail), LoadResult::Loaded);
        ExpectNoMessage();
        EXPECT_EQ(store->RecordCount, 2);
    }
}

TEST_F(MemoFileTest, TitleLineWithoutCategoryCodeIsNotMemoData)
{
    AddMemo(*store, S("あ"), "", "keep");
    store->RebuildIndex();
    const Snapshot before(*store);
    // The title holds 分類 but not the full 分類コード. The records behind it are well formed, so the
    // title alone causes the refusal.
    const std::string bytes = ItemLine() + "\"T\",\"" + S("分類") + "\",\"x\"" + CRLF + NumberedRecords(3);
    EXPECT_EQ(LoadBytes(bytes), LoadResult::NotMemoData);
    ExpectOneMessage("メモ・データーではありません", true);
    ExpectPointerRestored();
    EXPECT_TRUE(Snapshot(*store) == before);
}

TEST_F(MemoFileTest, BadTagDropsTheWholeLoad)
{
    AddMemo(*store, S("あ"), "", "keep");
    store->RebuildIndex();
    const Snapshot before(*store);
    // Two good records come before the bad one. The store must still match the snapshot
    // afterwards, so nothing read before the bad tag may stay in it.
    const std::string bytes = Header() + NumberedRecords(2) + Data(" ", S("あ"), "", "third", "X") + NumberedRecords(2);
    EXPECT_EQ(LoadBytes(bytes), LoadResult::BadData);
    ExpectOneMessage("データーが異常です", true);
    ExpectPointerRestored();
    EXPECT_TRUE(Snapshot(*store) == before);
}

TEST_F(MemoFileTest, TagMustBeExactlyD)
{
    // Covers wrong case, a longer tag that starts with D, an empty tag and the title line's own
    // tag.
    for (const std::string& tag : {std::string("d"), std::string("DD"), std::string(""), std::string("T")}) {
        store = std::make_unique<MemoStore>();
        Platform::StartRecording();
        EXPECT_EQ(LoadBytes(Header() + Data(" ", S("あ"), "", "x", tag)), LoadResult::BadData) << tag;
        EXPECT_EQ(store->RecordCount, 0);
    }
}

TEST_F(MemoFileTest, CapacityCountsDeletedSlots)
{
    for (int i = 0; i < 295; ++i) {
        AddMemo(*store, S("い"), "", "old");
    }
    // Deleting 20 of the 295 memos frees no room, because loading appends behind RecordCount and
    // does not reuse emptied slots.
    for (int i = 0; i < 20; ++i) {
        store->Record[i].Tag.clear();
    }
    store->RebuildIndex();
    // Of the ten records only five fit, 300 - 295. Unlike BadData, TooLarge is a partial success:
    // the records that fit stay in the store and the user is told.
    EXPECT_EQ(LoadBytes(Header() + NumberedRecords(10)), LoadResult::TooLarge);
    ExpectOneMessage("データーが大きすぎて読み込めません", true);
    ExpectPointerRestored();
    ASSERT_EQ(store->RecordCount, MaxMemos);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(store->Record[295 + i].Text, "memo " + std::to_string(i));
    }
    // 295 old memos less 20 deleted leave 275 visible, and the five loaded ones make 280.
    EXPECT_EQ(store->VisibleCount, 275 + 5);
}

TEST_F(MemoFileTest, ExactlyFullLoadsWithoutMessage)
{
    // The limit itself is still a normal load; the next test goes one record past it.
    EXPECT_EQ(LoadBytes(Header() + NumberedRecords(MaxMemos)), LoadResult::Loaded);
    ExpectNoMessage();
    EXPECT_EQ(store->RecordCount, MaxMemos);
    EXPECT_EQ(store->VisibleCount, MaxMemos);
    // Numbering starts at 0, so the 300th record is memo 299.
    EXPECT_EQ(store->Record[MaxMemos - 1].Text, "memo 299");
}

TEST_F(MemoFileTest, OneRecordTooManyKeepsTheFirst300)
{
    EXPECT_EQ(LoadBytes(Header() + NumberedRecords(MaxMemos + 1)), LoadResult::TooLarge);
    ExpectOneMessage("データーが大きすぎて読み込めません", true);
    EXPECT_EQ(store->RecordCount, MaxMemos);
    EXPECT_EQ(store->Record[MaxMemos - 1].Text, "memo 299");
}

TEST_F(MemoFileTest, BadTagAfterAFullStoreStillDropsEverything)
{
    // The bad tag sits in the 301st record, for which there is no room. The loader must therefore
    // go on checking tags after the store is full, and BadData takes precedence over TooLarge.
    const std::string bytes = Header() + NumberedRecords(MaxMemos) + Data(" ", S("あ"), "", "x", "Q");
    EXPECT_EQ(LoadBytes(bytes), LoadResult::BadData);
    ExpectOneMessage("データーが異常です", true);
    EXPECT_EQ(store->RecordCount, 0);
    EXPECT_EQ(store->VisibleCount, 0);
}

TEST_F(MemoFileTest, FullStoreAcceptsAnEmptyFileButNoRecord)
{
    for (int i = 0; i < MaxMemos; ++i) {
        AddMemo(*store, S("あ"), "", "x");
    }
    // With no free slot, a file without records still loads. The capacity message depends on a
    // record that finds no room, not on the store being full.
    EXPECT_EQ(LoadBytes(Header()), LoadResult::Loaded);
    ExpectNoMessage();
    EXPECT_EQ(LoadBytes(Header() + NumberedRecords(1)), LoadResult::TooLarge);
    ExpectOneMessage("データーが大きすぎて読み込めません", true);
    EXPECT_EQ(store->RecordCount, MaxMemos);
    EXPECT_EQ(store->Record[MaxMemos - 1].Text, "x");
}

TEST_F(MemoFileTest, UnreadableOrIncompleteFilesAreFileErrors)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Each case ends the file at a different point: before any line, before the title, between
    // fields, inside a closed record or inside an open quote. End of file within a record is an
    // error, not an empty or shortened field.
    const Case cases[] = {
        {"empty file", ""},
        {"one line only", ItemLine()},
        {"record cut after three fields", Header() + NumberedRecords(1) + "\"D\",\" \",\"" + S("あ") + "\"" + CRLF},
        {"record cut after four fields", Header() + "\"D\",\" \",\"" + S("あ") + "\",\"n\"," + CRLF},
        {"quote never closed", Header() + NumberedRecords(1) + "\"D\",\" \",\"" + S("あ") + "\",\"n\",\"cut te"},
        {"partial line after the last record", Header() + NumberedRecords(2) + "\"D\",\" "},
    };
    for (const Case& c : cases) {
        store = std::make_unique<MemoStore>();
        AddMemo(*store, S("あ"), "", "keep");
        store->RebuildIndex();
        const Snapshot before(*store);
        Platform::StartRecording();
        // The counters belong to the fixture, not to the store, so each round resets them itself.
        busyBegin = busyEnd = 0;
        const std::string path = Write("in.txt", c.bytes);
        EXPECT_EQ(LoadMemoFile(*store, path), LoadResult::FileError) << c.what;
        // File errors add the path on a second line and make no beep, while the data errors beep
        // and name no file.
        ExpectOneMessage("指定されたファイル名は誤りです\n" + path, false);
        ExpectPointerRestored();
        // Complete records ahead of the cut are dropped too, so a damaged file is not loaded in
        // part.
        EXPECT_TRUE(Snapshot(*store) == before) << c.what;
    }
}

TEST_F(MemoFileTest, MissingFileAndDirectoryAreFileErrors)
{
    // On Linux a directory can be opened for reading and fails only at the read, so a successful
    // open alone does not prove a usable file. A relative name must appear in the message as it
    // was given.
    for (const std::string& name : {dir.File("absent.txt"), dir.Path(), std::string("relative/none.txt")}) {
        Platform::StartRecording();
        EXPECT_EQ(LoadMemoFile(*store, name), LoadResult::FileError);
        ExpectOneMessage("指定されたファイル名は誤りです\n" + name, false);
        EXPECT_EQ(store->RecordCount, 0);
    }
    ExpectPointerRestored();
}

TEST_F(MemoFileTest, LongLinesAreReadInOnePass)
{
    const std::string longText(3 * 1024 * 1024, 'a');
    // Both the ignored first line, at 2 MiB, and one quoted field, at 3 MiB, are far longer than a
    // single 64 KiB piece.
    const std::string bytes = std::string(2 * 1024 * 1024, 'z') + CRLF + TitleLine() + Data(" ", S("あ"), "", longText);
    EXPECT_EQ(LoadBytes(bytes), LoadResult::Loaded);
    ASSERT_EQ(store->RecordCount, 1);
    // Comparing sizes keeps a failure from printing megabytes of text.
    EXPECT_EQ(store->Record[0].Text.size(), longText.size());
}

// The file is read in pieces; every field rule holds wherever a piece ends:
// inside a field, on a quote, a comma, between CR and LF, before the end mark.
TEST_F(MemoFileTest, FieldRulesHoldWhereverTheFileIsCutIntoReads)
{
    // The first record packs in trailing blanks, junk after a quote, a line end between fields and
    // a comma inside quotes. The second is plain, and blank lines and the end mark follow, so
    // moving the cut byte by byte meets each of these.
    const std::string records = "D  ,\"*\"x,\"" + S("あ") + "\"\r\n  \"a,b\",text  \r\n"
        + Data(" ", S("い"), "", S("二行目")) + "\r\n \r\n\x1A\r\n";
    // The number of bytes between the end of the first line's filler and the first record.
    const std::size_t head = CRLF.size() + TitleLine().size();
    for (const std::size_t cut : {std::size_t(64) << 10, std::size_t(256) << 10, std::size_t(1) << 20}) {
        for (std::size_t k = 0; k <= records.size(); ++k) {
            SCOPED_TRACE(std::to_string(cut) + " + " + std::to_string(k));
            store = std::make_unique<MemoStore>();
            store->FillCategoryCodeTable();
            // The filler makes the records start at offset cut - k, so byte k of records is the
            // first one past the cut. With cut 65536 and k = 0 they start exactly at 65536; with k
            // = records.size() the file ends exactly there.
            const std::string bytes = std::string(cut - head - k, 'z') + CRLF + TitleLine() + records;
            ASSERT_EQ(LoadBytes(bytes), LoadResult::Loaded);
            ASSERT_EQ(store->RecordCount, 2);
            const MemoRecord& a = store->Record[0];
            EXPECT_EQ(a.Tag + "|" + a.Secret + "|" + a.CategoryCode + "|" + a.CategoryName + "|" + a.Text,
                      "D|*|" + S("あ") + "|a,b|text");
            EXPECT_EQ(store->Record[1].Text, S("二行目"));
        }
    }
    // Messages were not reset between rounds, so this covers all of them.
    ExpectNoMessage();
}

// ---- saving

TEST_F(MemoFileTest, SaveWritesEveryLiveMemoInDisplayOrderWithSecretsWhileHidden)
{
    AddMemo(*store, S("あ"), S("仕事"), S("会議") + "\x1F" + S("三時")); // 0
    AddMemo(*store, S("０"), S("数字"), "a,b", true); // 1 secret
    AddMemo(*store, S("あ"), S("私用"), "deleted"); // 2
    store->Record[2].Tag.clear();
    AddMemo(*store, S("　"), "", "blank code"); // 3
    AddMemo(*store, S("あ"), S("私用"), ""); // 4
    // A flag that is neither blank nor * is written back as it stands, not normalised.
    store->Record[4].Secret = "x";
    store->RebuildIndex();
    const Snapshot before(*store);

    const std::string path = dir.File("out.txt");
    yields = 0;
    ASSERT_TRUE(SaveMemoFile(*store, path));
    ExpectNoMessage();
    ExpectPointerRestored();
    // At least one yield for each of the two header lines and the four live memos, the hidden
    // secret one included.
    EXPECT_GE(yields, 2 + 4);

    // Display order is by code: the full-width blank, then ０, then the two あ memos from slots 0
    // and 4. The secret memo is written although it is hidden, and the deleted slot 2 is left out.
    const std::string expected = Header() + Data(" ", S("　"), "", "blank code") + Data("*", S("０"), S("数字"), "a,b")
        + Data(" ", S("あ"), S("仕事"), S("会議") + "\x1F" + S("三時")) + Data("x", S("あ"), S("私用"), "");
    EXPECT_EQ(ReadBytes(path), expected);
    // Writing hidden memos must not leave a trace: the snapshot includes SecretShown and the
    // visible index.
    EXPECT_TRUE(Snapshot(*store) == before);
}

TEST_F(MemoFileTest, SaveWithSecretsShownKeepsThemShown)
{
    AddMemo(*store, S("い"), "", "s", true);
    store->SecretShown = true;
    store->RebuildIndex();
    ASSERT_TRUE(SaveMemoFile(*store, dir.File("out.txt")));
    // The opposite starting state: a save that simply switched the flag off at the end would pass
    // the test above and fail here.
    EXPECT_TRUE(store->SecretShown);
    EXPECT_EQ(store->VisibleCount, 1);
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), Header() + Data("*", S("い"), "", "s"));
}

TEST_F(MemoFileTest, EmptyStoreSavesTheHeaderOnly)
{
    ASSERT_TRUE(SaveMemoFile(*store, dir.File("out.txt")));
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), Header());
}

TEST_F(MemoFileTest, SaveAndReloadGivesTheSameMemosDenselyNumbered)
{
    AddMemo(*store, S("か"), S("名, 前"),
            "one, two\x1F"
            "three");
    AddMemo(*store, S("あ"), "", "gone");
    store->Record[1].Tag.clear();
    AddMemo(*store, S("あ"), S("仕事"), "", true);
    // The full-width blank inside and the plain blank at the end must both survive the round trip,
    // which they do because the field is quoted.
    AddMemo(*store, S("か"), S("別"), S("全角　空白 "));
    store->RebuildIndex();
    const std::string path = dir.File("round.txt");
    ASSERT_TRUE(SaveMemoFile(*store, path));

    auto again = std::make_unique<MemoStore>();
    EXPECT_EQ(LoadMemoFile(*again, path), LoadResult::Loaded);
    ASSERT_EQ(again->RecordCount, 3);
    // order[i] is the old slot expected in new slot i: the あ memo first, then the two か memos in
    // the order they were added. Slot 1 was deleted and leaves no gap.
    const int order[] = {2, 0, 3};
    for (int i = 0; i < 3; ++i) {
        const MemoRecord& a = again->Record[i];
        const MemoRecord& b = store->Record[order[i]];
        EXPECT_EQ(a.Tag, "D");
        EXPECT_EQ(a.Secret, b.Secret);
        EXPECT_EQ(a.CategoryCode, b.CategoryCode);
        EXPECT_EQ(a.CategoryName, b.CategoryName);
        EXPECT_EQ(a.Text, b.Text);
    }
    // Saving the reloaded store gives the same bytes again.
    ASSERT_TRUE(SaveMemoFile(*again, dir.File("round2.txt")));
    EXPECT_EQ(ReadBytes(dir.File("round2.txt")), ReadBytes(path));
}

TEST_F(MemoFileTest, SaveReplacesAnOldFileAndKeepsItsMode)
{
    // The old content is longer than the new file, so writing over it without shortening it would
    // leave a tail of o's.
    const std::string path = Write("old.txt", std::string(5000, 'o'));
    // 0640 differs from what a new file gets, 0644 or 0600, so finding it afterwards shows that
    // the mode was carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    AddMemo(*store, S("あ"), "", "new");
    store->RebuildIndex();
    ASSERT_TRUE(SaveMemoFile(*store, path));
    EXPECT_EQ(ReadBytes(path), Header() + Data(" ", S("あ"), "", "new"));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing else may remain in the folder, such as a temporary file from the save.
    EXPECT_EQ(DirEntries(), std::vector<std::string> {"old.txt"});
}

TEST_F(MemoFileTest, NewFileGetsTheUsualMode)
{
    // The umask is fixed so that the result does not depend on the environment: 0666 without 022
    // gives 0644.
    const mode_t mask = ::umask(022);
    const std::string path = dir.File("new.txt");
    ASSERT_TRUE(SaveMemoFile(*store, path));
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(MemoFileTest, SaveThroughALinkReplacesTheLinkedFile)
{
    const std::string real = Write("real.txt", "old");
    const std::string link = dir.File("link.txt");
    // Renaming a new file onto the link's own name would turn the link into a regular file and
    // leave its target old. The checks below demand that the link stays and the target changes.
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(SaveMemoFile(*store, link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), Header());
}

TEST_F(MemoFileTest, NamedPipeIsAFileErrorAndDoesNotWait)
{
    const std::string path = dir.File("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A writer waiting at the pipe is let go by the open that refuses it.
    std::atomic<bool> released {false};
    // The kernel's thread id, needed to find the writer under /proc. It stays 0 until the thread
    // has started.
    std::atomic<pid_t> writerTid {0};
    std::thread writer([&path, &released, &writerTid] {
        writerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        // Opening a pipe for writing blocks until someone opens it for reading, so released turns
        // true only after that.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        released = true;
        if (fd >= 0) {
            ::close(fd);
        }
    });
    // Until the writer sits in its open, waiting for a reader.
    const auto inOpen = [&writerTid] {
        // While a thread is blocked, its /proc syscall file starts with the number of the system
        // call it sits in. The search at position 0 tests for that prefix, and the trailing blank
        // keeps 257 from matching a longer number such as 2571.
        const pid_t tid = writerTid;
        return tid != 0
            && ReadBytes("/proc/self/task/" + std::to_string(tid) + "/syscall")
                   .rfind(std::to_string(SYS_openat) + " ", 0)
            == 0;
    };
    // Waits at most 500 times 10 ms, about five seconds, so a writer that is not seen in its open
    // cannot hang the test.
    for (int i = 0; i < 500 && !inOpen(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(LoadMemoFile(*store, path), LoadResult::FileError);
    ExpectOneMessage("指定されたファイル名は誤りです\n" + path, false);
    for (int i = 0; i < 500 && !released; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(released) << "the writer still waits for a reader";
    // If the load did not let the writer go, join would block for good. Opening the reading end
    // here frees it, and O_NONBLOCK makes this open return at once.
    if (!released) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        ::close(fd);
    } else {
        writer.join();
    }
}

TEST_F(MemoFileTest, EndMarkWithRecordsAfterItIsBadDataNotTheEnd)
{
    AddMemo(*store, S("あ"), "", "keep");
    store->RebuildIndex();
    const Snapshot before(*store);
    // The mark ends the data only if nothing but blanks and line ends follow it. Here whole
    // records do, so the file is refused instead of being cut at the mark.
    for (const std::string& middle : {std::string("\x1A"), "\x1A" + CRLF, CRLF + "\x1A" + CRLF + CRLF}) {
        Platform::StartRecording();
        EXPECT_EQ(LoadBytes(Header() + NumberedRecords(2) + middle + NumberedRecords(3)), LoadResult::BadData);
        ExpectOneMessage("データーが異常です", true);
        ExpectPointerRestored();
        // Each round must leave the store as it was, so one store and one snapshot serve all
        // three.
        EXPECT_TRUE(Snapshot(*store) == before) << "records after the mark are never silently dropped";
    }
}

// A memo of megabytes goes out in pieces, not held a second time: the same bytes
// as its data line, quotes turned into apostrophes as in every other field.
TEST_F(MemoFileTest, LargeMemoIsSavedAsItsDataLineByteForByte)
{
    // The extra 17 bytes keep the length from being a whole number of MiB, so the last piece is a
    // short one. Quotes are put near the start, at a piece boundary and on the very last byte.
    std::string text(3 * 1024 * 1024 + 17, 'x');
    text[5] = '"';
    text[1024 * 1024] = '"'; // the first byte of the second piece
    text[text.size() - 1] = '"';
    const int slot = AddMemo(*store, S("あ"), S("大きい"), text);
    AddMemo(*store, S("か"), "", "small");
    store->RebuildIndex();
    const std::string path = dir.File("large.txt");
    ASSERT_TRUE(SaveMemoFile(*store, path));
    // MemoDataLine builds the whole line in memory and serves as the reference for the piecewise
    // output. The codes あ and か put the two memos in the file in slot order.
    const std::string expected
        = MemoItemLine() + MemoTitleLine() + MemoDataLine(*store, slot) + MemoDataLine(*store, slot + 1);
    // Compared inside EXPECT_TRUE so that a failure does not print both multi-megabyte strings.
    EXPECT_TRUE(TestSupport::ReadBytes(path) == expected);
    // A quote left in mid-text would have x on both sides and match this pattern. The closing
    // quote is followed by a line end and cannot.
    EXPECT_EQ(MemoDataLine(*store, slot).find("xxxx\"x"), std::string::npos) << "no stray quote in the text field";
}

// ---- the encoding of the file read

TEST_F(MemoFileTest, Utf8MemoFileLoadsAsTheSameFileInShiftJis)
{
    const std::string sjis = S("\"i\",\"SCRT\",\"CLSC\",\"CLAS\",\"MEM1\"\r\n"
                               "\"T\",\"シークレット\",\"分類コード\",\"分類名\",\"メモ内容\"\r\n"
                               "\"D\",\" \",\"あ\",\"買い物\",\"牛乳と卵\x1fパン\"\r\n"
                               "\"D\",\"*\",\"０\",\"秘密\",\"暗証番号\"\r\n");
    const std::string utf8 = Sjis::ToUtf8(sjis);
    ASSERT_EQ(LoadBytes(sjis), LoadResult::Loaded);
    // The Shift-JIS load is the reference; both UTF-8 inputs must give the same records, counts
    // and sort keys.
    const Snapshot expected(*store);
    struct Input
    {
        const char* name;
        std::string bytes;
    };
    for (const Input& in : {Input {"UTF-8", utf8}, Input {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8}}) {
        store = std::make_unique<MemoStore>();
        // The reference store had its code table filled in SetUp, so the new one must start alike.
        store->FillCategoryCodeTable();
        // Set to the opposite of the expected value, so the check proves that the load wrote it.
        bool fromUtf8 = false;
        EXPECT_EQ(LoadMemoFile(*store, Write("u.txt", in.bytes), &fromUtf8), LoadResult::Loaded) << in.name;
        EXPECT_TRUE(fromUtf8) << in.name;
        EXPECT_TRUE(Snapshot(*store) == expected) << in.name;
        // All characters used have a Shift-JIS form, so nothing may be reported as replaced.
        EXPECT_EQ(TextInput::TakeReplaced(), "") << in.name;
    }
    bool fromUtf8 = true;
    store = std::make_unique<MemoStore>();
    EXPECT_EQ(LoadMemoFile(*store, Write("s.txt", sjis), &fromUtf8), LoadResult::Loaded);
    EXPECT_FALSE(fromUtf8);
    ExpectNoMessage();
}

TEST_F(MemoFileTest, Utf8CharactersWithoutAShiftJisFormAreGetaAndNamedOnce)
{
    const std::string utf8 = "\"i\",\"SCRT\",\"CLSC\",\"CLAS\",\"MEM1\"\r\n"
                             "\"T\",\"シークレット\",\"分類コード\",\"分類名\",\"メモ内容\"\r\n"
                             "\"D\",\" \",\"あ\",\"😀\",\"雪☃と😀\"\r\n";
    EXPECT_EQ(LoadBytes(utf8), LoadResult::Loaded);
    ASSERT_EQ(store->RecordCount, 1);
    // One 〓 stands for one character, even though 😀 takes four bytes in UTF-8.
    EXPECT_EQ(store->Record[0].CategoryName, S("〓"));
    EXPECT_EQ(store->Record[0].Text, S("雪〓と〓"));
    // The load itself shows nothing about replacements; it only collects the characters until
    // ShowReplaced is called.
    ExpectNoMessage();
    TextInput::ShowReplaced();
    // 😀 occurs in the name and again in the text but is listed once. The list follows first
    // occurrence, so it comes before ☃.
    ExpectOneMessage("シフトJISにない文字を「〓」に置き換えました\n😀 ☃", true);
    Platform::StartRecording();
    // Showing the list also empties it, so a second call has nothing to tell.
    TextInput::ShowReplaced();
    ExpectNoMessage();
}

TEST_F(MemoFileTest, Utf8TitleLineIsFoundAndAMemoFileInNeitherEncodingIsReadAsBefore)
{
    // A UTF-8 file that is no memo file says so, as a Shift-JIS one does.
    EXPECT_EQ(LoadBytes("line one\r\n日本語の二行目\r\n"), LoadResult::NotMemoData);
    ExpectOneMessage("メモ・データーではありません", true);

    // Bytes valid in neither encoding: read as Shift-JIS, byte for byte.
    Platform::StartRecording();
    store = std::make_unique<MemoStore>();
    // 0xFF cannot occur in UTF-8, and E6 97 is a three-byte character cut off by the closing
    // quote. Such bytes must reach the record unchanged.
    const std::string odd
        = MemoItemLine() + MemoTitleLine() + "\"D\",\" \",\"" + S("あ") + "\",\"\xFF\",\"\x80\xE6\x97\"\r\n";
    EXPECT_EQ(LoadBytes(odd), LoadResult::Loaded);
    ASSERT_EQ(store->RecordCount, 1);
    EXPECT_EQ(store->Record[0].CategoryName, "\xFF");
    EXPECT_EQ(store->Record[0].Text, "\x80\xE6\x97");
    // No conversion took place, so no character can have been replaced.
    EXPECT_EQ(TextInput::TakeReplaced(), "");
}

// The encoding is decided from the file's first bytes, which are then read only
// once: the decision may fall inside the first piece read or past it, and a
// UTF-8 character may be cut by the end of that piece.
TEST_F(MemoFileTest, EitherEncodingLoadsWholeWhereverTheEncodingIsDecided)
{
    const std::size_t piece = 64 * 1024;
    // Seven bytes follow the filler before the first non-ASCII character, which therefore starts
    // at offset line1 + 7.
    const std::size_t firstWide = 2 + 5; // line 1's end, then "T","
    // With line1 = piece - 7 - 2 the first wide character starts at piece - 2, so its three UTF-8
    // bytes are split two and one. One byte more splits them one and two, and piece - 7 puts the
    // character right behind the boundary. The smaller lengths decide the encoding inside the
    // first piece, the larger ones after it.
    for (const std::size_t line1 : {std::size_t(10), piece - firstWide - 40, piece - firstWide - 2,
                                    piece - firstWide - 1, piece - firstWide, piece, 3 * piece + 5}) {
        const std::string sjis
            = std::string(line1, 'z') + CRLF + TitleLine() + Data(" ", S("あ"), S("分類"), S("日本語") + "\x1F" + "x");
        for (const bool utf8 : {false, true}) {
            SCOPED_TRACE(std::to_string(line1) + (utf8 ? " UTF-8" : " Shift-JIS"));
            store = std::make_unique<MemoStore>();
            store->FillCategoryCodeTable();
            // Preset to the wrong answer, so an output that is left unwritten fails the check.
            bool fromUtf8 = !utf8;
            ASSERT_EQ(LoadMemoFile(*store, Write("m.txt", utf8 ? Sjis::ToUtf8(sjis) : sjis), &fromUtf8),
                      LoadResult::Loaded);
            EXPECT_EQ(fromUtf8, utf8);
            ASSERT_EQ(store->RecordCount, 1);
            const MemoRecord& r = store->Record[0];
            EXPECT_EQ(r.CategoryCode + "|" + r.CategoryName + "|" + r.Text, S("あ|分類|日本語") + "\x1F" + "x");
        }
    }
    ExpectNoMessage();
}

TEST_F(MemoFileTest, ChosenShiftJisReadsUtf8BytesUnchanged)
{
    const std::string utf8
        = Sjis::ToUtf8(MemoItemLine() + MemoTitleLine()) + "\"D\",\" \",\"" + S("あ") + "\",\"\",\"日本\"\r\n";
    TextInput::SetEncoding(TextInput::Encoding::Sjis);
    // The title line is UTF-8, so as Shift-JIS it holds no "分類コード".
    EXPECT_EQ(LoadBytes(utf8), LoadResult::NotMemoData);
}

// One generation, like common editors: NAME~ holds what NAME held before this
// save, with its mode, and the next save moves it on.
TEST_F(MemoFileTest, SaveKeepsTheOldFileAsTheKeptVersion)
{
    // Not a valid memo file, which does not matter: the kept version holds the old bytes without
    // interpreting them.
    const std::string path = Write("memo.txt", "first bytes\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    AddMemo(*store, S("あ"), "", "new");
    store->RebuildIndex();
    ASSERT_TRUE(SaveMemoFile(*store, path, true));
    EXPECT_EQ(KeptVersionName(path), path + "~");
    EXPECT_EQ(ReadBytes(path + "~"), "first bytes\r\n");
    EXPECT_EQ(ReadBytes(path), Header() + Data(" ", S("あ"), "", "new"));
    struct stat st;
    ASSERT_EQ(::stat((path + "~").c_str(), &st), 0);
    // The kept version carries the old file's mode, so it is no more widely readable than the file
    // was.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    AddMemo(*store, S("か"), "", "more");
    store->RebuildIndex();
    ASSERT_TRUE(SaveMemoFile(*store, path, true));
    // The second save overwrites the kept version with the first save's output, and "first bytes"
    // is gone.
    EXPECT_EQ(ReadBytes(path + "~"), Header() + Data(" ", S("あ"), "", "new"));
    std::vector<std::string> names = DirEntries();
    std::sort(names.begin(), names.end());
    // No older generation such as memo.txt~~ and no temporary file may appear.
    EXPECT_EQ(names, (std::vector<std::string> {"memo.txt", "memo.txt~"}));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

TEST_F(MemoFileTest, SaveOfANewFileOrWithoutKeepingLeavesNoKeptVersion)
{
    // There is no earlier file at this name, so there is nothing to keep even though keeping is
    // asked for.
    ASSERT_TRUE(SaveMemoFile(*store, dir.File("new.txt"), true));
    EXPECT_EQ(DirEntries(), std::vector<std::string> {"new.txt"});
    // Now the file exists, but the argument is false, so its old content is not kept.
    ASSERT_TRUE(SaveMemoFile(*store, dir.File("new.txt"), false));
    EXPECT_EQ(DirEntries(), std::vector<std::string> {"new.txt"});
}

// A kept version that cannot be made does not stop the save: the file is saved and one
// message, once it is, says that no kept version was made. What a new file can replace
// (a pipe, a dangling link) becomes the kept version without a word.
TEST_F(MemoFileTest, KeptVersionThatCannotBeMadeIsToldOnceAndTheFileIsSaved)
{
    const struct
    {
        const char* What;
        // Puts an obstacle at the kept version's name before the save runs.
        std::function<void(const std::string&)> Plant;
        // Whether the old content is expected at NAME~ despite the obstacle.
        bool Kept;
    } cases[] = {
        {"a folder", [](const std::string& kept) { std::filesystem::create_directory(kept); }, false},
        {"a named pipe", [](const std::string& kept) { ::mkfifo(kept.c_str(), 0600); }, true},
        {"a dangling link",
         [this](const std::string& kept) { std::filesystem::create_symlink(dir.File("gone/x"), kept); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = Write("memo.txt", "old");
        c.Plant(path + "~");
        AddMemo(*store, S("あ"), "", "new");
        store->RebuildIndex();
        Platform::StartRecording();
        bool keptNone = false;
        // Failing to keep the old version is reported through keptNone and the message, not
        // through the return value, which says only that the memos were saved.
        EXPECT_TRUE(SaveMemoFile(*store, path, true, &keptNone));
        EXPECT_EQ(keptNone, !c.Kept);
        EXPECT_EQ(ReadBytes(path), Header() + Data(" ", S("あ"), "", "new"));
        if (c.Kept) {
            ExpectNoMessage();
            EXPECT_EQ(ReadBytes(path + "~"), "old");
        } else {
            // A file cannot take the place of a folder, hence the system's text for EISDIR. The
            // message names the kept version's path, not the saved file's.
            ExpectOneMessage("前の版を残さずに保存しました\n" + path + "~\n" + std::strerror(EISDIR), true);
            EXPECT_TRUE(std::filesystem::is_directory(path + "~"));
        }
        Platform::StopRecording();
        // Clears away the folder or kept file so that the next case can plant its own. A new store
        // keeps the expected content at a single memo.
        std::filesystem::remove_all(path + "~");
        store = std::make_unique<MemoStore>();
    }
}

// In a shared sticky folder another user may plant NAME~, open to all: the save's kept
// version, secret memos included, is still the user's own, of the file's mode and one name.
TEST_F(MemoFileTest, KeptVersionNeverBelongsToAnotherUser)
{
    // Giving a file to another user with chown needs root, so the test is skipped for ordinary
    // users.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file of another user";
    }
    ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    AddMemo(*store, S("あ"), "", "secret", true);
    store->RebuildIndex();
    const std::string path = dir.File("memo.txt");
    ASSERT_TRUE(SaveMemoFile(*store, path));
    const std::string old = ReadBytes(path);
    // Sets the mode that the kept version is expected to take over, in contrast to the 0666 of the
    // planted file.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::string kept = path + "~";
    WriteBytes(kept, "");
    // Writing into this planted file would keep its foreign owner and open mode, so the save must
    // put a new file in its place.
    ASSERT_EQ(::chown(kept.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(kept.c_str(), 0666), 0);
    AddMemo(*store, S("か"), "", "more");
    store->RebuildIndex();
    ASSERT_TRUE(SaveMemoFile(*store, path, true));
    struct stat st;
    // lstat looks at the name itself, so a symbolic link left there would not pass for the file it
    // points to.
    ASSERT_EQ(::lstat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A link count of one means that no second name leads to the same content.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadBytes(kept), old);
}

// A new file holding a secret memo is for its owner's eyes only; one without, and an
// existing file, keep what they had.
TEST_F(MemoFileTest, NewFileWithASecretMemoIsForItsOwnerOnly)
{
    // With the umask fixed at 022, an ordinary new file gets 0644, so 0600 can only come from the
    // secret memo.
    const mode_t was = ::umask(022);
    const struct
    {
        bool Secret;
        bool Exists;
        mode_t Mode;
    } cases[] = {{true, false, 0600}, {false, false, 0644}, {true, true, 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Secret) + std::to_string(c.Exists));
        const std::string path = dir.File("memo.txt");
        // Removes the file of the previous round. On the first round it is missing, which remove
        // does not treat as an error.
        std::filesystem::remove(path);
        if (c.Exists) {
            Write("memo.txt", "old");
            ::chmod(path.c_str(), 0644);
        }
        store = std::make_unique<MemoStore>();
        AddMemo(*store, S("あ"), "", "memo", c.Secret);
        store->RebuildIndex();
        EXPECT_TRUE(SaveMemoFile(*store, path));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // In the last case the store holds a secret memo, yet the existing file stays at 0644: the
        // stricter mode applies to new files only.
        EXPECT_EQ(st.st_mode & 07777, c.Mode);
    }
    ::umask(was);
}

TEST(KeepVersionSetting, BackupOfOptionTurnsItOffOnlyWithZero)
{
    TempDir dir;
    // Without a settings file, versions are kept.
    EXPECT_TRUE(KeepVersionSetting(dir.File("missing.ini")));
    // Section and key match in any letter case. An empty value, a missing key and the same key in
    // another section all leave the default, so only an explicit 0 under Option turns keeping off.
    const struct
    {
        const char* Ini;
        bool Keep;
    } cases[] = {
        {"[Option]\r\nBackup=0\r\n", false}, {"[option]\r\nbackup=0\r\n", false}, {"[Option]\r\nBackup=1\r\n", true},
        {"[Option]\r\nBackup=\r\n", true},   {"[Option]\r\nPort=2\r\n", true},    {"[Import]\r\nBackup=0\r\n", true},
    };
    for (const auto& c : cases) {
        // The same file is overwritten each round, so a setting must be read from disk on each
        // call.
        WriteBytes(dir.File("palnote.ini"), c.Ini);
        EXPECT_EQ(KeepVersionSetting(dir.File("palnote.ini")), c.Keep) << c.Ini;
    }
}
