/*
 * Turns JSON text into a tree of Json::Value by recursive descent, straight from the bytes and
 * without a separate token step. Parse runs one Reader, whose Document reads a single value;
 * ParseValue picks a method by the first byte, and arrays and objects come back to it for their
 * contents. The methods share one position with its line and column, and on success leave it just
 * past what they read. A failure is noted where it is met and the false result passes up
 * unchanged, so the innermost position is the one reported.
 */
#include "import/json.h"

#include <cstdint>

namespace {

// Bounds the recursion, so deep input ends as a fault instead of exhausting the stack. The
// outermost bracket has depth 1, so the 256th nested one still opens and the 257th is refused.
constexpr int MaxDepth = 256;

// Keeps a reference to the text, which must outlive the reader. The position is never reset, so
// one reader serves one Document call.
class Reader
{
public:
    explicit Reader(const std::string& text)
        : s_(text)
    {
        // Skipping the mark leaves line_ and column_ alone: the first character after it is still
        // column 1.
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            pos_ = 3;
        }
    }

    bool Document(Json::Value& out)
    {
        SkipBlanks();
        if (!ParseValue(out, 0)) {
            return false;
        }
        SkipBlanks();
        // Text left after the value is a fault at its first byte: "1 2" fails at column 3.
        return pos_ == s_.size() || Fail();
    }

    Json::Fault Where() const { return fault_; }

private:
    // Must be called before moving past the offending byte, since it records the current position.
    // It returns false so that callers can return its result directly.
    bool Fail()
    {
        fault_ = {line_, column_};
        return false;
    }

    // Peek has no bounds check of its own, so AtEnd has to be ruled out first. The unsigned result
    // keeps bytes from 0x80 up from comparing as negative numbers.
    bool AtEnd() const { return pos_ >= s_.size(); }
    unsigned char Peek() const { return static_cast<unsigned char>(s_[pos_]); }

