/*
 * Checks the import of memos from JSON at two levels: whole files through ImportJsonFile into a
 * MemoStore, and the reader alone through Json::Parse and Json::Read. The fixture writes the JSON
 * into a temporary folder, imports it, and lets a test compare the stored records, the
 * ImportResult and the recorded message boxes. Message recording is shared by the whole process,
 * so tests that loop over cases start it again before each import. The reader tests need no store:
 * they feed strings or stream buffers and check the values, the handler's calls or the position of
 * a fault.
 */
#include "import/json.h"
#include "import/jsonimport.h"

#include "commands/export.h"
#include "formats/memofile.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using TestSupport::ReadBytes;
using TestSupport::S;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

// Gives a store with no memos, its category table filled and its index built. Tests that put memos
// in directly call RebuildIndex again afterwards, before they import.
std::unique_ptr<MemoStore> EmptyStore()
{
    auto store = std::make_unique<MemoStore>();
    store->FillCategoryCodeTable();
    store->RebuildIndex();
    return store;
}

class JsonImportTest : public ::testing::Test
{
protected:
    // The expected messages are compared as a complete list, so recording has to start before the
    // import under test and hold nothing from an earlier one.
    void SetUp() override { Platform::StartRecording(); }
    void TearDown() override { Platform::StopRecording(); }

    // Imports json into a fresh store and returns the store.
    std::unique_ptr<MemoStore> Import(const std::string& json, ImportResult* result = nullptr)
    {
        auto store = EmptyStore();
        WriteBytes(dir.File("in.json"), json);
        // The importer is given the full path, and its error messages end with that same path,
        // which is why the expected texts are built with dir.File.
        const ImportResult r = ImportJsonFile(*store, dir.File("in.json"));
        // A test that looks only at the records passes no result, and the outcome is then dropped.
        if (result) {
            *result = r;
        }
        return store;
    }

    // Keeps the message texts alone, in the order they were recorded, so that a test can compare
    // them with a plain list of strings.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const auto& m : Platform::RecordedMessages()) {
            texts.push_back(m.Text);
        }
        return texts;
    }

    // Loads a memo file, exports it as JSON (secret memos shown), imports that into
    // an empty store and returns the saved bytes of the result.
    std::string RoundTrip(const std::string& memoFile)
    {
        auto store = EmptyStore();
        // Export leaves its result to what the store shows. Without this the secret memos would be
        // lacking from the JSON and the bytes compared at the end would differ.
        store->SecretShown = true;
        // EXPECT is used in this helper because the ASSERT macros return without a value and so
        // compile only in functions returning void.
        EXPECT_EQ(LoadMemoFile(*store, memoFile), LoadResult::Loaded);
        WriteBytes(dir.File("out.json"), Commands::ExportMemos(*store, Commands::ExportFormat::Json));
        auto back = EmptyStore();
        const ImportResult r = ImportJsonFile(*back, dir.File("out.json"));
        EXPECT_FALSE(r.FileError);
        EXPECT_TRUE(SaveMemoFile(*back, dir.File("back.txt")));
        return ReadBytes(dir.File("back.txt"));
    }

    // GoogleTest builds a new fixture object for each test, so fixed names such as in.json do not
    // meet the files of another test.
    TempDir dir;
};

