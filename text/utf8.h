#pragma once
// What well-formed UTF-8 is, once for every reader of UTF-8 input: the text
// conversion, the encoding of input files and the JSON reader.

#include <cstddef>

namespace Utf8 {

// The byte-order mark some editors put first.
constexpr const char* Bom = "\xEF\xBB\xBF";

enum class Seq
{
    Valid,
    Invalid,
    Truncated // valid so far, cut by the end of the bytes at hand
};

// The UTF-8 sequence at s[i] of size bytes: its length in n when Valid (n is
// also set when the lead byte announces a length). Overlong forms, surrogates
// and values above U+10FFFF are Invalid.
Seq SeqAt(const char* s, std::size_t size, std::size_t i, std::size_t& n);

} // namespace Utf8
