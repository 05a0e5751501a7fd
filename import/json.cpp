/*
 * Reads JSON from a stream in one forward pass and reports it as events, so a large input need not
 * be held in memory. The reader descends recursively through values, arrays and objects over one
 * sliding buffer, while line and column counters follow the read position for fault reports. Text
 * goes to the handler in pieces between the events that start values and keys. Events are sent
 * before the value behind them is known to be well formed, so a handler's result counts only once
 * the read has succeeded. The builder is one such handler and turns the events into a tree.
 */
#include "import/json.h"

#include "text/utf8.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace {

// Bounds the recursion, and with it the stack use: 256 nested arrays or objects are read, the
// 257th is a fault.
constexpr int MaxDepth = 256;
// Also the upper limit for one Ensure request: with no room left in the buffer, a read would
// return 0 and pass for the end of the input.
constexpr std::size_t ChunkSize = 64 * 1024;
// Text is handed on in pieces of about this size.
constexpr std::size_t PieceSize = 4096;

// Each parse method starts with pos_ on the first byte of its item and leaves it just behind the
// last. A false result means Fail has already recorded the position, so callers pass it straight
// up.
class Reader
{
public:
    Reader(std::streambuf& in, Json::Handler& handler)
        : in_(in)
        , handler_(handler)
        , buf_(ChunkSize)
    {
        // The byte order mark is skipped by moving pos_ directly, not through Advance, so the
        // first real character is still at column 1.
        if (Ensure(3) >= 3 && std::memcmp(&buf_[pos_], Utf8::Bom, 3) == 0) {
            pos_ += 3;
        }
    }

    bool Document()
    {
        SkipBlanks();
        if (!ParseValue(0)) {
            return false;
        }
        SkipBlanks();
        // Anything but blanks after the one top-level value is a fault, so "1 2" fails at the 2.
        return AtEnd() || Fail();
    }

    Json::Fault Where() const { return fault_; }

private:
    bool Fail()
    {
        // Records the current position, so callers must not move past the offending byte before
        // failing.
        fault_ = {line_, column_};
        return false;
    }

    // Makes n bytes from pos_ readable unless the input ends first; how many are.
    std::size_t Ensure(std::size_t n)
    {
        while (len_ - pos_ < n && !eof_) {
            // Moving the unread tail to the front makes room behind it. This changes pos_, so no
            // pointer or index into buf_ may be kept across a call.
            if (pos_ > 0) {
                std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
                len_ -= pos_;
                pos_ = 0;
            }
            // A stream may deliver less than asked for, hence the loop. Zero ends the input for
            // good, as eof_ is not reset.
            const std::streamsize got = in_.sgetn(buf_.data() + len_, static_cast<std::streamsize>(buf_.size() - len_));
            if (got <= 0) {
                eof_ = true;
            } else {
                len_ += static_cast<std::size_t>(got);
            }
        }
        return len_ - pos_;
    }

    // May refill the buffer. A false result is what makes the next Peek valid, since Peek itself
    // checks nothing.
    bool AtEnd() { return pos_ >= len_ && Ensure(1) == 0; }
    unsigned char Peek() const { return static_cast<unsigned char>(buf_[pos_]); }

    // Moves past one byte; the column counts characters, so trail bytes do not count.
    void Advance()
    {
        const unsigned char c = Peek();
        ++pos_;
        if (c == '\n') {
            ++line_;
            // Columns start at 1. A three-byte character adds 1 in all: its first byte counts, its
            // two bytes of the form 10xxxxxx do not.
            column_ = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column_;
        }
    }

    // Moves past the current byte into the piece of text being read.
    void Take()
    {
        piece_ += static_cast<char>(Peek());
        Advance();
    }

    void Flush()
    {
        // An empty piece is not handed on, so an empty string reaches the handler as Begin or Key
        // with no Text call.
        if (!piece_.empty()) {
            handler_.Text(piece_.data(), piece_.size());
            piece_.clear();
        }
    }