TEST_F(JsonImportTest, ExportedSampleComesBackAsTheSameMemoFile)
{
    // The two parts are joined as adjacent string literals, so the macro has to expand to a quoted
    // string.
    const std::string sample = PALNOTE_SOURCE_DIR "/examples/sample.txt";
    // The result is compared with the sample's own bytes, so the sample must stay in exactly the
    // form SaveMemoFile writes. A hand edit that loads well but is saved differently breaks this
    // test.
    EXPECT_EQ(RoundTrip(sample), ReadBytes(sample));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(JsonImportTest, ExportedSecretMemosEveryCodeAndCrLfComeBackAsTheSameMemoFile)
{
    auto codes = EmptyStore();
    std::vector<std::string> specs;
    std::string file = TestSupport::MemoFileHeader();
    file += TestSupport::MemoFields(" ", S("　"), S("空"), "blank code") + "\r\n";
    // Makes one memo for each entry of the category table, with odd indexes secret and even ones
    // not, so both states pass through the JSON along with the codes.
    for (int i = 0; i < CategoryCodeCount; ++i) {
        const std::string code = codes->CategoryCodeTable[i];
        const std::string secret = i % 2 ? "*" : " ";
        // A CR LF inside the text is kept in the field, 0x1F is the line break.
        file += TestSupport::MemoFields(secret, code, S("名前") + std::to_string(i),
                                        S("一行目") + "\x1f" + "a\r\nb" + "\x1f\x1f" + S("〜終わり"))
            + "\r\n";
    }
    WriteBytes(dir.File("codes.txt"), file);
    // The expected bytes come from loading and saving the same file with no JSON between. What
    // load and save change by themselves thus appears on both sides, and a difference can come
    // only from the export or the import.
    auto check = EmptyStore();
    ASSERT_EQ(LoadMemoFile(*check, dir.File("codes.txt")), LoadResult::Loaded);
    ASSERT_TRUE(SaveMemoFile(*check, dir.File("canonical.txt")));
    EXPECT_EQ(RoundTrip(dir.File("codes.txt")), ReadBytes(dir.File("canonical.txt")));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(JsonImportTest, EachObjectBecomesAMemoAtTheEndOfTheStore)
{
    auto store = EmptyStore();
    TestSupport::PutMemo(*store, {"か", "前から", "old"});
    store->RebuildIndex();
    // In a raw string the \n stays a backslash and a letter, so it is the JSON reader that turns
    // it into a line break. The import then stores that break as 0x1F. The key "extra" with its
    // nested value shows that unknown members are passed over.
    WriteBytes(dir.File("in.json"), R"([{"code": "あ", "name": "仕事", "secret": false, "text": "一\n二"},
 {"code": "あ", "name": "秘密", "secret": true, "text": "x"},
 {"name": "コードなし"}, {"code": "", "text": "空のコード", "extra": [1, {"a": null}]}])");
    const ImportResult r = ImportJsonFile(*store, dir.File("in.json"));
    EXPECT_EQ(r.Added, 4);
    EXPECT_FALSE(r.FileError);
    EXPECT_FALSE(r.StoreFull);
    ASSERT_EQ(store->RecordCount, 5);
    EXPECT_EQ(store->Record[0].Text, "old");
    EXPECT_EQ(store->Record[1].CategoryCode, S("あ"));
    EXPECT_EQ(store->Record[1].CategoryName, S("仕事"));
    EXPECT_EQ(store->Record[1].Text, S("一") + "\x1f" + S("二"));
    EXPECT_EQ(store->Record[1].Secret, " ");
    EXPECT_EQ(store->Record[2].Secret, "*");
    // A missing code and an empty one give the same result, the full-width space that stands for
    // no category.
    EXPECT_EQ(store->Record[3].CategoryCode, S("　"));
    EXPECT_EQ(store->Record[3].Text, "");
    EXPECT_EQ(store->Record[4].CategoryCode, S("　"));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(JsonImportTest, NameAndTextAreCutAtACharacterBoundaryAndQuotesReplaced)
{
    const std::string longName = "a" + std::string(30, 'x');
    std::string text = "a";
    // In Shift_JIS this text takes 1 + 600 * 2 = 1201 bytes, well over what a memo's text may
    // hold.
    for (int i = 0; i < 600; ++i) {
        text += "あ";
    }
    auto store = Import(R"([{"code": "い", "name": "a漢字漢字漢字漢字漢字漢字", "text": ")" + text
                        + R"("}, {"code": "い", "name": "say \"hi\"", "text": "x\"y"}])");
    ASSERT_EQ(store->RecordCount, 2);
    // 1 + 9 * 2 bytes fit in 20; the tenth character would be cut in half.
    EXPECT_EQ(store->Record[0].CategoryName, S("a漢字漢字漢字漢字漢"));
    // The cut keeps the "a" and 499 kana, 1 + 499 * 2 = 999 bytes. One more kana would make 1001,
    // and half of one is never kept.
    EXPECT_EQ(store->Record[0].Text.size(), 999u);
    EXPECT_EQ(store->Record[0].Text.substr(0, 3), S("aあ"));
    EXPECT_EQ(store->Record[1].CategoryName, "say 'hi'");
    EXPECT_EQ(store->Record[1].Text, "x'y");
}

