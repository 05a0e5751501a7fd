#include "text/sjistext.h"

#include "text/utf8.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <unordered_map>

namespace Sjis {

namespace {

const char ReplacementChar[] = "\xEF\xBF\xBD"; // U+FFFD

// One descriptor per direction, opened on first use and kept for the run.
iconv_t Converter(bool toUtf8)
{
    static iconv_t decoder = reinterpret_cast<iconv_t>(-1);
    static iconv_t encoder = reinterpret_cast<iconv_t>(-1);
    iconv_t& cd = toUtf8 ? decoder : encoder;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        cd = toUtf8 ? iconv_open("UTF-8", "CP932") : iconv_open("CP932", "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "palnote: the CP932 converter of the C library is not available\n");
            std::abort();
        }
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

// Byte length of the well-formed UTF-8 sequence at s[i], 0 when it is not well-formed.
std::size_t Utf8SeqLen(const std::string& s, std::size_t i)
{
    std::size_t n = 0;
    return Utf8::SeqAt(s.data(), s.size(), i, n) == Utf8::Seq::Valid ? n : 0;
}

// Runs iconv over in[pos, end); appends to out. Returns the input offset where it stopped
// and the errno of the stop (0 when everything was converted).
std::size_t RunIconv(iconv_t cd, const std::string& in, std::size_t pos, std::size_t end, std::string& out, int& err)
{
    char buffer[4096];
    char* inPtr = const_cast<char*>(in.data()) + pos;
    std::size_t inLeft = end - pos;
    err = 0;
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            err = errno;
            break;
        }
    }
    return static_cast<std::size_t>(inPtr - in.data());
}

constexpr bool IsAsciiLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A-Z to a-z for every byte, whatever character it belongs to.
constexpr std::array<unsigned char, 256> MakeFoldTable()
{
    std::array<unsigned char, 256> t {};
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return t;
}
constexpr std::array<unsigned char, 256> FoldTable = MakeFoldTable();

// The table's fold, eight bytes at a time where it can: a byte gets 0x20 when
// it is below 0x80 and its low seven bits lie in 'A'..'Z'.
void FoldBytes(const unsigned char* in, unsigned char* out, std::size_t n)
{
    constexpr uint64_t Ones = 0x0101010101010101ULL;
    constexpr uint64_t High = Ones * 0x80;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, in + i, 8);
        const uint64_t low = x & ~High;
        const uint64_t fromA = low + Ones * (0x80 - 'A'); // high bit set from 'A' on
        const uint64_t pastZ = low + Ones * (0x7F - 'Z'); // high bit set past 'Z'
        x |= ((fromA ^ pastZ) & ~x & High) >> 2;
        std::memcpy(out + i, &x, 8);
    }
    for (; i < n; ++i) {
        out[i] = FoldTable[in[i]];
    }
}

bool MatchAt(const std::string& s, std::size_t i, const std::string& find)
{
    if (s.compare(i, find.size(), find) != 0)
        return false;
    // The match must also end on a character boundary.
    const std::size_t end = i + find.size();
    std::size_t k = i;
    while (k < end)
        k += CharLen(s, k);
    return k == end;
}

} // namespace

bool IsLeadByte(unsigned char c)
{
    return LeadBytes.Lead[c];
}

bool IsTrailByte(unsigned char c)
{
    return LeadBytes.Trail[c];
}

std::size_t CharLen(const std::string& s, std::size_t i)
{
    return CharLenAt(s.data(), i, s.size());
}

std::size_t CharCount(const std::string& s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += CharLen(s, i))
        ++n;
    return n;
}

std::size_t ByteOffset(const std::string& s, std::size_t pos)
{
    std::size_t i = 0;
    for (std::size_t p = 1; p < pos && i < s.size(); ++p)
        i += CharLen(s, i);
    return i < s.size() ? i : s.size();
}

std::string Mid(const std::string& s, std::size_t start, std::size_t len)
{
    const std::size_t from = ByteOffset(s, start == 0 ? 1 : start);
    std::size_t i = from;
    for (std::size_t n = 0; n < len && i < s.size(); ++n)
        i += CharLen(s, i);
    return s.substr(from, i - from);
}

std::string Left(const std::string& s, std::size_t chars)
{
    return Mid(s, 1, chars);
}

std::size_t InStr(std::size_t start, const std::string& s, const std::string& find)
{
    if (start == 0)
        start = 1;
    if (s.empty() || start > CharCount(s))
        return 0;
    if (find.empty())
        return start;
    std::size_t pos = start;
    for (std::size_t i = ByteOffset(s, start); i < s.size(); i += CharLen(s, i), ++pos) {
        if (MatchAt(s, i, find))
            return pos;
    }
    return 0;
}

FoldedSearch::FoldedSearch(const std::string& find)
    : find_(LCaseAscii(find))
{
    bytes_.resize(find_.size());
    for (std::size_t i = 0; i < find_.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(find_[i]);
        bytes_[i] = static_cast<char>(FoldTable[c]);
        hasLetters_ = hasLetters_ || IsAsciiLetter(c);
    }
    for (std::size_t i = 0; i < find_.size(); i += CharLen(find_, i)) {
        if (CharLen(find_, i) == 2 && IsAsciiLetter(static_cast<unsigned char>(find_[i + 1]))) {
            trailLetters_.push_back(i + 1);
        }
    }
    endsWithLoneLead_ = EndsWithLoneLead(find_);
}

