#pragma once
// The encoding of a file read as input (memo files, text files, forum logs).
// The organizer's files are Shift-JIS, today's are mostly UTF-8: a UTF-8 file is
// turned into Shift-JIS where it is read, so that every rule after it counts
// Shift-JIS bytes exactly as for the same text in a Shift-JIS file.

#include <cstddef>
#include <memory>
#include <string>

namespace TextInput {

enum class Encoding
{
    Auto, // UTF-8 when it starts with a byte-order mark or is valid UTF-8 with a multi-byte character
    Sjis, // always Shift-JIS, as read
    Utf8 // always UTF-8
};

// For every later read (palnote-cli --encoding); Auto at start.
void SetEncoding(Encoding encoding);
Encoding CurrentEncoding();

// Sets an encoding for its lifetime, then puts the former one back.
class ScopedEncoding
{
public:
    explicit ScopedEncoding(Encoding encoding)
        : former_(CurrentEncoding())
    {
        SetEncoding(encoding);
    }
    ~ScopedEncoding() { SetEncoding(former_); }
    ScopedEncoding(const ScopedEncoding&) = delete;
    ScopedEncoding& operator=(const ScopedEncoding&) = delete;

private:
    Encoding former_;
};

// True when bytes (a whole file) are read as UTF-8 under Auto.
bool LooksUtf8(const std::string& bytes);

// UTF-8 -> Shift-JIS. A character without a Shift-JIS form, and a byte that is
// no UTF-8, becomes the geta mark; each such character is added to replaced once.
std::string ToSjis(const std::string& utf8, std::string& replaced);

// The text of an open input as Shift-JIS, read piece by piece: the bytes
// themselves, or their conversion from UTF-8. A regular file is looked at whole
// before it is read; a pipe by its first megabyte, so that it is still read as
// a stream. Characters replaced by the geta mark are kept for ShowReplaced.
class Source
{
public:
    // Takes fd; it is closed with the Source.
    explicit Source(int fd);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Decides the encoding; false when the input could not be read.
    bool Open();
    // As read(2): bytes given, 0 at the end, -1 with errno on a read error.
    long Read(char* buf, std::size_t n);
    bool FromUtf8() const { return convert_; }

private:
    long ReadRaw(char* buf, std::size_t n);
    bool OpenRegular();
    bool OpenStream();

    int fd_;
    bool convert_ = false;
    bool bomChecked_ = false;
    bool end_ = false;
    // Raw bytes read ahead to decide, given out before any further read.
    std::unique_ptr<char[]> ahead_;
    std::size_t aheadSize_ = 0;
    std::size_t aheadAt_ = 0;
    std::unique_ptr<char[]> raw_; // a piece read for conversion
    std::string carry_; // raw bytes of a sequence not yet complete
    std::string pending_; // converted bytes not yet given out
    std::size_t pendingAt_ = 0;
};

// The characters replaced since the last call ("" when none), then forgotten.
std::string TakeReplaced();

// After a command that read input: the one message naming the replaced
// characters, when there were any.
void ShowReplaced();

// The message ShowReplaced shows for these characters.
std::string ReplacedMessage(const std::string& chars);

} // namespace TextInput
