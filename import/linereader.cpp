/*
 * Splits a byte stream into lines through one fixed buffer, so memory follows what the caller asks
 * for, not the length of a line. Open wraps the text source in a stdio stream; fill refills the
 * buffer from it once every byte there is used, and take moves line bytes on into part_. NextLine
 * must succeed before Want fetches anything, and ReadLine joins the two. The flag lineDone_ ties
 * them together: take and Want set it once the line's end is passed, and NextLine skips ahead
 * until it is set.
 */
#include "import/linereader.h"

#include "formats/textinput.h"
#include "platform/inputfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t ChunkSize = 64 * 1024;

// Offset of the first CR or LF in p[0, n), n when there is none.
std::size_t LineEnd(const char* p, std::size_t n)
{
    const void* lf = std::memchr(p, '\n', n);
    const std::size_t limit = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
    // Searching only up to the LF makes the nearer end win: in "ab\rcd\n" the LF is at 5 and the
    // CR at 2, so 2 is returned.
    const void* cr = std::memchr(p, '\r', limit);
    return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : limit;
}
} // namespace

LineReader::~LineReader()
{
    Close();
}

bool LineReader::Open(const std::string& path)
{
    Close();
    // Text comes from a file or a pipe; a directory, a terminal or a device
    // such as /dev/zero (one endless line) is no text file.
    const int fd = Platform::OpenInputFile(path, Platform::InputKind::FileOrPipe, Platform::InputCheck::OpenFirst);
    if (fd < 0) {
        return false;
    }
    auto source = std::make_unique<TextInput::Source>(fd);
    if (!source->Open()) {
        return false;
    }
    fromUtf8_ = source->FromUtf8();
    cookie_io_functions_t io {};
    io.read = [](void* cookie, char* buf, std::size_t n) -> ssize_t {
        return static_cast<TextInput::Source*>(cookie)->Read(buf, n);
    };
    io.close = [](void* cookie) {
        delete static_cast<TextInput::Source*>(cookie);
        return 0;
    };
    file_ = ::fopencookie(source.get(), "rb", io);
    if (!file_) {
        return false;
    }
    // From here the stream owns the source, and fclose deletes it through the close callback; on
    // the failure return above, the unique_ptr still does.
    source.release();
    buf_.assign(ChunkSize, 0);
    pos_ = len_ = 0;
    eof_ = failed_ = skipLF_ = inLine_ = false;
    lineDone_ = true;
    part_.clear();
    return true;
}

void LineReader::Close()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    eof_ = true;
}

bool LineReader::fill()
{
    if (pos_ < len_) {
        return true;
    }
    if (eof_ || !file_) {
        return false;
    }
    for (;;) {
        len_ = std::fread(buf_.data(), 1, buf_.size(), file_);
        pos_ = 0;
        if (len_ > 0) {
            break;
        }
        if (std::ferror(file_)) {
            if (errno == EINTR) {
                std::clearerr(file_);
                continue;
            }
            failed_ = true;
        }
        eof_ = true;
        return false;
    }
    // The previous chunk ended in CR, so an LF here is the second half of that line end and not an
    // empty line. If it was the only byte, the nested call reads the next chunk.
    if (skipLF_) {
        skipLF_ = false;
        if (buf_[pos_] == '\n') {
            ++pos_;
            return fill();
        }
    }
    return true;
}

void LineReader::take(std::size_t limit)
{
    while (!lineDone_ && limit > 0) {
        if (!fill()) {
            lineDone_ = true; // end of file ends the last line
            return;
        }
        const char* start = buf_.data() + pos_;
        std::size_t avail = len_ - pos_;
        std::size_t scan = std::min(avail, limit);
        std::size_t i = LineEnd(start, scan);
        part_.append(start, i);
        pos_ += i;
        limit -= i;
        if (i < scan) {
            char end = start[i];
            ++pos_;
            lineDone_ = true;
            if (end == '\r') {
                if (pos_ < len_) {
                    if (buf_[pos_] == '\n') {
                        ++pos_;
                    }
                } else {
                    skipLF_ = true;
                }
            }
        }
    }
}

bool LineReader::NextLine()
{
    // Skip what is left of the current line.
    while (!lineDone_) {
        // Emptied each round, so skipping a huge line never holds more than one chunk of it.
        part_.clear();
        take(ChunkSize);
    }
    part_.clear();
    // Text ending in a line end gives no extra empty line: "a\n" is one line.
    if (!fill()) {
        inLine_ = false;
        return false;
    }
    inLine_ = true;
    lineDone_ = false;
    return true;
}

void LineReader::Want(std::size_t n)
{
    if (!inLine_ || part_.size() >= n) {
        return;
    }
    take(n - part_.size());
    // A line end right after the wanted bytes: notice it now, so that
    // Complete() is exact for a line of exactly n bytes.
    if (!lineDone_ && fill()) {
        char c = buf_[pos_];
        if (c == '\r' || c == '\n') {
            take(1);
        }
    } else if (!lineDone_) {
        lineDone_ = true;
    }
}

void LineReader::Consume(std::size_t n)
{
    part_.erase(0, std::min(n, part_.size()));
}

bool LineReader::ReadLine(std::string& line)
{
    if (!NextLine()) {
        return false;
    }
    Want(std::string::npos);
    // The swap leaves the caller's old string in part_, hence the clear.
    line.swap(part_);
    part_.clear();
    return true;
}
