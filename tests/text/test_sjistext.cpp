#include "text/sjistext.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <vector>

using namespace Sjis;

namespace {

const std::string FFFD = "\xEF\xBF\xBD";

// Shift-JIS bytes used below, spelled out so that the tests do not depend on the converter.
const std::string A_KANA = "\x83\x41"; // ア: its trail byte is 'A'
const std::string I_KANA = "\x83\x42"; // イ: its trail byte is 'B'
const std::string HIRA_A = "\x82\xA0"; // あ
const std::string EQUALS = "\x81\x81"; // ＝: lead and trail both in 0x81-0x9F
const std::string KANJI_E0 = "\xE0\x9F"; // trail byte in 0x81-0x9F, lead from the upper range
const std::string KANJI_FC = "\xFC\x4B"; // last IBM extension character
const std::string KATA_HALF = "\xB1"; // ｱ, single byte
const std::string FW_A = "\x82\x60"; // Ａ (full-width)

// One look for find in text from a character position, and its answer.
struct SearchCase
{
    std::size_t start;
    std::string text;
    std::string find;
    std::size_t expected;
};

std::string Hex(const std::string& s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

} // namespace

TEST(SjisText, LeadByteRanges)
{
    struct Case
    {
        int byte;
        bool lead;
    };
    const Case cases[]
        = {{0x00, false}, {0x40, false}, {0x7F, false}, {0x80, false}, {0x81, true}, {0x9F, true},  {0xA0, false},
           {0xA1, false}, {0xDF, false}, {0xE0, true},  {0xEF, true},  {0xFC, true}, {0xFD, false}, {0xFF, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(c.byte)), c.lead) << std::hex << c.byte;
}

TEST(SjisText, CharactersAreCountedWithTheirTrailBytes)
{
    struct Case
    {
        std::string text;
        std::size_t chars;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {HIRA_A + "A" + KATA_HALF, 3},
        {EQUALS + EQUALS, 2}, // a trail byte in the lead range is not a new lead
        {KANJI_E0 + KANJI_FC, 2},
        {A_KANA + "A", 2},
        {"A\x82", 2}, // lone lead byte at the end counts as one
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharCount(c.text), c.chars) << Hex(c.text);

    const std::string s = "a" + EQUALS + "b";
    EXPECT_EQ(CharLen(s, 0), 1u);
    EXPECT_EQ(CharLen(s, 1), 2u);
    EXPECT_EQ(CharLen(s, 3), 1u);
    EXPECT_EQ(CharLen("\x82", 0), 1u);
}

// A lead byte before a byte that cannot be a trail byte is a character of its
// own, in every count, cut and search; the byte after it is one too.
TEST(SjisText, LeadByteBeforeANonTrailByteStandsAlone)
{
    const unsigned char notTrail[] = {0x00, 0x0A, 0x1F, 0x20, '"', ',', '/', '0', 0x3F, 0x7F, 0xFD, 0xFF};
    for (const unsigned char lead : {0x81, 0x9F, 0xE0, 0xFC}) {
        for (const unsigned char b : notTrail) {
            const std::string l(1, static_cast<char>(lead));
            const std::string n(1, static_cast<char>(b));
            const std::string s = "a" + l + n + "x";
            SCOPED_TRACE(Hex(s));
            EXPECT_EQ(CharLen(s, 1), 1u);
            EXPECT_EQ(CharCount(s), 4u);
            EXPECT_EQ(ByteOffset(s, 3), 2u);
            EXPECT_EQ(Mid(s, 3, 1), n);
            EXPECT_EQ(Left(s, 2), "a" + l);
            EXPECT_EQ(CutBytes(s, 2), "a" + l);
            EXPECT_EQ(InStr(1, s, n), 3u);
            EXPECT_EQ(InStr(1, s, l), 2u);
            EXPECT_EQ(InStr(1, s, l + n), 2u);
            EXPECT_EQ(Replace(s, n, "#"), "a" + l + "#x");
            EXPECT_EQ(FoldedSearch(n).In(1, s), 3u);
            EXPECT_EQ(FoldedSearch(l).In(1, s), 2u);
            EXPECT_EQ(FoldedSearch("X").In(1, s), 4u);
            EXPECT_TRUE(EndsWithLoneLead("a" + l));
            EXPECT_FALSE(EndsWithLoneLead(s.substr(0, 3)));
            if (b < 0x80) {
                EXPECT_EQ(ToUtf8(s), "a" + FFFD + n + "x");
            }
        }
    }
    // The edges of the trail ranges still make one character with the lead byte.
    for (const unsigned char b : {0x40, 0x7E, 0x80, 0xFC}) {
        const std::string s = "a\x88" + std::string(1, static_cast<char>(b)) + "x";
        SCOPED_TRACE(Hex(s));
        EXPECT_EQ(CharLen(s, 1), 2u);
        EXPECT_EQ(CharCount(s), 3u);
        EXPECT_EQ(InStr(1, s, std::string(1, static_cast<char>(b))), 0u);
    }
}

TEST(SjisText, ByteOffsetMidAndLeftCountCharacters)
{
    const std::string s = "a" + HIRA_A + EQUALS + "b" + KANJI_E0; // 5 characters, 8 bytes
    EXPECT_EQ(ByteOffset(s, 1), 0u);
    EXPECT_EQ(ByteOffset(s, 2), 1u);
    EXPECT_EQ(ByteOffset(s, 3), 3u);
    EXPECT_EQ(ByteOffset(s, 4), 5u);
    EXPECT_EQ(ByteOffset(s, 5), 6u);
    EXPECT_EQ(ByteOffset(s, 6), s.size());
    EXPECT_EQ(ByteOffset(s, 100), s.size());

    struct Case
    {
        std::size_t start;
        std::size_t len;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1, 1, "a"},
        {2, 1, HIRA_A},
        {2, 2, HIRA_A + EQUALS},
        {3, std::string::npos, EQUALS + "b" + KANJI_E0},
        {5, 10, KANJI_E0},
        {6, 1, ""},
        {2, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mid(s, c.start, c.len), c.expected) << c.start << "," << c.len;
    EXPECT_EQ(Mid(s, 4), "b" + KANJI_E0);
    EXPECT_EQ(Left(s, 2), "a" + HIRA_A);
    EXPECT_EQ(Left(s, 0), "");
    EXPECT_EQ(Left(s, 99), s);
}

TEST(SjisText, InStrMatchesOnlyAtCharacterBoundaries)
{
    const std::vector<SearchCase> cases = {
        {1, "abcabc", "c", 3},
        {4, "abcabc", "c", 6},
        {7, "abcabc", "c", 0},
        {1, "abc", "x", 0},
        {1, "", "a", 0},
        {2, "abc", "", 2},
        {1, A_KANA, "A", 0}, // 'A' is the trail byte of ア
        {1, A_KANA + "A", "A", 2}, // the real 'A' after it
        {1, A_KANA + I_KANA, "\x41\x83", 0}, // trail of one and lead of the next
        {1, EQUALS + EQUALS, "\x81\x81", 1}, // ＝＝
        {2, EQUALS + EQUALS, "\x81\x81", 2},
        {1, "x" + EQUALS + EQUALS, "\x81\x81", 2},
        {1, HIRA_A + "\x82", "\x82", 2}, // a lone lead byte at the end is a character
        {1, HIRA_A + A_KANA + HIRA_A, A_KANA + HIRA_A, 2},
        {2, HIRA_A + A_KANA + HIRA_A, HIRA_A, 3},
    };
    for (const SearchCase& c : cases)
        EXPECT_EQ(InStr(c.start, c.text, c.find), c.expected) << Hex(c.text) << "/ " << Hex(c.find);
}

namespace {

// The folded search answers what InStr answers on both sides folded.
std::size_t FoldedInStr(std::size_t start, const std::string& text, const std::string& find)
{
    return InStr(start, LCaseAscii(text), LCaseAscii(find));
}

} // namespace

TEST(SjisText, FoldedSearchFindsWhatInStrFindsInFoldedTexts)
{
    const std::vector<SearchCase> cases = {
        {1, "xABxab", "ab", 2},
        {3, "xABxab", "AB", 5},
        {2, "aaa", "aa", 2},
        {0, "abc", "C", 3},
        {4, "abc", "c", 0},
        {2, "abc", "", 2},
        {1, "", "a", 0},
        {1, A_KANA, "a", 0}, // 'A' is the trail byte of ア and is never folded
        {1, A_KANA, "A", 0},
        {1, A_KANA + "A", "a", 2},
        {1, A_KANA + "A", A_KANA, 1},
        {1, A_KANA,
         "\x83"
         "a",
         0}, // a folded trail byte is no match
        {1,
         "\x83"
         "a",
         "\x83"
         "A",
         0},
        {1, A_KANA + I_KANA, "A\x83", 0}, // trail of one and lead of the next
        {1, "x" + EQUALS + EQUALS, "\x81\x81", 2},
        {1, HIRA_A + "\x82", "\x82", 2}, // a lone lead byte at the end is a character
        {1, "\x82" + HIRA_A, "\x82", 0},
        {1, HIRA_A + "Z\x82", "z\x82", 2},
        {1, FW_A + "A", "a", 2}, // full-width Ａ is not a letter here
    };
    for (const SearchCase& c : cases) {
        FoldedSearch search(c.find);
        EXPECT_EQ(search.In(c.start, c.text), c.expected) << Hex(c.text) << "/ " << Hex(c.find);
        EXPECT_EQ(FoldedInStr(c.start, c.text, c.find), c.expected) << Hex(c.text) << "/ " << Hex(c.find);
    }
}

TEST(SjisText, FoldedSearchAgreesWithInStrOnRandomShiftJis)
{
    // Few byte values, so that matches, letters as trail bytes and lead runs are common.
    // The bytes next to the letters and the letters with the high bit set are folded by no one.
    // Bytes that cannot be trail bytes end a lead byte's character before it.
    const unsigned char bytes[] = {'a',  'A',  'b',  'B',  'z',  'Z',  '@',  '[',  '`',  '{', 0xC1, 0xDA, 0xE1,
                                   0xFA, 0x81, 0x82, 0x83, 0x9F, 0xE0, 0xFC, 0xA0, 0xB1, '"', ' ',  0x7F, 0xFD};
    std::mt19937 rng(20261220);
    std::uniform_int_distribution<int> pick(0, sizeof bytes - 1);
    const auto random = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += static_cast<char>(bytes[pick(rng)]);
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = random(rng() % 24);
        std::string find = random(rng() % 4);
        if (!text.empty() && rng() % 2) {
            // Often a piece of the text itself, its letters' case changed at random.
            const std::size_t at = rng() % text.size();
            find = text.substr(at, 1 + rng() % 3);
            for (char& ch : find)
                if (rng() % 2 && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')))
                    ch = static_cast<char>(ch ^ 0x20);
        }
        FoldedSearch search(find);
        for (std::size_t start = 0; start <= text.size() + 1; ++start)
            ASSERT_EQ(search.In(start, text), FoldedInStr(start, text, find))
                << start << ": " << Hex(text) << "/ " << Hex(find);
    }
}

TEST(SjisText, ReplaceNeverSplitsADoubleByteCharacter)
{
    struct Case
    {
        std::string text;
        std::string from;
        std::string to;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a\"b\"", "\"", "'", "a'b'"},
        {A_KANA + "A", "A", "B", A_KANA + "B"}, // trail byte 'A' stays
        {A_KANA + I_KANA, "\x41\x83", "", A_KANA + I_KANA}, // no match across characters
        {EQUALS + EQUALS + EQUALS, EQUALS, "=", "==="},
        {"\x1F"
         "ab\x1F",
         "\x1F", "\r\n", "\r\nab\r\n"},
        {"aaaa", "aa", "a", "aa"},
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {HIRA_A + "\x82", "\x82", "?", HIRA_A + "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Replace(c.text, c.from, c.to), c.expected) << Hex(c.text);
}

TEST(SjisText, CutBytesDropsAHalfCharacter)
{
    std::string fullWidth;
    for (int i = 0; i < 14; ++i)
        fullWidth += HIRA_A; // 28 bytes
    EXPECT_EQ(CutBytes(fullWidth, 28), fullWidth);
    EXPECT_EQ(CutBytes(fullWidth, 27).size(), 26u);
    EXPECT_EQ(CutBytes(fullWidth, 100), fullWidth);

    const std::string odd = "A" + fullWidth; // 29 bytes; characters end at odd offsets
    EXPECT_EQ(CutBytes(odd, 28).size(), 27u);
    EXPECT_EQ(CutBytes(odd, 27).size(), 27u);
    EXPECT_EQ(CutBytes(odd, 1), "A");
    EXPECT_EQ(CutBytes(odd, 2), "A");
    EXPECT_EQ(CutBytes(odd, 0), "");
    EXPECT_EQ(CutBytes("abc", 2), "ab");
    EXPECT_EQ(CutBytes(EQUALS + EQUALS, 3), EQUALS);
}

TEST(SjisText, EndsWithLoneLead)
{
    EXPECT_FALSE(EndsWithLoneLead(""));
    EXPECT_FALSE(EndsWithLoneLead("abc"));
    EXPECT_TRUE(EndsWithLoneLead("a\x82"));
    EXPECT_TRUE(EndsWithLoneLead("\x82"));
    EXPECT_FALSE(EndsWithLoneLead(EQUALS)); // the last 0x81 is a trail byte
    EXPECT_TRUE(EndsWithLoneLead(EQUALS + "\x81"));
    EXPECT_FALSE(EndsWithLoneLead(HIRA_A + KATA_HALF));
}

TEST(SjisText, LCaseAsciiLeavesDoubleByteCharactersAlone)
{
    EXPECT_EQ(LCaseAscii("ABC xyz 09@[`{"), "abc xyz 09@[`{");
    EXPECT_EQ(LCaseAscii(FW_A + "A"), FW_A + "a"); // full-width Ａ stays
    EXPECT_EQ(LCaseAscii(A_KANA + I_KANA + "Z"), A_KANA + I_KANA + "z"); // trail bytes 'A', 'B' stay
    EXPECT_EQ(LCaseAscii(KATA_HALF), KATA_HALF);
    EXPECT_EQ(LCaseAscii("A\x82"), "a\x82");
}

TEST(SjisText, NumTextIsVbStr)
{
    EXPECT_EQ(NumText(12), " 12");
    EXPECT_EQ(NumText(-3), "-3");
    EXPECT_EQ(NumText(0), " 0");
    EXPECT_EQ(NumText(9600), " 9600");
    EXPECT_EQ(NumText(LONG_MIN), std::to_string(LONG_MIN));
}

TEST(SjisText, ToUtf8DecodesCp932)
{
    EXPECT_EQ(ToUtf8(""), "");
    EXPECT_EQ(ToUtf8("abc\r\n\x1F"), "abc\r\n\x1F");
    EXPECT_EQ(ToUtf8(HIRA_A + A_KANA + KATA_HALF + FW_A), "あアｱＡ");
    EXPECT_EQ(ToUtf8("\x95\xAA\x97\xDE\x83\x52\x81\x5B\x83\x68"), "分類コード");
    EXPECT_EQ(ToUtf8("\x87\x40\xFA\x40\xED\x40"), "①ⅰ纊"); // NEC, IBM, NEC-selected IBM extensions
    EXPECT_EQ(ToUtf8("\x81\x60\x81\x5C\x5C\x7E"), "～―\\~");
}

TEST(SjisText, ToUtf8ReplacesUndecodableBytesAndContinues)
{
    struct Case
    {
        std::string sjis;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"A\x82", "A" + FFFD}, // lone lead byte at the end
        {"\x82", FFFD},
        {"\x82\x0D\nB", FFFD + "\r\nB"}, // invalid trail byte: kept as its own character
        {"\x82\x22x", FFFD + "\"x"},
        {"\x85\x40"
         "b",
         FFFD + "b"}, // unassigned pair: one character
        {"\x82\xFD"
         "c",
         FFFD + FFFD + "c"}, // 0xFD is no trail byte and no character
        {"\x80"
         "a\xA0"
         "b\xFD\xFE\xFF",
         FFFD + "a" + FFFD + "b" + FFFD + FFFD + FFFD},
        {HIRA_A + "\x85\x40" + HIRA_A, "あ" + FFFD + "あ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(c.sjis), c.utf8) << Hex(c.sjis);
}

// Over the whole code space: every byte sequence that decodes must encode back to itself,
// or, for the characters CP932 holds twice, to the one canonical code of that character.
TEST(SjisText, WholeCp932TableRoundTrips)
{
    std::vector<std::string> decodable;
    for (int b = 0; b < 256; ++b) {
        if (!IsLeadByte(static_cast<unsigned char>(b)))
            decodable.push_back(std::string(1, static_cast<char>(b)));
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLeadByte(static_cast<unsigned char>(lead)))
            continue;
        for (int trail = 0; trail < 256; ++trail)
            decodable.push_back(std::string {static_cast<char>(lead), static_cast<char>(trail)});
    }

    std::size_t doubleByte = 0;
    std::set<std::string> duplicates;
    for (const std::string& s : decodable) {
        const std::string u = ToUtf8(s);
        if (u.find(FFFD) != std::string::npos)
            continue;
        ASSERT_EQ(CharCount(s), 1u) << Hex(s);
        if (s.size() == 2) {
            ++doubleByte;
            const unsigned char trail = static_cast<unsigned char>(s[1]);
            EXPECT_TRUE((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) << Hex(s);
        }
        std::string back;
        std::string bad;
        ASSERT_TRUE(FromUtf8(u, back, &bad)) << Hex(s) << " " << bad;
        // Display of stored bytes and conversion back of that text are stable and exact.
        EXPECT_EQ(ToUtf8(back), u) << Hex(s);
        std::string again;
        ASSERT_TRUE(FromUtf8(ToUtf8(back), again));
        EXPECT_EQ(again, back) << Hex(s);
        if (back != s)
            duplicates.insert(s);
    }

    // JIS X 0208, NEC row 13, NEC-selected and IBM extensions and the user-defined area.
    EXPECT_EQ(doubleByte, 9604u);

    // The duplicates are exactly the NEC/IBM overlaps; their canonical codes are those
    // Windows writes: JIS X 0208 over NEC row 13, IBM (FA-FC) over NEC-selected IBM (ED-EE),
    // and NEC row 13 over the IBM Roman numerals.
    for (const std::string& s : duplicates) {
        const unsigned lead = static_cast<unsigned char>(s[0]);
        const unsigned code = lead << 8 | static_cast<unsigned char>(s[1]);
        EXPECT_TRUE((code >= 0x8790 && code <= 0x879C) || lead == 0xED || lead == 0xEE
                    || (code >= 0xFA4A && code <= 0xFA5B))
            << Hex(s);
    }
    EXPECT_EQ(duplicates.size(), 398u);
    const struct
    {
        const char* stored;
        const char* canonical;
    } canonical[] = {
        {"\x87\x90", "\x81\xE0"}, // ≒
        {"\xED\x40", "\xFA\x5C"}, // 纊
        {"\xEE\xEF", "\xFA\x40"}, // ⅰ
        {"\xEE\xF9", "\x81\xCA"}, // ￢
        {"\xFA\x4A", "\x87\x54"}, // Ⅰ
        {"\xFA\x54", "\x81\xCA"}, // ￢
        {"\xFA\x5B", "\x81\xE6"}, // ∵
    };
    for (const auto& c : canonical) {
        std::string back;
        ASSERT_TRUE(FromUtf8(ToUtf8(c.stored), back));
        EXPECT_EQ(back, c.canonical) << Hex(c.stored);
    }

    // The user-defined area maps to the private use area.
    EXPECT_EQ(ToUtf8("\xF0\x40"), "\xEE\x80\x80"); // U+E000
    EXPECT_EQ(ToUtf8("\xF9\xFC"), "\xEE\x9D\x97"); // U+E757
}

TEST(SjisText, FromUtf8Converts)
{
    std::string out = "old";
    std::string bad = "old";
    ASSERT_TRUE(FromUtf8("", out, &bad));
    EXPECT_EQ(out, "");
    EXPECT_EQ(bad, "");
    ASSERT_TRUE(FromUtf8("あアｱＡ\r\n", out));
    EXPECT_EQ(out, HIRA_A + A_KANA + KATA_HALF + FW_A + "\r\n");
    ASSERT_TRUE(FromUtf8("①ⅰ纊", out));
    EXPECT_EQ(out, "\x87\x40\xFA\x40\xFA\x5C");

    // JIS variants of a few symbols are taken as their CP932 code (shown back in CP932's form).
    const struct
    {
        const char* utf8;
        const char* sjis;
    } variants[] = {{"〜", "\x81\x60"}, {"−", "\x81\x7C"}, {"‖", "\x81\x61"}, {"—", "\x81\x5C"}, {"¥", "\x5C"}};
    for (const auto& v : variants) {
        ASSERT_TRUE(FromUtf8(v.utf8, out)) << v.utf8;
        EXPECT_EQ(out, v.sjis) << v.utf8;
    }
}

TEST(SjisText, FromUtf8RefusesCharactersWithoutCp932Form)
{
    struct Case
    {
        std::string utf8;
        std::string bad;
    };
    const std::vector<Case> cases = {
        {"a€b", "€"},
        {"😀x😀€😀", "😀€"}, // each listed once, in order of appearance
        {"あ한い", "한"},
        {"é", "é"},
        {FFFD, FFFD},
        {"\xC3", FFFD}, // truncated sequence
        {"a\xC0\xAF", FFFD}, // overlong form
        {"\xED\xA0\x80", FFFD}, // surrogate
        {"\xF4\x90\x80\x80", FFFD}, // beyond U+10FFFF
        {"\xFF", FFFD},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        std::string bad;
        EXPECT_FALSE(FromUtf8(c.utf8, out, &bad)) << Hex(c.utf8);
        EXPECT_EQ(out, "untouched") << Hex(c.utf8);
        EXPECT_EQ(bad, c.bad) << Hex(c.utf8);
    }
    std::string out = "untouched";
    EXPECT_FALSE(FromUtf8("€", out)); // no list wanted
    EXPECT_EQ(out, "untouched");
}

TEST(SjisText, SjLiteralsAreConvertedOnce)
{
    const std::string& a = SJ("分類コード");
    EXPECT_EQ(a, "\x95\xAA\x97\xDE\x83\x52\x81\x5B\x83\x68");
    EXPECT_EQ(&SJ("分類コード"), &a);
    const std::string copy = "分類コード"; // another pointer, same text
    EXPECT_EQ(&SJ(copy.c_str()), &a);
    EXPECT_EQ(SJ("　"), "\x81\x40");
    EXPECT_EQ(SJ(""), "");
}

TEST(SjisTextDeathTest, SjAbortsOnAnUnrepresentableLiteral)
{
    EXPECT_DEATH(SJ("memo 😀"), "Shift-JIS");
}