    // A run of blanks at a time, as an indented file is made of them.
    void SkipBlanks()
    {
        while (!AtEnd()) {
            std::size_t end = pos_;
            for (; end < len_; ++end) {
                const char c = buf_[end];
                if (c == '\n') {
                    ++line_;
                    column_ = 1;
                } else if (c == ' ' || c == '\t' || c == '\r') {
                    ++column_;
                } else {
                    break;
                }
            }
            // Reaching len_ only means the buffered bytes are used up; the blanks may go on, so
            // pos_ is stored first and AtEnd then fetches more.
            const bool more = end == len_;
            pos_ = end;
            if (!more) {
                return;
            }
        }
    }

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

    bool ParseValue(int depth)
    {
        if (AtEnd()) {
            return Fail();
        }
        Json::Type type;
        switch (Peek()) {
        case '{':
            type = Json::Type::Object;
            break;
        case '[':
            type = Json::Type::Array;
            break;
        case '"':
            type = Json::Type::String;
            break;
        case 't':
        case 'f':
            type = Json::Type::Bool;
            break;
        case 'n':
            type = Json::Type::Null;
            break;
        // Every other byte is tried as a number, so a stray character is announced as one and then
        // rejected by ParseNumber.
        default:
            type = Json::Type::Number;
            break;
        }
        // Sent before the value is read, so line and column are those of its first byte. For a
        // Bool the first letter already decides the truth; Literal checks the rest afterwards.
        handler_.Begin(type, Peek() == 't', line_, column_);
        switch (type) {
        case Json::Type::Object:
            return ParseObject(depth + 1);
        case Json::Type::Array:
            return ParseArray(depth + 1);
        case Json::Type::String:
            return ParseString();
        case Json::Type::Bool:
            return Literal(Peek() == 't' ? "true" : "false");
        case Json::Type::Null:
            return Literal("null");
        case Json::Type::Number:
            break;
        }
        return ParseNumber();
    }

    bool ParseArray(int depth)
    {
        // The opening bracket has not been consumed yet, so the fault points at it.
        if (depth > MaxDepth) {
            return Fail();
        }
        Advance();
        SkipBlanks();
        // Only here may the closing bracket stand in place of a value. After a comma ParseValue
        // must find one, so "[1,]" is a fault.
        if (!AtEnd() && Peek() == ']') {
            Advance();
            handler_.End();
            return true;
        }
        for (;;) {
            SkipBlanks();
            if (!ParseValue(depth)) {
                return false;
            }
            SkipBlanks();
            if (AtEnd()) {
                return Fail();
            }
            if (Peek() == ']') {
                Advance();
                handler_.End();
                return true;
            }
            if (Peek() != ',') {
                return Fail();
            }
            Advance();
        }
    }

    bool ParseObject(int depth)
    {
        if (depth > MaxDepth) {
            return Fail();
        }
        Advance();
        SkipBlanks();
        if (!AtEnd() && Peek() == '}') {
            Advance();
            handler_.End();
            return true;
        }
        for (;;) {
            SkipBlanks();
            if (AtEnd() || Peek() != '"') {
                return Fail();
            }
            // Tells the handler that the coming text is a key. No event marks the key's end; the
            // Begin of its value does.
            handler_.Key();
            if (!ParseString()) {
                return false;
            }
            SkipBlanks();
            if (AtEnd() || Peek() != ':') {
                return Fail();
            }
            Advance();
            SkipBlanks();
            if (!ParseValue(depth)) {
                return false;
            }
            SkipBlanks();
            if (AtEnd()) {
                return Fail();
            }
            if (Peek() == '}') {
                Advance();
                handler_.End();
                return true;
            }
            if (Peek() != ',') {
                return Fail();
            }
            Advance();
        }
    }

