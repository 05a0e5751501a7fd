/*
 * Hands text out as Shift-JIS: UTF-8 input is converted while it is read, other input passes
 * through byte for byte. A Source takes over a descriptor; its Open must come before Read, because
 * it decides, from the setting or from the bytes themselves, whether to convert. Read draws raw
 * bytes through ReadRaw, first from the look-ahead Open left and then from the descriptor, and
 * sends them through ConvertPiece. What Shift-JIS cannot hold becomes a geta mark and is noted in
 * one list shared by all Sources, which TakeReplaced empties.
 */
#include "formats/textinput.h"

#include "platform/inputfile.h"
#include "platform/messagebox.h"
#include "text/sjistext.h"
#include "text/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TextInput {
namespace {

// Looked at only by Source::Open, so a change does not touch a Source already open; LooksUtf8 and
// ToSjis ignore it.
Encoding CurrentSetting = Encoding::Auto;
std::string Replaced;

constexpr std::size_t Chunk = 64 * 1024;
using Utf8::Bom;
// Held as UTF-8: ConvertRun puts it into text still to be converted, while ConvertPiece has to
// pass it through Sjis::SJ first.
const char* const Geta = "〓";
const char* const NotUtf8 = "\xEF\xBF\xBD"; // U+FFFD names a byte that is no UTF-8

using Utf8::Seq;
using Utf8::SeqAt;

Seq SeqAt(const std::string& s, std::size_t i, std::size_t& n)
{
    return SeqAt(s.data(), s.size(), i, n);
}

bool StartsWithBom(const char* s, std::size_t size)
{
    return size >= 3 && std::memcmp(s, Bom, 3) == 0;
}

// Keeps each character once, in order of first appearance. A plain substring search is enough,
// since one whole UTF-8 character never matches across the boundary of two others.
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
    // Second attempt: the run is rebuilt with a geta mark for each character listed in bad, then
    // converted again as a whole.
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
        // The rest of this sequence may come with the next piece: of a text ending in E3 81, those
        // two bytes stay behind until 82 completes them.
        if (seq == Seq::Truncated && !last) {
            break;
        }
        ConvertRun(text.substr(runStart, i - runStart), out, replaced);
        out += Sjis::SJ(Geta);
        Note(replaced, NotUtf8);
        // Steps over one byte only, so that a valid sequence right after a bad byte is still
        // found. E3 81 at the very end of the data therefore gives two marks, one per byte.
        ++i;
        runStart = i;
    }
    ConvertRun(text.substr(runStart, i - runStart), out, replaced);
    text.erase(0, i);
}

using Platform::ReadSome;