TEST_F(JsonImportTest, CharactersWithoutAShiftJisFormBecomeGetaNamedInOneMessage)
{
    auto store = Import(R"([{"code": "う", "name": "😀名", "text": "a😀b€\ud83d\ude00"}, {"text": "€"}])");
    ASSERT_EQ(store->RecordCount, 2);
    EXPECT_EQ(store->Record[0].CategoryName, S("〓名"));
    EXPECT_EQ(store->Record[0].Text, "a" + S("〓") + "b" + S("〓") + S("〓"));
    EXPECT_EQ(store->Record[1].Text, S("〓"));
    // Each replaced character is listed once for the whole file, in the order first met, though 😀
    // occurs three times and € twice across the two memos.
    EXPECT_EQ(Messages(), std::vector<std::string> {"シフトJISにない文字を「〓」に置き換えました\n😀 €"});
}

TEST_F(JsonImportTest, MalformedJsonIsOneMessageWithItsLineAndColumnAndAddsNothing)
{
    const struct
    {
        const char* Json;
        const char* Position;
    } cases[] = {
        {"[{\"code\": \"あ\", \"text\": \"ok\"},\n {\"code\": \"あ\" \"text\": 1}]", "2 行 15 文字目"},
        {"[{\"code\": \"あ\"}", "1 行 15 文字目"}, // the array is never closed
        {"", "1 行 1 文字目"},
        {"[\"a\x01\"]", "1 行 4 文字目"}, // a control character inside a string
        {"[\"\xff\"]", "1 行 3 文字目"}, // not UTF-8
        {"[{\"text\": \"\\q\"}]", "1 行 13 文字目"},
        {"[1,]", "1 行 4 文字目"},
        {"[] []", "1 行 4 文字目"},
        {"{\"code\": \"あ\"}", "1 行 1 文字目"}, // no array of memos
        {"[tru]", "1 行 5 文字目"},
        // A fault of syntax comes before an element refused ahead of it.
        {"[3,\n {\"code\": \"A\"}", "2 行 15 文字目"},
    };
    for (const auto& c : cases) {
        Platform::StartRecording();
        ImportResult r;
        auto store = Import(c.Json, &r);
        // The first case holds a complete, valid memo ahead of the fault, so this also shows that
        // memos read before a fault do not stay in the store.
        EXPECT_EQ(store->RecordCount, 0) << c.Json;
        EXPECT_TRUE(r.FileError) << c.Json;
        EXPECT_EQ(Messages(),
                  std::vector<std::string> {std::string("JSON の形式が正しくありません（") + c.Position + "）\n"
                                            + dir.File("in.json")})
            << c.Json;
    }
}

TEST_F(JsonImportTest, AnUnknownCodeOrAWrongFieldNamesTheObjectAndAddsNothing)
{
    const struct
    {
        const char* Json;
        // The message gives the element's place in the array, counted from 1, and the line it
        // starts on. A refused code is quoted as it stands in the JSON, so 😀 is not shown as the
        // replacement mark here.
        const char* Message;
    } cases[] = {
        {"[{\"code\": \"あ\"},\n {\"code\": \"A\"}]", "（2 番目、2 行）: 分類コード「A」はありません"},
        {"[{\"code\": \"😀\"}]", "（1 番目、1 行）: 分類コード「😀」はありません"},
        {"[{\"code\": \"あい\"}]", "（1 番目、1 行）: 分類コード「あい」はありません"},
        {"[{\"code\": \"あ\"}, 3]", "（2 番目、1 行）: メモのオブジェクトではありません"},
        {"[{\"name\": 5}]", "（1 番目、1 行）: \"name\" が文字列ではありません"},
        {"[{\"text\": [\"a\"]}]", "（1 番目、1 行）: \"text\" が文字列ではありません"},
        {"[{\"secret\": \"*\"}]", "（1 番目、1 行）: \"secret\" が true か false ではありません"},
    };
    for (const auto& c : cases) {
        Platform::StartRecording();
        ImportResult r;
        auto store = Import(c.Json, &r);
        // In two of the cases a good memo comes before the refused element, and it must not be
        // added either.
        EXPECT_EQ(store->RecordCount, 0) << c.Json;
        EXPECT_TRUE(r.FileError) << c.Json;
        EXPECT_EQ(Messages(),
                  std::vector<std::string> {std::string("JSON のメモが正しくありません") + c.Message + "\n"
                                            + dir.File("in.json")})
            << c.Json;
    }
}

