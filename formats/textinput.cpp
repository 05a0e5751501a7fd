#include "formats/textinput.h"

#include "platform/messagebox.h"
#include "text/sjistext.h"

#include <algorithm>
#include <cerrno>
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

Source::Source(int fd)
    : fd_(fd)
{
}

Source::~Source()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool Source::Open()
{
    if (CurrentSetting != Encoding::Auto) {
        convert_ = CurrentSetting == Encoding::Utf8;
        return true;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        const int utf8 = DetectUtf8(fd_);
        if (utf8 < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            return false;
        }
        convert_ = utf8 == 1;
        return true;
    }
    constexpr std::size_t Ahead = 1024 * 1024;
    std::string buf;
    bool end = false;
    while (!end && prefix_.size() < Ahead) {
        if (!ReadSome(fd_, buf, end)) {
            return false;
        }
        prefix_ += buf;
    }
    end_ = end;
    // A sequence cut by the end of the look-ahead is no fault: it goes on after it.
    std::size_t n = 1;
    bool multi = prefix_.compare(0, 3, "\xEF\xBB\xBF") == 0;
    bool valid = true;
    for (std::size_t i = 0; valid && !multi && i < prefix_.size(); i += n) {
        const Seq seq = SeqAt(prefix_, i, n);
        valid = seq == Seq::Valid || (seq == Seq::Truncated && !end);
        multi = seq == Seq::Valid && n > 1;
        if (seq == Seq::Truncated) {
            break;
        }
    }
    if (multi) {
        // The rest of the look-ahead must hold up too.
        for (std::size_t i = 0; i < prefix_.size(); i += n) {
            const Seq seq = SeqAt(prefix_, i, n);
            if (seq == Seq::Invalid || (seq == Seq::Truncated && end)) {
                multi = false;
                break;
            }
            if (seq == Seq::Truncated) {
                break;
            }
        }
    }
    convert_ = valid && multi;
    return true;
}

long Source::ReadRaw(char* buf, std::size_t n)
{
    if (!prefix_.empty()) {
        const std::size_t k = std::min(n, prefix_.size());
        prefix_.copy(buf, k);
        prefix_.erase(0, k);
        return static_cast<long>(k);
    }
    if (end_) {
        return 0;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buf, n);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            end_ = true;
        }
        return static_cast<long>(got);
    }
}

long Source::Read(char* buf, std::size_t n)
{
    if (!convert_) {
        return ReadRaw(buf, n);
    }
    while (pendingAt_ >= pending_.size()) {
        pending_.clear();
        pendingAt_ = 0;
        if (end_ && prefix_.empty() && carry_.empty()) {
            return 0;
        }
        std::string raw(Chunk, '\0');
        const long got = ReadRaw(raw.data(), raw.size());
        if (got < 0) {
            return -1;
        }
        raw.resize(static_cast<std::size_t>(got));
        carry_ += raw;
        const bool last = got == 0;
        if (!bomChecked_) {
            if (carry_.size() < 3 && !last) {
                continue;
            }
            if (carry_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                carry_.erase(0, 3);
            }
            bomChecked_ = true;
        }
        ConvertPiece(carry_, last, pending_, Replaced);
        if (last) {
            carry_.clear();
            end_ = true;
            prefix_.clear();
        }
    }
    const std::size_t k = std::min(n, pending_.size() - pendingAt_);
    pending_.copy(buf, k, pendingAt_);
    pendingAt_ += k;
    return static_cast<long>(k);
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
