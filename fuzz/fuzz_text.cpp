// The text helpers: stored and typed text, list lines, character positions and
// the CP932 conversion in both directions.

#include "fuzz_support.h"

#include "store/listlines.h"

namespace {

MemoStore store;

// Byte offsets where characters start, plus the end.
std::vector<size_t> Boundaries(const std::string& s)
{
    std::vector<size_t> b;
    size_t i = 0;
    while (i < s.size()) {
        b.push_back(i);
        i += Sjis::CharLen(s, i);
    }
    b.push_back(s.size());
    return b;
}

bool IsBoundary(const std::vector<size_t>& b, size_t at)
{
    return std::binary_search(b.begin(), b.end(), at);
}

bool ValidUtf8(const std::string& s)
{
    std::string out;
    // FromUtf8 refuses malformed UTF-8 with U+FFFD among the bad characters.
    std::string bad;
    Sjis::FromUtf8(s, out, &bad);
    return bad.find("\xEF\xBF\xBD") == std::string::npos || s.find("\xEF\xBF\xBD") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input in(data, size);
    const uint8_t a = in.Byte();
    const uint8_t b = in.Byte();
    const std::string s = in.Rest();
    const std::vector<size_t> bounds = Boundaries(s);

    // Typed text to stored text: no line end survives, and back again nothing else changes.
    const std::string stored = StoreText(s);
    FUZZ_CHECK(stored.find_first_of("\r\n") == std::string::npos);
    const std::string shown = DisplayText(stored);
    FUZZ_CHECK(shown.find('\x1f') == std::string::npos || stored.find('\x1f') == std::string::npos
               || s.find('\x1f') != std::string::npos);
    FUZZ_CHECK(StoreText(shown) == stored);
    if (s.find_first_of("\r\n") == std::string::npos) {
        FUZZ_CHECK(stored == s);
        FUZZ_CHECK(StoreText(DisplayText(s)) == s);
    }

    // The list line: a prefix of at most 28 bytes, cut before the first break and never inside a character.
    Fuzz::Setup(store);
    store.SetMemoText(0, s);
    const std::string line = MemoListLine(store, 0);
    FUZZ_CHECK(line.size() <= 28);
    FUZZ_CHECK(s.compare(0, line.size(), line) == 0);
    FUZZ_CHECK(line.find('\x1f') == std::string::npos);
    const size_t brk = s.find('\x1f');
    if (brk == std::string::npos || brk > 28) {
        FUZZ_CHECK(IsBoundary(bounds, line.size()));
        FUZZ_CHECK(line.size() == s.size() || line.size() >= 27);
    }
    store.SetMemoText(0, std::string());
    FUZZ_CHECK(MemoListLine(store, MaxMemos).empty());

    // Character positions.
    const size_t chars = Sjis::CharCount(s);
    FUZZ_CHECK(chars == bounds.size() - 1);
    const std::string mid = Sjis::Mid(s, a % 40, b % 40);
    FUZZ_CHECK(s.find(mid) != std::string::npos);
    FUZZ_CHECK(Sjis::CharCount(mid) <= static_cast<size_t>(b % 40));
    const std::string cut = Sjis::CutBytes(s, b);
    FUZZ_CHECK(cut.size() <= b && IsBoundary(bounds, cut.size()));
    const std::string needle = s.substr(0, a % 4);
    const size_t at = Sjis::InStr(1 + b % 8, s, needle);
    FUZZ_CHECK(at <= chars);
    if (at > 0 && !needle.empty()) {
        FUZZ_CHECK(s.compare(Sjis::ByteOffset(s, at), needle.size(), needle) == 0);
    }
    // The folded search finds what InStr finds with both sides folded.
    const std::string piece = s.substr(b % (s.size() + 1), a % 5);
    const size_t from = 1 + a % 6;
    FUZZ_CHECK(Sjis::FoldedSearch(piece).In(from, s)
               == Sjis::InStr(from, Sjis::LCaseAscii(s), Sjis::LCaseAscii(piece)));
    FUZZ_CHECK(Sjis::FoldedSearch(needle).In(from, s)
               == Sjis::InStr(from, Sjis::LCaseAscii(s), Sjis::LCaseAscii(needle)));
    const std::string replaced = Sjis::Replace(s, "\"", "'");
    FUZZ_CHECK(Sjis::CharCount(replaced) == chars);
    FUZZ_CHECK(Sjis::EndsWithLoneLead(s)
               == (bounds.size() > 1 && bounds[bounds.size() - 2] == s.size() - 1
                   && Sjis::IsLeadByte(static_cast<unsigned char>(s.back()))));

    // CP932 to UTF-8 always gives well-formed UTF-8, and valid text survives the round trip.
    const std::string utf8 = Sjis::ToUtf8(s);
    FUZZ_CHECK(ValidUtf8(utf8));
    std::string back;
    if (Sjis::FromUtf8(utf8, back)) {
        // Characters CP932 holds twice come back as one chosen code; that code is stable.
        std::string again;
        FUZZ_CHECK(Sjis::FromUtf8(Sjis::ToUtf8(back), again));
        FUZZ_CHECK(again == back);
        FUZZ_CHECK(Sjis::ToUtf8(back) == utf8);
        FUZZ_CHECK(back.size() == s.size());
    }
    // The input taken as UTF-8: what converts converts back to the same text.
    std::string sjis;
    std::string bad;
    if (Sjis::FromUtf8(s, sjis, &bad)) {
        FUZZ_CHECK(bad.empty());
        std::string again;
        FUZZ_CHECK(Sjis::FromUtf8(Sjis::ToUtf8(sjis), again) && again == sjis);
    } else {
        FUZZ_CHECK(!bad.empty());
        FUZZ_CHECK(sjis.empty());
    }
    Platform::StopRecording();
    return 0;
}