// The code is quoted whole up to 1000 bytes; a longer one is cut there, marked "…".
TEST_F(JsonImportTest, AnUnknownCodeIsQuotedUpToAThousandBytes)
{
    // The sizes are the last one quoted whole, the first one cut, and one far beyond both. The
    // letters are one byte each, so 1000 bytes are 1000 letters.
    for (const std::size_t size : {std::size_t(1000), std::size_t(1001), std::size_t(100000)}) {
        SCOPED_TRACE(size);
        Platform::StartRecording();
        ImportResult r;
        auto store = Import("[{\"code\": \"" + std::string(size, 'c') + "\"}]", &r);
        EXPECT_TRUE(r.FileError);
        EXPECT_EQ(store->RecordCount, 0);
        EXPECT_EQ(Messages(),
                  std::vector<std::string> {"JSON のメモが正しくありません（1 番目、1 行）: 分類コード「"
                                            + std::string(1000, 'c') + (size > 1000 ? "…" : "") + "」はありません\n"
                                            + dir.File("in.json")});
    }
}

// The file is read in pieces: a memo lying across the end of one, wherever an
// escape, a character of several bytes or a CR LF falls, comes out whole.
TEST_F(JsonImportTest, AMemoAcrossTheReadPiecesComesOutWhole)
{
    const std::string text = "\\ud83d\\ude00あ\\r\\n\\n€x\\u3042";
    const std::string memo = S("〓") + S("あ") + "\r\n\x1f" + S("〓") + "x" + S("あ");
    // The object starts at byte pad + 1, so byte 65536 of the file is the object's byte 65535 -
    // pad: 89 in the first round, just before the object in the last. The text value fills bytes
    // 10 to 40 of the object and the name value 53 to 83, so that point passes over each byte of
    // both. Changing the length of the keys or of text means working out the 90 again.
    for (std::size_t pad = 65536 - 90; pad <= 65536; ++pad) {
        SCOPED_TRACE(pad);
        Platform::StartRecording();
        ImportResult r;
        auto store = Import("[" + std::string(pad, ' ') + "{\"text\": \"" + text + "\", \"name\": \"" + text
                                + "\", \"code\": \"え\"}]",
                            &r);
        EXPECT_FALSE(r.FileError);
        ASSERT_EQ(store->RecordCount, 1);
        EXPECT_EQ(store->Record[0].Text, memo);
        // Unlike the text, the name keeps a lone \n as it is.
        EXPECT_EQ(store->Record[0].CategoryName, S("〓") + S("あ") + "\r\n\n" + S("〓") + "x" + S("あ"));
        EXPECT_EQ(store->Record[0].CategoryCode, S("え"));
        EXPECT_EQ(Messages(), std::vector<std::string> {"シフトJISにない文字を「〓」に置き換えました\n😀 €"});
    }
}

TEST_F(JsonImportTest, StopsWhenTheStoreIsFullKeepingTheMemosAdded)
{
    auto store = EmptyStore();
    // Leaves room for exactly two memos, so the third of the file is the one that does not fit.
    for (int i = 0; i < MaxMemos - 2; ++i) {
        TestSupport::PutMemo(*store, {"か", "n", "old"});
    }
    store->RebuildIndex();
    WriteBytes(dir.File("in.json"), R"([{"text": "1"}, {"text": "2"}, {"text": "3"}])");
    const ImportResult r = ImportJsonFile(*store, dir.File("in.json"));
    EXPECT_TRUE(r.StoreFull);
    EXPECT_EQ(r.Added, 2);
    EXPECT_EQ(store->RecordCount, MaxMemos);
    // The last slot holds the second imported memo: the import neither overwrites it with the
    // third nor takes back what it has added.
    EXPECT_EQ(store->Record[MaxMemos - 1].Text, "2");
    EXPECT_EQ(Messages(), std::vector<std::string> {"ログファイルが大きすぎて読み込めません"});
}

TEST_F(JsonImportTest, AFileThatCannotBeReadAddsNothing)
{
    // A folder opens as a stream and fails at the first read.
    ASSERT_EQ(::mkdir(dir.File("folder.json").c_str(), 0700), 0);
    // The first name fails when it is opened and the second when it is read, and both must end in
    // the same message and an untouched store.
    for (const char* name : {"missing.json", "folder.json"}) {
        Platform::StartRecording();
        auto store = EmptyStore();
        const ImportResult r = ImportJsonFile(*store, dir.File(name));
        EXPECT_TRUE(r.FileError) << name;
        EXPECT_EQ(store->RecordCount, 0) << name;
        EXPECT_EQ(Messages(), std::vector<std::string> {"指定されたファイル名は誤りです\n" + dir.File(name)});
    }
}

} // namespace