std::size_t FoldedSearch::In(std::size_t start, const std::string& text)
{
    if (start == 0) {
        start = 1;
    }
    const std::size_t size = text.size();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    // k walks character boundaries, pos counts the characters up to k.
    std::size_t k = 0;
    std::size_t pos = 1;
    while (pos < start && k < size) {
        k += CharLenAt(text.data(), k, size);
        ++pos;
    }
    if (k >= size) {
        return 0; // start lies past the last character
    }
    const std::size_t m = bytes_.size();
    if (m == 0) {
        return start;
    }
    if (m > size - k) {
        return 0;
    }
    // Without letters in the search string folding cannot make or break a match.
    const unsigned char* hay = s;
    if (hasLetters_) {
        folded_.resize(size);
        auto* out = reinterpret_cast<unsigned char*>(folded_.data());
        FoldBytes(s + k, out + k, size - k);
        hay = out;
    }
    std::size_t from = k;
    while (from + m <= size) {
        const void* hit = memmem(hay + from, size - from, bytes_.data(), m);
        if (!hit) {
            return 0;
        }
        const std::size_t j = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - hay);
        while (k < j) {
            k += CharLenAt(text.data(), k, size);
            ++pos;
        }
        from = j + 1;
        if (k != j) {
            continue; // starts on a trail byte
        }
        // A lone lead at the end of the string would take a trail byte after it.
        if (endsWithLoneLead_ && j + m < size && IsTrailByte(s[j + m])) {
            continue;
        }
        // Trail bytes are never folded in the text: they must match as they are.
        bool same = true;
        for (const std::size_t t : trailLetters_) {
            same = same && text[j + t] == find_[t];
        }
        if (same) {
            return pos;
        }
    }
    return 0;
}

std::string Replace(const std::string& s, const std::string& from, const std::string& to)
{
    if (from.empty())
        return s;
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (MatchAt(s, i, from)) {
            out += to;
            i += from.size();
        } else {
            const std::size_t n = CharLen(s, i);
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

std::string CutBytes(const std::string& s, std::size_t maxBytes)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = CharLen(s, i);
        if (i + n > maxBytes)
            break;
        i += n;
    }
    return s.substr(0, i);
}

bool EndsWithLoneLead(const std::string& s)
{
    std::size_t i = 0;
    std::size_t last = 0;
    while (i < s.size()) {
        last = i;
        i += CharLen(s, i);
    }
    return !s.empty() && last == s.size() - 1 && IsLeadByte(static_cast<unsigned char>(s[last]));
}

std::string LCaseAscii(const std::string& s)
{
    std::string out = s;
    for (std::size_t i = 0; i < out.size(); i += CharLen(out, i)) {
        if (CharLen(out, i) == 1 && out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
    return out;
}

std::string NumText(long n)
{
    return n < 0 ? std::to_string(n) : " " + std::to_string(n);
}

std::string ToUtf8(const std::string& sjis)
{
    iconv_t cd = Converter(true);
    std::string out;
    out.reserve(sjis.size() * 3 / 2);
    std::size_t pos = 0;
    while (pos < sjis.size()) {
        int err = 0;
        pos = RunIconv(cd, sjis, pos, sjis.size(), out, err);
        if (pos >= sjis.size())
            break;
        // An undecodable character, as long as the character rule says.
        out += ReplacementChar;
        pos += CharLen(sjis, pos);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// Characters CP932 holds twice (NEC row 13, NEC-selected IBM and IBM extensions) get the
// code Windows writes for them; stored bytes are never re-encoded by display, so they stay.
// The JIS forms of a few symbols (U+301C, U+2212, U+2016, U+2014, U+00A5, U+203E...) are
// taken as the CP932 code of that JIS character, which then shows in CP932's form.
bool FromUtf8(const std::string& utf8, std::string& out, std::string* badChars)
{
    std::string bad;
    bool invalidSeen = false;
    const auto addBad = [&](const std::string& ch) {
        if (bad.find(ch) == std::string::npos)
            bad += ch;
    };

    // Malformed UTF-8 is refused before conversion; it is reported as U+FFFD.
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t n = Utf8SeqLen(utf8, i);
        if (n == 0) {
            invalidSeen = true;
            ++i;
        } else {
            i += n;
        }
    }
    if (invalidSeen)
        addBad(ReplacementChar);

    std::string result;
    if (!invalidSeen) {
        iconv_t cd = Converter(false);
        result.reserve(utf8.size());
        std::size_t pos = 0;
        while (pos < utf8.size()) {
            int err = 0;
            pos = RunIconv(cd, utf8, pos, utf8.size(), result, err);
            if (pos >= utf8.size())
                break;
            std::size_t n = Utf8SeqLen(utf8, pos);
            if (n == 0)
                n = 1;
            addBad(utf8.substr(pos, n));
            pos += n;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }

    if (!bad.empty()) {
        if (badChars)
            *badChars = bad;
        return false;
    }
    if (badChars)
        badChars->clear();
    out = std::move(result);
    return true;
}

const std::string& SJ(const char* utf8Literal)
{
    // Never destroyed, so that literals stay usable during static destruction.
    static auto* cache = new std::unordered_map<std::string, std::string>();
    const std::string key = utf8Literal ? utf8Literal : "";
    auto it = cache->find(key);
    if (it != cache->end())
        return it->second;
    std::string sjis;
    std::string bad;
    if (!FromUtf8(key, sjis, &bad)) {
        std::fprintf(stderr, "palnote: text literal \"%s\" holds characters without a Shift-JIS form: %s\n",
                     key.c_str(), bad.c_str());
        std::abort();
    }
    return cache->emplace(key, std::move(sjis)).first->second;
}

} // namespace Sjis
