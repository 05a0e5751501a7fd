#pragma once
// Reads a text file line by line as a stream. A line ends at CR LF, at a lone
// CR or at a bare LF; the end is not part of the line, and a last line without
// an end is read as well. A line can be fetched piecewise, so a huge line never
// has to be held whole when only its front is needed.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class LineReader
{
public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False when the file cannot be opened for reading. A UTF-8 file is read
    // as its Shift-JIS conversion (TextInput::Source).
    bool Open(const std::string& path);
    // The open file was UTF-8.
    bool FromUtf8() const { return fromUtf8_; }
    void Close();
    // A read error happened; reading stopped there as if the file had ended.
    bool Failed() const { return failed_; }

    // Moves to the next line, dropping what is left of the current one.
    // False at the end of the file.
    bool NextLine();

    // Fetches bytes of the current line until at least n unconsumed bytes are
    // held or the line is held to its end.
    void Want(std::size_t n);
    // The fetched, unconsumed bytes of the current line.
    const std::string& Part() const { return part_; }
    // True when Part() reaches the end of the line.
    bool Complete() const { return lineDone_; }
    // Drops the first n bytes of Part().
    void Consume(std::size_t n);

    // NextLine and the whole line in one step.
    bool ReadLine(std::string& line);

private:
    bool fill();
    // Copies line bytes from the buffer into part_, at most limit bytes.
    void take(std::size_t limit);

    std::FILE* file_ = nullptr;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    bool skipLF_ = false; // the last line ended at a CR; a following LF belongs to it
    bool inLine_ = false; // NextLine has started a line
    bool lineDone_ = true; // the current line's end has been passed
    bool fromUtf8_ = false;
    std::string part_;
};