    // Needs at least one digit, which rejects "-", "1." and "1e". False is returned without Fail;
    // the caller records the fault.
    bool Digits()
    {
        if (AtEnd() || Peek() < '0' || Peek() > '9') {
            return false;
        }
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
            Take();
            // A number of any length is handed on in pieces, so a handler has to append rather
            // than replace.
            if (piece_.size() >= PieceSize) {
                Flush();
            }
        }
        return true;
    }

    bool ParseNumber()
    {
        piece_.clear();
        if (!AtEnd() && Peek() == '-') {
            Take();
        }
        // A leading zero stands alone: in "01" the number ends after the 0, and the caller then
        // fails on the 1.
        if (!AtEnd() && Peek() == '0') {
            Take();
        } else if (!Digits()) {
            return Fail();
        }
        if (!AtEnd() && Peek() == '.') {
            Take();
            if (!Digits()) {
                return Fail();
            }
        }
        if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
            Take();
            if (!AtEnd() && (Peek() == '+' || Peek() == '-')) {
                Take();
            }
            if (!Digits()) {
                return Fail();
            }
        }
        // Numbers are passed on as written, with no conversion, so no precision is lost here.
        Flush();
        return true;
    }

    static int HexDigit(unsigned char c)
    {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    bool Hex4(uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (AtEnd()) {
                return Fail();
            }
            const int d = HexDigit(Peek());
            if (d < 0) {
                return Fail();
            }
            out = out * 16 + static_cast<uint32_t>(d);
            Advance();
        }
        return true;
    }

    // The low surrogate of a "\uXXXX" escape that starts at pos_, or 0 when
    // none does; nothing is consumed.
    uint32_t LowSurrogateAhead()
    {
        // Six bytes are the whole escape. A malformed one also gives 0 and stays unread, so the
        // normal reading reports its fault at the right place.
        if (Ensure(6) < 6 || buf_[pos_] != '\\' || buf_[pos_ + 1] != 'u') {
            return 0;
        }
        uint32_t cp = 0;
        for (std::size_t i = 2; i < 6; ++i) {
            const int d = HexDigit(static_cast<unsigned char>(buf_[pos_ + i]));
            if (d < 0) {
                return 0;
            }
            cp = cp * 16 + static_cast<uint32_t>(d);
        }
        return cp >= 0xDC00 && cp <= 0xDFFF ? cp : 0;
    }

    // Shortest form for the code point: 0x3042 takes the third branch and gives E3 81 82.
    // Surrogates must be replaced before the call.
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
    // character, becomes U+FFFD; what follows it is read as it stands.
    bool Escape()
    {
        if (AtEnd()) {
            return Fail();
        }
        const unsigned char c = Peek();
        // The two strings run in parallel: the letter at index k in the first stands for the
        // character at index k in the second.
        static const std::string from = "\"\\/bfnrt";
        static const std::string to = "\"\\/\b\f\n\r\t";
        const std::size_t k = from.find(static_cast<char>(c));
        if (k != std::string::npos) {
            piece_ += to[k];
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
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Only a matching low half is consumed. With D83D followed by an escaped 0041, the
            // first becomes U+FFFD and the second is then read as "A".
            if (const uint32_t low = LowSurrogateAhead()) {
                for (int i = 0; i < 6; ++i) {
                    Advance();
                }
                // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 +
                // 0x200 = 0x1F600.
                PutUtf8(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00), piece_);
                return true;
            }
        }
        PutUtf8(cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp, piece_);
        return true;
    }

    // The length of a well-formed UTF-8 sequence at pos_ (a byte from 0x80), 0 when malformed.
    std::size_t Utf8Length()
    {
        std::size_t n = 0;
        if (Utf8::SeqAt(&buf_[pos_], len_ - pos_, 0, n) == Utf8::Seq::Truncated) {
            Ensure(n); // the rest of the sequence is not read yet
        }
        // Asked again with a fresh address, because Ensure may have moved the bytes. A sequence
        // cut off by the end of the input is still not valid and gives 0.
        return Utf8::SeqAt(&buf_[pos_], len_ - pos_, 0, n) == Utf8::Seq::Valid ? n : 0;
    }

    // A run of plain ASCII characters from pos_ into the piece, in one step.
    void TakePlainRun()
    {
        std::size_t end = pos_;
        // The limit keeps piece_ below twice PieceSize, as ParseString calls this only with less
        // than PieceSize in it.
        while (end < len_ && end - pos_ < PieceSize) {
            const unsigned char c = static_cast<unsigned char>(buf_[end]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
                break;
            }
            ++end;
        }
        piece_.append(&buf_[pos_], end - pos_);
        // Every byte of the run is one character and none is a line break, so the column can be
        // raised in one go.
        column_ += static_cast<long long>(end - pos_);
        pos_ = end;
    }

    bool ParseString()
    {
        piece_.clear();
        Advance(); // the opening quote
        for (;;) {
            // Checked only between whole characters, so a piece of string text does not end inside
            // a UTF-8 sequence.
            if (piece_.size() >= PieceSize) {
                Flush();
            }
            if (AtEnd()) {
                return Fail();
            }
            const unsigned char c = Peek();
            if (c == '"') {
                Advance();
                Flush();
                return true;
            }
            // Raw control characters, line breaks among them, must be written as escapes.
            if (c < 0x20) {
                return Fail();
            }
            if (c == '\\') {
                Advance();
                if (!Escape()) {
                    return false;
                }
                continue;
            }
            if (c < 0x80) {
                // The tests above leave a byte that the run accepts, so at least one is taken and
                // the loop moves on.
                TakePlainRun();
                continue;
            }
            const std::size_t n = Utf8Length();
            if (n == 0) {
                return Fail();
            }
            // All n bytes are known to be in the buffer, so Take needs no AtEnd check.
            for (std::size_t i = 0; i < n; ++i) {
                Take();
            }
        }
    }

    std::streambuf& in_;
    Json::Handler& handler_;
    std::vector<char> buf_;
    // The unread bytes are those from pos_ up to len_, and pos_ does not exceed len_.
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
    std::string piece_; // text read but not yet handed on
    long long line_ = 1;
    long long column_ = 1;
    Json::Fault fault_;
};