namespace {

// Nesting has a bound, so that a hostile file cannot exhaust the stack.
TEST_F(JsonImportTest, NestingDeeperThanTheBoundIsMalformedAtTheBracketBeyondIt)
{
    ImportResult r;
    // The bound is 256 levels, so the 257th bracket is the fault and the column says so, whatever
    // number of brackets follows.
    auto store = Import(std::string(100000, '['), &r);
    EXPECT_TRUE(r.FileError);
    EXPECT_EQ(store->RecordCount, 0);
    EXPECT_EQ(Messages(),
              std::vector<std::string> {"JSON の形式が正しくありません（1 行 257 文字目）\n" + dir.File("in.json")});

    Platform::StartRecording();
    Json::Value v;
    Json::Fault fault;
    // Exactly 256 levels still parse, which fixes the bound from the other side.
    EXPECT_TRUE(Json::Parse(std::string(256, '[') + std::string(256, ']'), v, fault));
}

TEST(JsonReader, ReadsNumbersLiteralsEscapesAndPositions)
{
    Json::Value v;
    Json::Fault fault;
    // The input opens with a UTF-8 byte order mark and a space, both of which the reader has to
    // pass over before the array.
    ASSERT_TRUE(Json::Parse(
        "\xEF\xBB\xBF [-1.5e+3, 0, true, null,\n  {\"k\": \"\\u3042\\ud83d\\ude00\\/\\t\", \"k\": 2}]", v, fault));
    ASSERT_EQ(v.Kind, Json::Type::Array);
    ASSERT_EQ(v.Items.size(), 5u);
    EXPECT_EQ(v.Items[0].Kind, Json::Type::Number);
    // A number keeps the characters it was written with and is not converted, so its sign,
    // fraction and exponent can be compared as text.
    EXPECT_EQ(v.Items[0].Text, "-1.5e+3");
    EXPECT_EQ(v.Items[1].Text, "0");
    EXPECT_TRUE(v.Items[2].Bool);
    EXPECT_EQ(v.Items[3].Kind, Json::Type::Null);
    const Json::Value& o = v.Items[4];
    EXPECT_EQ(o.Line, 2);
    EXPECT_EQ(o.Column, 3);
    // Both members of the repeated key are kept in order; it is Find that settles on the last one.
    ASSERT_EQ(o.Members.size(), 2u);
    EXPECT_EQ(o.Members[0].second.Text, "あ😀/\t");
    ASSERT_NE(o.Find("k"), nullptr);
    EXPECT_EQ(o.Find("k")->Text, "2") << "the last of a repeated key";
    for (const char* bad : {"01", "1.", "-", "1e", "\"\\u12\"", "[1 2]", "{\"a\" 1}", "{1: 2}"}) {
        EXPECT_FALSE(Json::Parse(bad, v, fault)) << bad;
    }
}

} // namespace

namespace {

// Records what the reader tells: each piece of text apart.
class PieceRecorder : public Json::Handler
{
public:
    // The type is recorded as its number, so the expected events depend on the order of the
    // enumerators in Json::Type: here 2 is a number, 3 a string, 4 an array and 5 an object.
    void Begin(Json::Type type, bool, long long line, long long column) override
    {
        Events.push_back("begin " + std::to_string(static_cast<int>(type)) + " " + std::to_string(line) + ":"
                         + std::to_string(column));
    }
    void Key() override { Events.push_back("key"); }
    // How often this is called depends on where the reader cuts a string, so the pieces are kept
    // apart from Events, which stays the same however the text is cut.
    void Text(const char* bytes, std::size_t size) override { Pieces.emplace_back(bytes, size); }
    void End() override { Events.push_back("end"); }

