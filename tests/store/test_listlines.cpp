/*
 * Fixes how stored memo text and categories become list lines, and how typed text becomes stored
 * text and back. Text is held in Shift-JIS with the single byte 0x1F as line break, so limits
 * count bytes while cuts must fall between characters. The fixture writes one record into slot 0
 * of a fresh store and asks for its line; the StoredText tests need no store.
 */
#include "store/listlines.h"

#include "store/memostore.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using TestSupport::S;

namespace {

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

class ListLinesTest : public ::testing::Test
{
protected:
    void SetUp() override { store = std::make_unique<MemoStore>(); }

    // Overwrites slot 0 on each call, so one test can run many cases; the slot is made live and
    // counted first.
    std::string LineOf(const std::string& text)
    {
        store->Record[0].Tag = "D";
        store->Record[0].Text = text;
        store->RecordCount = 1;
        return MemoListLine(*store, 0);
    }

    // Leaves Tag and RecordCount alone: the line depends on the name and code in the slot, not on
    // a live memo.
    std::string CategoryLineOf(const std::string& name, const std::string& code)
    {
        store->Record[0].CategoryName = name;
        store->Record[0].CategoryCode = code;
        return CategoryListLine(*store, 0);
    }

    std::unique_ptr<MemoStore> store;
};

} // namespace

// The line keeps as many whole characters as fit in 28 bytes. In the mixed case 1 + 13 * 2 = 27
// bytes fit; the 14th kanji would need bytes 28 and 29, so the line ends one byte short and is not
// padded.
TEST_F(ListLinesTest, MemoLineIsCutTo28BytesWithoutSplittingACharacter)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string line;
    };
    const std::string kanji = S("漢");
    const Case cases[] = {
        {"30 single bytes", Repeat("a", 30), Repeat("a", 28)},
        {"exactly 28 bytes", Repeat("b", 28), Repeat("b", 28)},
        {"15 double-byte", Repeat(kanji, 15), Repeat(kanji, 14)},
        {"1 single + 14 double", "x" + Repeat(kanji, 14), "x" + Repeat(kanji, 13)},
        // The 28th byte is the trail 0x81 of "＝" (0x81 0x81): a whole character, kept.
        {"trail byte in lead range", Repeat(S("＝"), 14) + "z", Repeat(S("＝"), 14)},
        {"short", S("会議"), S("会議")},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineOf(c.text), c.line) << c.what;
    }
}

TEST_F(ListLinesTest, MemoLineIsTheFirstLineOnly)
{
    const std::string two = S("会議") + "\x1F" + S("三時");
    EXPECT_EQ(LineOf(two), S("会議"));
    EXPECT_EQ(DisplayText(two), S("会議") + "\r\n" + S("三時"));
    EXPECT_EQ(LineOf("\x1F"
                     "second"),
              "");
    // A break past the 28th byte does not matter; one before it does.
    EXPECT_EQ(LineOf(Repeat("c", 30)
                     + "\x1F"
                       "d"),
              Repeat("c", 28));
    EXPECT_EQ(LineOf(Repeat(S("表"), 3) + "\x1F" + Repeat("e", 40)), Repeat(S("表"), 3));
}

TEST_F(ListLinesTest, MemoLineOfSlotOutsideTheStoreIsEmpty)
{
    // MaxMemos is one past the last slot, so the bound must be checked before the record is read.
    EXPECT_EQ(MemoListLine(*store, MaxMemos), "");
}

TEST_F(ListLinesTest, CategoryLinePadsNameTo20Bytes)
{
    // The bracket follows 20 bytes of name column: two kanji take 4 bytes and 16 spaces follow,
    // while ten kanji fill the column with no space.
    EXPECT_EQ(CategoryLineOf(S("仕事"), S("あ")), S("仕事") + std::string(16, ' ') + "[" + S("あ") + "]");
    EXPECT_EQ(CategoryLineOf(Repeat(S("名"), 10), S("０")), Repeat(S("名"), 10) + "[" + S("０") + "]");
    EXPECT_EQ(CategoryLineOf("", S("　")), std::string(20, ' ') + "[" + S("　") + "]");
}

