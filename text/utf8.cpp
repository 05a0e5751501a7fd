/*
 * Classifies the UTF-8 sequence at one offset: the lead byte fixes the length and the second
 * byte's range, then the following bytes are checked in order. The offset must lie inside the
 * buffer.
 */
#include "text/utf8.h"

namespace Utf8 {

Seq SeqAt(const char* s, std::size_t size, std::size_t i, std::size_t& n)
{
    const auto c = static_cast<unsigned char>(s[i]);
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
        n = 1;
        return Seq::Valid;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80; // no overlong form
        hi = c == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return Seq::Invalid;
    }
    for (std::size_t k = 1; k < n; ++k) {
        // Bytes before the cut are judged first: E3 81 at the end is Truncated, E3 41 is Invalid.
        if (i + k >= size) {
            return Seq::Truncated;
        }
        const auto t = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) {
            return Seq::Invalid;
        }
    }
    return Seq::Valid;
}

} // namespace Utf8