// Builds the Value of a whole text.
class Builder : public Json::Handler
{
public:
    explicit Builder(Json::Value& root)
        : root_(root)
    {
    }

    void Begin(Json::Type type, bool truth, long long line, long long column) override
    {
        // With no container open the value is the root; otherwise it is added to the innermost
        // open array or object.
        Json::Value* v = &root_;
        if (!open_.empty() && open_.back()->Kind == Json::Type::Array) {
            open_.back()->Items.emplace_back();
            v = &open_.back()->Items.back();
        } else if (!open_.empty()) {
            // Repeated keys are all kept, in the order of the text; Find decides between them.
            open_.back()->Members.emplace_back(std::move(key_), Json::Value());
            v = &open_.back()->Members.back().second;
        }
        inKey_ = false;
        // Moving from key_ leaves its content unspecified, so it is emptied explicitly.
        key_.clear();
        v->Kind = type;
        v->Bool = truth;
        v->Line = line;
        v->Column = column;
        // Set anew for each value, since adding an element can move its finished siblings, and the
        // old text_ with them.
        text_ = &v->Text;
        if (type == Json::Type::Array || type == Json::Type::Object) {
            // Only containers are pushed, matching the reader, which sends End for arrays and
            // objects alone.
            open_.push_back(v);
        }
    }

    void Key() override
    {
        inKey_ = true;
        key_.clear();
    }

    void Text(const char* bytes, std::size_t size) override { (inKey_ ? key_ : *text_).append(bytes, size); }

    // The finished value stays in its parent; only the pointer to it is dropped.
    void End() override { open_.pop_back(); }

private:
    Json::Value& root_;
    std::vector<Json::Value*> open_; // a parent only ever grows at its own end, so these stay valid
    std::string* text_ = nullptr;
    std::string key_;
    bool inKey_ = false;
};

} // namespace

namespace Json {

// Searches to the end, so the last of several equal keys wins. Returns null when there is none;
// the pointer refers into Members and lasts only while that is unchanged.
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

bool Read(std::streambuf& in, Handler& handler, Fault& fault)
{
    Reader r(in, handler);
    if (r.Document()) {
        return true;
    }
    // The fault is written only on failure; after a success the caller's value is untouched.
    fault = r.Where();
    return false;
}

bool Parse(const std::string& text, Value& out, Fault& fault)
{
    // Begin appends to what it finds, so leftovers of an earlier parse must go first. After a
    // failure out holds whatever was built up to the fault.
    out = Value();
    std::stringbuf in(text, std::ios::in);
    Builder builder(out);
    return Read(in, builder, fault);
}

} // namespace Json