// A name from a file may be longer than the column; the line shows what fits
// of it, never half a character, and the code always.
TEST_F(ListLinesTest, CategoryLineCutsALongerNameAtACharacter)
{
    struct Case
    {
        const char* what;
        std::string name;
        std::string shown;
    };
    const std::string kanji = S("長");
    // Padding comes after the cut: in the mixed case 1 + 9 * 2 = 19 bytes fit, then one space
    // keeps the bracket in its column.
    const Case cases[] = {
        {"12 double-byte", Repeat(kanji, 12), Repeat(kanji, 10)},
        {"38 bytes", Repeat(kanji, 19), Repeat(kanji, 10)},
        {"1 single + 10 double", "x" + Repeat(kanji, 10), "x" + Repeat(kanji, 9) + " "},
        {"25 single bytes", Repeat("n", 25), Repeat("n", 20)},
        // The 20th byte is the trail 0x81 of "＝" (0x81 0x81): a whole character, kept.
        {"trail byte in lead range", Repeat(S("＝"), 11), Repeat(S("＝"), 10)},
        {"21 bytes ending in half-width kana", Repeat("a", 20) + S("ｱ"), Repeat("a", 20)},
    };
    for (const Case& c : cases) {
        const std::string line = CategoryLineOf(c.name, S("な"));
        EXPECT_EQ(line, c.shown + "[" + S("な") + "]") << c.what;
        EXPECT_EQ(store->Record[0].CategoryName, c.name) << c.what << ": the stored name is kept";
    }
}

TEST(StoredTextTest, DisplayTextTurnsBreaksIntoCrLf)
{
    EXPECT_EQ(DisplayText("plain"), "plain");
    EXPECT_EQ(DisplayText(""), "");
    EXPECT_EQ(DisplayText("\x1F"
                          "a"
                          "\x1F\x1F"),
              "\r\na\r\n\r\n");
}

// CR LF counts as one line end, and a CR or LF on its own as one too. LF CR therefore gives two,
// since no LF follows the CR. A stray lead byte must not swallow the CR as its trail byte.
TEST(StoredTextTest, StoreTextTurnsEveryLineEndIntoOneBreak)
{
    struct Case
    {
        const char* what;
        std::string typed;
        std::string stored;
    };
    const Case cases[] = {
        {"no break", S("メモ"), S("メモ")},
        {"CR LF", S("会議") + "\r\n" + S("三時"), S("会議") + "\x1F" + S("三時")},
        {"lone CR keeps the next character", "a\rb",
         "a\x1F"
         "b"},
        {"lone LF", "a\nb",
         "a\x1F"
         "b"},
        {"empty lines", "\r\n\r\n", "\x1F\x1F"},
        {"CR at the end", "a\r", "a\x1F"},
        {"LF CR is two breaks", "a\n\rb",
         "a\x1F\x1F"
         "b"},
        {"double-byte next to a break", S("表") + "\r\n" + S("ソ"), S("表") + "\x1F" + S("ソ")},
        {"broken lead byte before CR LF", std::string("\x82") + "\r\nx",
         std::string("\x82")
             + "\x1F"
               "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoreText(c.typed), c.stored) << c.what;
    }
}

// The round trip is exact because the typed text uses CR LF; a lone CR or LF would also come back
// as CR LF.
TEST(StoredTextTest, TypedTwoLinesComeBackThroughDisplayText)
{
    const std::string typed = S("一行目") + "\r\n" + S("二行目");
    const std::string stored = StoreText(typed);
    EXPECT_EQ(stored, S("一行目") + "\x1F" + S("二行目"));
    EXPECT_EQ(DisplayText(stored), typed);
}
