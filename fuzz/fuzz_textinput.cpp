// TextInput::Source deciding the encoding by itself, read in pieces of varying
// size from a file or a pipe, must give what the whole bytes give when decided
// and converted (ToSjis) at once, with the same replaced characters.

#include "fuzz_support.h"

#include <fcntl.h>

namespace {

// The next read size, from 1 byte to a little over the piece the source reads.
std::size_t NextSize(uint32_t& state)
{
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 8;
    return r % 4 == 0 ? 65536 + r % 4096 : 1 + r % 9000;
}

// Every byte stands in a well-formed UTF-8 sequence (no overlong form, no
// surrogate, nothing past U+10FFFF, none cut by the end).
bool WellFormedUtf8(const std::string& s)
{
    std::size_t n = 1;
    for (std::size_t i = 0; i < s.size(); i += n) {
        const auto c = static_cast<unsigned char>(s[i]);
        unsigned lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            n = 1;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            lo = c == 0xE0 ? 0xA0 : lo;
            hi = c == 0xED ? 0x9F : hi;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            lo = c == 0xF0 ? 0x90 : lo;
            hi = c == 0xF4 ? 0x8F : hi;
        } else {
            return false;
        }
        if (i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input in(data, size);
    const uint8_t how = in.Byte();
    const uint8_t pad = in.Byte();
    uint32_t state = in.Byte();
    const bool pipe = how % 2 == 1 && in.Left() <= 32768;
    // ASCII in front moves the input across the end of the first piece the
    // encoding test reads; a pipe takes no more than its buffer without a writer.
    std::string bytes = pipe ? std::string() : std::string(static_cast<std::size_t>(pad) * 1021, 'a');
    bytes += in.Rest();

    std::string modelReplaced;
    // A file with a byte-order mark is UTF-8 as it is; a pipe's must hold up too.
    const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const bool utf8 = TextInput::LooksUtf8(bytes) && (!pipe || !bom || WellFormedUtf8(bytes));
    const std::string expected = utf8 ? TextInput::ToSjis(bytes, modelReplaced) : bytes;

    int fd = -1;
    if (pipe) {
        int ends[2];
        FUZZ_CHECK(::pipe(ends) == 0);
        FUZZ_CHECK(::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
        fd = ends[0];
    } else {
        const std::string file = Fuzz::ScratchFile("input.txt");
        Fuzz::WriteFile(file, bytes);
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        FUZZ_CHECK(fd >= 0);
    }

    TextInput::SetEncoding(TextInput::Encoding::Auto);
    TextInput::TakeReplaced();
    std::string got;
    {
        TextInput::Source source(fd);
        FUZZ_CHECK(source.Open());
        FUZZ_CHECK(source.FromUtf8() == utf8);
        std::vector<char> buf(65536 + 4096);
        for (;;) {
            const long n = source.Read(buf.data(), NextSize(state));
            FUZZ_CHECK(n >= 0);
            if (n == 0) {
                break;
            }
            got.append(buf.data(), static_cast<std::size_t>(n));
        }
        FUZZ_CHECK(source.Read(buf.data(), 1) == 0);
    }
    FUZZ_CHECK(got == expected);
    FUZZ_CHECK(TextInput::TakeReplaced() == modelReplaced);
    return 0;
}