    std::vector<std::string> Events;
    std::vector<std::string> Pieces;
};

// A string far longer than the read buffer comes in small pieces of whole
// characters that make the string; a fault stops the reading where it is.
TEST(JsonReader, HandsALongStringOnInPiecesOfWholeCharacters)
{
    std::string text;
    // Characters of one, three and four bytes are mixed so that the cuts between pieces fall at
    // different places within them.
    for (int i = 0; i < 40000; ++i) {
        text += i % 7 ? "あ" : "a😀";
    }
    // The offset has to lie between two characters or the input would not be UTF-8. Seven rounds
    // of the loop make 5 + 6 * 3 = 23 bytes, and 1000 = 43 * 23 + 5 + 2 * 3, so it does.
    text.insert(1000, std::string(100000, 'x'));
    std::stringbuf in("[\"" + text + "\"]", std::ios::in);
    PieceRecorder r;
    Json::Fault fault;
    ASSERT_TRUE(Json::Read(in, r, fault));
    EXPECT_EQ(r.Events, (std::vector<std::string> {"begin 4 1:1", "begin 3 1:2", "end"}));
    ASSERT_GT(r.Pieces.size(), 2u);
    std::string whole;
    for (const std::string& p : r.Pieces) {
        EXPECT_LE(p.size(), 8192u);
        // None starts inside a character, so none ends inside one either.
        EXPECT_NE(static_cast<unsigned char>(p[0]) & 0xC0, 0x80u);
        whole += p;
    }
    EXPECT_EQ(whole, text);

    std::stringbuf bad("[{\"k\": 1}, {\"k\" 2}]", std::ios::in);
    PieceRecorder cut;
    EXPECT_FALSE(Json::Read(bad, cut, fault));
    EXPECT_EQ(fault.Line, 1);
    // The second object opens at column 12, its key takes 13 to 15, and the 2 stands at 17 where a
    // colon is needed. What was reported before the fault is not taken back, so a handler has to
    // cope with a value that never ends.
    EXPECT_EQ(fault.Column, 17);
    EXPECT_EQ(
        cut.Events,
        (std::vector<std::string> {"begin 4 1:1", "begin 5 1:2", "key", "begin 2 1:8", "end", "begin 5 1:12", "key"}));
    EXPECT_EQ(cut.Pieces, (std::vector<std::string> {"k", "1", "k"}));
}

} // namespace

namespace {

// Input made as it is read, never held: head, then count copies of fill, then tail.
class MadeInput : public std::streambuf
{
public:
    MadeInput(std::string head, char fill, unsigned long long count, std::string tail)
        : head_(std::move(head))
        , fill_(fill)
        , count_(count)
        , tail_(std::move(tail))
    {
    }

protected:
    // Only bulk reads are served. Reads of single characters would go to the underflow of
    // std::streambuf, which reports the end at once, so this works only for a reader that uses
    // sgetn.
    std::streamsize xsgetn(char* s, std::streamsize n) override
    {
        std::streamsize done = 0;
        while (done < n) {
            if (at_ < head_.size()) {
                s[done++] = head_[at_++];
            } else if (at_ - head_.size() < count_) {
                const unsigned long long left = count_ - (at_ - head_.size());
                // The rest of the fill and the rest of the buffer differ in type, hence the
                // explicit template argument. The loop condition keeps n - done above zero, so its
                // conversion to unsigned cannot wrap.
                const std::streamsize k = static_cast<std::streamsize>(std::min<unsigned long long>(left, n - done));
                std::memset(s + done, fill_, static_cast<std::size_t>(k));
                done += k;
                at_ += static_cast<unsigned long long>(k);
            } else if (at_ - head_.size() - count_ < tail_.size()) {
                s[done++] = tail_[at_ - head_.size() - count_];
                ++at_;
            } else {
                // Once the tail is used up, fewer than n bytes are returned, down to 0, which
                // tells the caller that the input has ended.
                break;
            }
        }
        return done;
    }

private:
    std::string head_;
    char fill_;
    unsigned long long count_;
    std::string tail_;
    // Position in the whole made input, kept between calls; comparing it with the sizes of head,
    // fill and tail tells which part comes next. It is 64 bits wide as the fill alone passes 2^31.
    unsigned long long at_ = 0;
};

// Drops all it is told, so a string of over two billion characters takes no memory on this side.
class NoHandler : public Json::Handler
{
public:
    void Begin(Json::Type, bool, long long, long long) override { }
    void Key() override { }
    void Text(const char*, std::size_t) override { }
    void End() override { }
};

// A stream has no end to its size: lines and columns past 2^31 are counted in full.
TEST(JsonReader, PositionsPastTwoGigabytesAreCountedInFull)
{
    const unsigned long long many = (1ull << 31) + 10;
    const struct
    {
        char Fill;
        const char* Head;
        long long Line;
        long long Column;
    } cases[] = {
        {'\n', "[", static_cast<long long>(many) + 1, 1},
        {'a', "[\"", 1, static_cast<long long>(many) + 3},
    };
    for (const auto& c : cases) {
        MadeInput in(c.Head, c.Fill, many, "\x01");
        NoHandler h;
        Json::Fault fault;
        EXPECT_FALSE(Json::Read(in, h, fault));
        EXPECT_EQ(fault.Line, c.Line);
        EXPECT_EQ(fault.Column, c.Column);
    }
}

} // namespace
