#pragma once
// Shift-JIS (code page 932) text helpers. Byte lengths count bytes; positions
// count characters (a double-byte character is one) and never split one.

#include <cstddef>
#include <string>
#include <vector>

namespace Sjis {

// 0x81..0x9F and 0xE0..0xFC start a double-byte character.
bool IsLeadByte(unsigned char c);
// 0x40..0x7E and 0x80..0xFC may stand second in a double-byte character.
bool IsTrailByte(unsigned char c);

// IsLeadByte and IsTrailByte as tables, for loops that look at every byte.
struct LeadByteTable
{
    bool Lead[256];
    bool Trail[256];
};
constexpr LeadByteTable MakeLeadByteTable()
{
    LeadByteTable t {};
    for (int c = 0; c < 256; ++c) {
        t.Lead[c] = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        t.Trail[c] = (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
    }
    return t;
}
inline constexpr LeadByteTable LeadBytes = MakeLeadByteTable();
inline bool IsLead(char c)
{
    return LeadBytes.Lead[static_cast<unsigned char>(c)];
}

// The one rule of every count and step: a lead byte with a trail byte after it
// is a character of two bytes; any other byte is a character of its own, a lead
// byte before a control, a quote, 0x20..0x3F, 0x7F, 0xFD..0xFF or the end too.
// Byte length (1 or 2) of the character starting at s[i] of n bytes.
inline std::size_t CharLenAt(const char* s, std::size_t i, std::size_t n)
{
    return i + 1 < n && LeadBytes.Lead[static_cast<unsigned char>(s[i])]
            && LeadBytes.Trail[static_cast<unsigned char>(s[i + 1])]
        ? 2
        : 1;
}
// CharLenAt within s (1 at the end of s).
std::size_t CharLen(const std::string& s, std::size_t i);

// Number of characters.
std::size_t CharCount(const std::string& s);

// Byte offset of character position pos (1-based, as in VB); s.size() when past the end.
std::size_t ByteOffset(const std::string& s, std::size_t pos);

// VB Mid$: len characters from character position start (1-based).
std::string Mid(const std::string& s, std::size_t start, std::size_t len = std::string::npos);
std::string Left(const std::string& s, std::size_t chars);

// VB InStr: character position (1-based) of find in s at or after start, 0 when absent.
// Matches only at character boundaries.
std::size_t InStr(std::size_t start, const std::string& s, const std::string& find);

// Replaces every occurrence of from by to, matching at character boundaries only.
std::string Replace(const std::string& s, const std::string& from, const std::string& to);

// At most maxBytes bytes, dropping a double-byte character that would be cut in half.
std::string CutBytes(const std::string& s, std::size_t maxBytes);

// True when the last byte of s is a lead byte whose trail byte is missing.
bool EndsWithLoneLead(const std::string& s);

// Lower-cases A-Z only; double-byte characters are left alone.
std::string LCaseAscii(const std::string& s);

// Finds a search string in texts with A-Z folded on both sides: In(start, text)
// answers exactly InStr(start, LCaseAscii(text), LCaseAscii(find)), but folds
// each text once through a byte table and checks character boundaries only
// where the bytes match.
class FoldedSearch
{
public:
    FoldedSearch() = default;
    explicit FoldedSearch(const std::string& find);

    // Character position (1-based) of the first occurrence at or after start, 0 when absent.
    std::size_t In(std::size_t start, const std::string& text);

private:
    std::string find_; // folded as LCaseAscii folds it
    std::string bytes_; // every byte folded, trail bytes too
    std::vector<std::size_t> trailLetters_; // offsets of trail bytes that are letters
    bool hasLetters_ = false;
    bool endsWithLoneLead_ = false;
    std::string folded_; // the text being searched, folded; kept to reuse its memory
};

// VB Str$: non-negative numbers get one leading blank (" 12"), negatives a minus ("-3").
std::string NumText(long n);

// Display conversion (CP932 -> UTF-8). Bytes that do not decode become U+FFFD.
std::string ToUtf8(const std::string& sjis);

// CP932 <- UTF-8. Returns false and leaves out untouched when a character has
// no CP932 form; badChars then lists those characters (UTF-8, each once).
bool FromUtf8(const std::string& utf8, std::string& out, std::string* badChars = nullptr);

// A Shift-JIS literal written in UTF-8 in the source, e.g. SJ("分類コード").
// Converted once and cached; the literal must be representable.
const std::string& SJ(const char* utf8Literal);

} // namespace Sjis
