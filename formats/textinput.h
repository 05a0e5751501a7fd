#pragma once
// The encoding of a file read as input (memo files, text files, forum logs).
// The organizer's files are Shift-JIS, today's are mostly UTF-8: a UTF-8 file is
// turned into Shift-JIS where it is read, so that every rule after it counts
// Shift-JIS bytes exactly as for the same text in a Shift-JIS file.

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

// Takes the open descriptor fd of an input and returns one to read its text
// from as Shift-JIS (fd itself, or an anonymous file holding the converted
// text, fd then closed); -1 (fd closed) when the input could not be read.
// fromUtf8 tells whether it was converted. Characters replaced by the geta
// mark are kept for ShowReplaced.
int OpenAsSjis(int fd, bool& fromUtf8);

// The characters replaced since the last call ("" when none), then forgotten.
std::string TakeReplaced();

// After a command that read input: the one message naming the replaced
// characters, when there were any.
void ShowReplaced();

// The message ShowReplaced shows for these characters.
std::string ReplacedMessage(const std::string& chars);

} // namespace TextInput