// 1 UTF-8, 0 not, -1 unreadable. Reads fd from its start; the first piece read
// (up to Chunk bytes) is left in first, its size in firstSize, and total counts
// every byte read, so that the caller reads again only what lies past first.
int DetectUtf8(int fd, char* first, std::size_t& firstSize, std::size_t& total)
{
    long got = ReadSome(fd, first, Chunk);
    if (got < 0) {
        return -1;
    }
    firstSize = total = static_cast<std::size_t>(got);
    std::unique_ptr<char[]> buf;
    const char* piece = first;
    std::string text; // a sequence cut by the end of a piece, then the next piece
    // The end is seen only by a read of 0 bytes, which gives the loop one last turn with nothing
    // new; a sequence still waiting in text then counts as cut off, and the answer is 0.
    bool end = got == 0;
    bool bomPending = true;
    bool multi = false;
    for (;;) {
        const char* s = piece;
        std::size_t size = static_cast<std::size_t>(got);
        // A piece is copied only when a cut sequence waits in front of it; otherwise it is tested
        // where it lies.
        if (!text.empty()) {
            text.append(piece, size);
            s = text.data();
            size = text.size();
        }
        if (bomPending && size >= 3) {
            if (StartsWithBom(s, size)) {
                return 1;
            }
            bomPending = false;
        }
        std::size_t i = 0;
        while (i < size) {
            std::size_t n = 1;
            const Seq seq = SeqAt(s, size, i, n);
            if (seq == Seq::Invalid || (seq == Seq::Truncated && end)) {
                return 0;
            }
            if (seq == Seq::Truncated) {
                break;
            }
            multi = multi || n > 1;
            i += n;
        }
        // s may point into text itself, so the remainder is built as a separate string before it
        // replaces text.
        text = std::string(s + i, size - i);
        if (end) {
            break;
        }
        if (!buf) {
            buf.reset(new char[Chunk]);
        }
        got = ReadSome(fd, buf.get(), Chunk);
        if (got < 0) {
            return -1;
        }
        total += static_cast<std::size_t>(got);
        end = got == 0;
        piece = buf.get();
    }
    // Pure ASCII answers 0: its bytes are the same either way, so no conversion is needed.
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

// The same test for bytes already in memory: a BOM decides at once, else every sequence must be
// valid and at least one longer than a byte. A sequence cut off at the end makes it false.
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

// Adds to replaced without clearing it, and leaves the shared list alone. The text is complete, so
// it is converted as a last piece.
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

// The Source owns the descriptor from construction on, so the caller must not close it, even when
// Open fails.
Source::~Source()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool Source::Open()
{
    // A fixed setting decides without reading anything, so no look-ahead is made and ReadRaw goes
    // straight to the descriptor.
    if (CurrentSetting != Encoding::Auto) {
        convert_ = CurrentSetting == Encoding::Utf8;
        return true;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        return false;
    }
    return S_ISREG(st.st_mode) ? OpenRegular() : OpenStream();
}

bool Source::OpenRegular()
{
    ahead_.reset(new char[Chunk]);
    std::size_t total = 0;
    const int utf8 = DetectUtf8(fd_, ahead_.get(), aheadSize_, total);
    if (utf8 < 0) {
        return false;
    }
    // The first piece is given out from ahead_; only what the test read past it is read again.
    const auto resume = static_cast<off_t>(aheadSize_);
    // When the test stopped within the first piece, or that piece was the whole file, the
    // descriptor already stands right behind it. If 65536 bytes came first and 200000 were read in
    // all, it goes back to 65536.
    if (total != aheadSize_ && ::lseek(fd_, resume, SEEK_SET) != resume) {
        return false;
    }
    convert_ = utf8 == 1;
    return true;
}

// A pipe cannot be rewound, so everything read for the test is kept in ahead_ and given out later.
// The decision rests on this look-ahead alone.
bool Source::OpenStream()
{
    constexpr std::size_t Ahead = 1024 * 1024;
    // A read may start just below Ahead and fill a whole chunk.
    ahead_.reset(new char[Ahead + Chunk]);
    bool end = false;
    while (!end && aheadSize_ < Ahead) {
        const long got = ReadSome(fd_, ahead_.get() + aheadSize_, Chunk);
        if (got < 0) {
            return false;
        }
        aheadSize_ += static_cast<std::size_t>(got);
        end = got == 0;
    }
    end_ = end;
    // A sequence cut by the end of the look-ahead is no fault: it goes on after it.
    const char* const prefix = ahead_.get();
    const std::size_t size = aheadSize_;
    std::size_t n = 1;
    // A BOM only spares the search for a first multibyte character; the second loop still checks
    // the whole look-ahead.
    bool multi = StartsWithBom(prefix, size);
    bool valid = true;
    for (std::size_t i = 0; valid && !multi && i < size; i += n) {
        const Seq seq = SeqAt(prefix, size, i, n);
        valid = seq == Seq::Valid || (seq == Seq::Truncated && !end);
        multi = seq == Seq::Valid && n > 1;
        if (seq == Seq::Truncated) {
            break;
        }
    }
    if (multi) {
        // The rest of the look-ahead must hold up too.
        for (std::size_t i = 0; i < size; i += n) {
            const Seq seq = SeqAt(prefix, size, i, n);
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
    if (aheadAt_ < aheadSize_) {
        const std::size_t k = std::min(n, aheadSize_ - aheadAt_);
        std::memcpy(buf, ahead_.get() + aheadAt_, k);
        aheadAt_ += k;
        // The look-ahead can be over 1 MiB, so it is freed as soon as it is used up. A read never
        // joins its tail with fresh bytes; it just returns fewer than n.
        if (aheadAt_ == aheadSize_) {
            ahead_.reset();
        }
        return static_cast<long>(k);
    }
    if (end_) {
        return 0;
    }
    const long got = ReadSome(fd_, buf, n);
    if (got == 0) {
        end_ = true;
    }
    return got;
}

long Source::Read(char* buf, std::size_t n)
{
    if (!convert_) {
        return ReadRaw(buf, n);
    }
    // A piece may convert to nothing, for instance when it holds only part of a character.
    // Returning 0 then would tell the caller that the data have ended, so reading goes on until
    // there is output or a real end.
    while (pendingAt_ >= pending_.size()) {
        pending_.clear();
        pendingAt_ = 0;
        // end_ alone is not enough: OpenStream may set it while the look-ahead is still unread.
        if (end_ && aheadAt_ >= aheadSize_ && carry_.empty()) {
            return 0;
        }
        if (!raw_) {
            raw_.reset(new char[Chunk]);
        }
        const long got = ReadRaw(raw_.get(), Chunk);
        if (got < 0) {
            return -1;
        }
        carry_.append(raw_.get(), static_cast<std::size_t>(got));
        const bool last = got == 0;
        if (!bomChecked_) {
            // The BOM itself may arrive in parts, so nothing is converted before three bytes are
            // there or the data end.
            if (carry_.size() < 3 && !last) {
                continue;
            }
            if (StartsWithBom(carry_.data(), carry_.size())) {
                carry_.erase(0, 3);
            }
            bomChecked_ = true;
        }
        ConvertPiece(carry_, last, pending_, Replaced);
        if (last) {
            carry_.clear();
            end_ = true;
            ahead_.reset();
            aheadAt_ = aheadSize_ = 0;
        }
    }
    // Converted text may exceed n, as a single bad byte becomes a two-byte mark; the rest waits in
    // pending_ for the next call.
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
            // Guarantees a step forward of one byte where chars holds something that is not a
            // valid sequence.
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
    // Taking the list also empties it, so a second call without new replacements shows nothing.
    const std::string chars = TakeReplaced();
    if (!chars.empty()) {
        Platform::MsgBox(ReplacedMessage(chars), Platform::vbExclamation);
    }
}

} // namespace TextInput
