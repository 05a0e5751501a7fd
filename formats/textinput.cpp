#include "formats/textinput.h"

#include "platform/messagebox.h"
#include "text/sjistext.h"

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TextInput {
namespace {

Encoding CurrentSetting = Encoding::Auto;
std::string Replaced;

constexpr std::size_t Chunk = 64 * 1024;
const char* const Geta = "〓";
const char* const NotUtf8 = "\xEF\xBF\xBD"; // U+FFFD names a byte that is no UTF-8

enum class Seq
{
    Valid,
    Invalid,
    Truncated // valid so far, cut by the end of the bytes at hand
};

// The UTF-8 sequence at s[i]: its length in n when Valid.
Seq SeqAt(const std::string& s, std::size_t i, std::size_t& n)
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
        if (i + k >= s.size()) {
            return Seq::Truncated;
        }
        const auto t = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) {
            return Seq::Invalid;
        }
    }
    return Seq::Valid;
}

void Note(std::string& replaced, const std::string& ch)
{
    if (replaced.find(ch) == std::string::npos) {
        replaced += ch;
    }
}

// A run of valid UTF-8 as Shift-JIS, characters without a form as the geta mark.
void ConvertRun(const std::string& run, std::string& out, std::string& replaced)
{
    std::string sjis;
    std::string bad;
    if (Sjis::FromUtf8(run, sjis, &bad)) {
        out += sjis;
        return;
    }
    std::string mended;
    mended.reserve(run.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < run.size(); i += n) {
        SeqAt(run, i, n);
        const std::string ch = run.substr(i, n);
        std::string one;
        if (n > 1 && bad.find(ch) != std::string::npos) {
            Note(replaced, ch);
            mended += Geta;
        } else {
            mended += ch;
        }
    }
    if (Sjis::FromUtf8(mended, sjis)) {
        out += sjis;
    }
}

// Converts the complete sequences of text; a truncated one at its end is left
// in text for the next piece unless last.
void ConvertPiece(std::string& text, bool last, std::string& out, std::string& replaced)
{
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = 1;
        const Seq seq = SeqAt(text, i, n);
        if (seq == Seq::Valid) {
            i += n;
            continue;
        }
        if (seq == Seq::Truncated && !last) {
            break;
        }
        ConvertRun(text.substr(runStart, i - runStart), out, replaced);
        out += Sjis::SJ(Geta);
        Note(replaced, NotUtf8);
        ++i;
        runStart = i;
    }
    ConvertRun(text.substr(runStart, i - runStart), out, replaced);
    text.erase(0, i);
}

bool ReadSome(int fd, std::string& buf, bool& end)
{
    buf.resize(Chunk);
    for (;;) {
        const ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got >= 0) {
            buf.resize(static_cast<std::size_t>(got));
            end = got == 0;
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(put);
    }
    return true;
}

int AnonymousFile()
{
    return ::memfd_create("palnote-input", MFD_CLOEXEC);
}

// A pipe is read once: its bytes are kept so that they can be looked at twice.
int Copied(int fd)
{
    const int copy = AnonymousFile();
    bool ok = copy >= 0;
    std::string buf;
    bool end = false;
    while (ok && !end) {
        ok = ReadSome(fd, buf, end) && WriteAll(copy, buf);
    }
    ::close(fd);
    if (!ok || ::lseek(copy, 0, SEEK_SET) != 0) {
        if (copy >= 0) {
            ::close(copy);
        }
        return -1;
    }
    return copy;
}

// 1 UTF-8, 0 not, -1 unreadable. Reads fd from its start.
int DetectUtf8(int fd)
{
    std::string carry;
    std::string buf;
    bool end = false;
    bool first = true;
    bool multi = false;
    while (!end) {
        if (!ReadSome(fd, buf, end)) {
            return -1;
        }
        std::string text = carry + buf;
        if (first && text.size() >= 3) {
            if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                return 1;
            }
            first = false;
        }
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t n = 1;
            const Seq seq = SeqAt(text, i, n);
            if (seq == Seq::Invalid || (seq == Seq::Truncated && end)) {
                return 0;
            }
            if (seq == Seq::Truncated) {
                break;
            }
            multi = multi || n > 1;
            i += n;
        }
        carry = text.substr(i);
    }
    return multi ? 1 : 0;
}

} // namespace

void SetEncoding(Encoding encoding)
{
    CurrentSetting = encoding;
}

Encoding CurrentEncoding()
{
    return CurrentSetting;
}

bool LooksUtf8(const std::string& bytes)
{
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return true;
    }
    bool multi = false;
    std::size_t n = 1;
    for (std::size_t i = 0; i < bytes.size(); i += n) {
        if (SeqAt(bytes, i, n) != Seq::Valid) {
            return false;
        }
        multi = multi || n > 1;
    }
    return multi;
}

std::string ToSjis(const std::string& utf8, std::string& replaced)
{
    std::string text = utf8.compare(0, 3, "\xEF\xBB\xBF") == 0 ? utf8.substr(3) : utf8;
    std::string out;
    ConvertPiece(text, true, out, replaced);
    return out;
}

int OpenAsSjis(int fd, bool& fromUtf8)
{
    fromUtf8 = false;
    if (CurrentSetting == Encoding::Sjis) {
        return fd;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    int source = S_ISREG(st.st_mode) ? fd : Copied(fd);
    if (source < 0) {
        return -1;
    }
    const int utf8 = CurrentSetting == Encoding::Utf8 ? 1 : DetectUtf8(source);
    if (utf8 < 0 || ::lseek(source, 0, SEEK_SET) != 0) {
        ::close(source);
        return -1;
    }
    if (utf8 == 0) {
        return source;
    }
    const int out = AnonymousFile();
    bool ok = out >= 0;
    std::string carry;
    std::string buf;
    bool end = false;
    bool first = true;
    while (ok && !end) {
        ok = ReadSome(source, buf, end);
        if (!ok) {
            break;
        }
        carry += buf;
        if (first && (carry.size() >= 3 || end)) {
            if (carry.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                carry.erase(0, 3);
            }
            first = false;
        } else if (first) {
            continue;
        }
        std::string sjis;
        ConvertPiece(carry, end, sjis, Replaced);
        ok = WriteAll(out, sjis);
    }
    ::close(source);
    if (!ok || ::lseek(out, 0, SEEK_SET) != 0) {
        if (out >= 0) {
            ::close(out);
        }
        return -1;
    }
    fromUtf8 = true;
    return out;
}

std::string TakeReplaced()
{
    std::string chars;
    chars.swap(Replaced);
    return chars;
}

std::string ReplacedMessage(const std::string& chars)
{
    std::string listed;
    std::size_t n = 1;
    for (std::size_t i = 0; i < chars.size(); i += n) {
        if (SeqAt(chars, i, n) != Seq::Valid) {
            n = 1;
        }
        if (!listed.empty()) {
            listed += ' ';
        }
        listed += chars.substr(i, n);
    }
    return "シフトJISにない文字を「〓」に置き換えました\n" + listed;
}

void ShowReplaced()
{
    const std::string chars = TakeReplaced();
    if (!chars.empty()) {
        Platform::MsgBox(ReplacedMessage(chars), Platform::vbExclamation);
    }
}

} // namespace TextInput