    // Moves past one byte; the column counts characters, so trail bytes do not count.
    void Advance()
    {
        const unsigned char c = Peek();
        ++pos_;
        // LF alone starts a new line, so CR LF counts once and a lone CR just takes a column.
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column_;
        }
    }

    void SkipBlanks()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            Advance();
        }
    }

    // The fault falls on the first differing byte: "trux" fails at column 4. What follows the word
    // is left to the caller.
    bool Literal(const char* word)
    {
        for (const char* p = word; *p; ++p) {
            if (AtEnd() || Peek() != static_cast<unsigned char>(*p)) {
                return Fail();
            }
            Advance();
        }
        return true;
    }

    bool ParseValue(Json::Value& v, int depth)
    {
        if (AtEnd()) {
            return Fail();
        }
        // Taken before anything is consumed, so a container is placed at its opening bracket and a
        // string at its quote.
        v.Line = line_;
        v.Column = column_;
        switch (Peek()) {
        case '{':
            return ParseObject(v, depth + 1);
        case '[':
            return ParseArray(v, depth + 1);
        case '"':
            v.Kind = Json::Type::String;
            return ParseString(v.Text);
        case 't':
            v.Kind = Json::Type::Bool;
            v.Bool = true;
            return Literal("true");
        case 'f':
            v.Kind = Json::Type::Bool;
            return Literal("false");
        case 'n':
            v.Kind = Json::Type::Null;
            return Literal("null");
        default:
            v.Kind = Json::Type::Number;
            return ParseNumber(v.Text);
        }
    }

    bool ParseArray(Json::Value& v, int depth)
    {
        if (depth > MaxDepth) {
            return Fail();
        }
        v.Kind = Json::Type::Array;
        Advance();
        SkipBlanks();
        if (!AtEnd() && Peek() == ']') {
            Advance();
            return true;
        }
        for (;;) {
            SkipBlanks();
            // The element is filled in place. Nested parsing grows the element's own vectors, not
            // this one, so the reference from back() holds.
            v.Items.emplace_back();
            if (!ParseValue(v.Items.back(), depth)) {
                return false;
            }
            SkipBlanks();
            if (AtEnd()) {
                return Fail();
            }
            if (Peek() == ']') {
                Advance();
                return true;
            }
            if (Peek() != ',') {
                return Fail();
            }
            // After a comma a value must follow: in "[1,]" the "]" reaches ParseNumber and fails
            // there, at column 4.
            Advance();
        }
    }

    bool ParseObject(Json::Value& v, int depth)
    {
        if (depth > MaxDepth) {
            return Fail();
        }
        v.Kind = Json::Type::Object;
        Advance();
        SkipBlanks();
        if (!AtEnd() && Peek() == '}') {
            Advance();
            return true;
        }
        for (;;) {
            SkipBlanks();
            if (AtEnd() || Peek() != '"') {
                return Fail();
            }
            std::string key;
            if (!ParseString(key)) {
                return false;
            }
            SkipBlanks();
            if (AtEnd() || Peek() != ':') {
                return Fail();
            }
            Advance();
            SkipBlanks();
            // Repeated keys are all stored in file order; Find settles which one counts.
            v.Members.emplace_back(std::move(key), Json::Value());
            if (!ParseValue(v.Members.back().second, depth)) {
                return false;
            }
            SkipBlanks();
            if (AtEnd()) {
                return Fail();
            }
            if (Peek() == '}') {
                Advance();
                return true;
            }
            if (Peek() != ',') {
                return Fail();
            }
            Advance();
        }
    }

    // Takes one or more digits. Unlike the other readers it records no fault, so the caller has to
    // call Fail.
    bool Digits()
    {
        if (AtEnd() || Peek() < '0' || Peek() > '9') {
            return false;
        }
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
            Advance();
        }
        return true;
    }

    bool ParseNumber(std::string& out)
    {
        const std::size_t start = pos_;
        if (!AtEnd() && Peek() == '-') {
            Advance();
        }
        // A leading 0 stands alone. In "01" the number ends after the 0, and the 1 is refused by
        // whoever reads next.
        if (!AtEnd() && Peek() == '0') {
            Advance();
        } else if (!Digits()) {
            return Fail();
        }
        if (!AtEnd() && Peek() == '.') {
            Advance();
            if (!Digits()) {
                return Fail();
            }
        }
        if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
            Advance();
            if (!AtEnd() && (Peek() == '+' || Peek() == '-')) {
                Advance();
            }
            if (!Digits()) {
                return Fail();
            }
        }
        // The number stays as written, sign and exponent included; with no conversion here it can
        // neither overflow nor be rounded.
        out = s_.substr(start, pos_ - start);
        return true;
    }

    bool Hex4(uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (AtEnd()) {
                return Fail();
            }
            const unsigned char c = Peek();
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                return Fail();
            }
            out = out * 16 + static_cast<uint32_t>(d);
            Advance();
        }
        return true;
    }

    // Puts the top bits in the lead byte and six bits in each trail byte: 0x3042 becomes E3 81 82.
    static void PutUtf8(uint32_t cp, std::string& out)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // One escape after the backslash. A lone surrogate, which names no
    // character, becomes U+FFFD.
    bool Escape(std::string& out)
    {
        if (AtEnd()) {
            return Fail();
        }
        const unsigned char c = Peek();
        // The two strings run in parallel: the character at an index in the first yields the one
        // at the same index in the second.
        static const std::string from = "\"\\/bfnrt";
        static const std::string to = "\"\\/\b\f\n\r\t";
        const std::size_t k = from.find(static_cast<char>(c));
        if (k != std::string::npos) {
            out += to[k];
            Advance();
            return true;
        }
        if (c != 'u') {
            return Fail();
        }
        Advance();
        uint32_t cp;
        if (!Hex4(cp)) {
            return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(pos_, 2, "\\u") == 0) {
            const std::size_t back = pos_;
            const int line = line_;
            const int column = column_;
            Advance();
            Advance();
            uint32_t low;
            if (!Hex4(low)) {
                return false;
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600.
                PutUtf8(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00), out);
                return true;
            }
            pos_ = back;
            line_ = line;
            column_ = column;
        }
        PutUtf8(cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp, out);
        return true;
    }

    // The length of a well-formed UTF-8 sequence at pos_, 0 when malformed.
    std::size_t Utf8Length() const
    {
        const unsigned char c = Peek();
        std::size_t n;
        uint32_t cp;
        // Starting at C2 leaves out C0 and C1, which could only begin overlong forms; two-byte
        // sequences therefore need no check below.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            cp = c & 0x07;
        } else {
            return 0;
        }
        // Has to come before the loop, which reads the trail bytes without looking at the end.
        if (pos_ + n > s_.size()) {
            return 0;
        }
        for (std::size_t i = 1; i < n; ++i) {
            const unsigned char t = static_cast<unsigned char>(s_[pos_ + i]);
            if ((t & 0xC0) != 0x80) {
                return 0;
            }
            cp = (cp << 6) | (t & 0x3F);
        }
        // Refuses longer spellings of small code points, such as E0 80 80 for 0, as well as
        // encoded surrogates and values past the Unicode range.
        const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return 0;
        }
        return n;
    }

    // Expects pos_ on the opening quote, which both callers have checked.
    bool ParseString(std::string& out)
    {
        out.clear();
        Advance(); // the opening quote
        for (;;) {
            if (AtEnd()) {
                return Fail();
            }
            const unsigned char c = Peek();
            if (c == '"') {
                Advance();
                return true;
            }
            // A raw line break or tab inside a string is refused; it has to be written as an
            // escape.
            if (c < 0x20) {
                return Fail();
            }
            if (c == '\\') {
                Advance();
                if (!Escape(out)) {
                    return false;
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                Advance();
                continue;
            }
            const std::size_t n = Utf8Length();
            if (n == 0) {
                return Fail();
            }
            out.append(s_, pos_, n);
            // Going byte by byte keeps the column right: a three-byte character adds one column,
            // through its lead byte.
            for (std::size_t i = 0; i < n; ++i) {
                Advance();
            }
        }
    }

    const std::string& s_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int column_ = 1;
    Json::Fault fault_;
};

} // namespace

namespace Json {

// The search goes on after a match, which is what makes the last duplicate win. The pointer leads
// into Members and lasts only while that vector is unchanged.
const Value* Value::Find(const std::string& key) const
{
    const Value* found = nullptr;
    for (const auto& m : Members) {
        if (m.first == key) {
            found = &m.second;
        }
    }
    return found;
}

// On failure out may hold the part read so far. On success fault is not touched, so a caller can
// tell the cases apart by a line of 0.
bool Parse(const std::string& text, Value& out, Fault& fault)
{
    Reader r(text);
    out = Value();
    if (r.Document(out)) {
        return true;
    }
    fault = r.Where();
    return false;
}

} // namespace Json
