#pragma once
// The opening of a file that is read as input (a memo file, palnote.ini, a file
// to import): one rule for every reader, so that none can be held up by a
// device or a named pipe given by mistake.

#include <cstddef>
#include <string>

namespace Platform {

enum class InputKind
{
    RegularFile, // a regular file only
    FileOrPipe // also a named pipe, opened as usual, which waits for its writer
};

enum class InputCheck
{
    LookFirst, // a path seen to be no such file is not even opened (opening a device may act on it)
    OpenFirst // opened, then refused: a named pipe given by mistake is opened and closed, releasing its writer
};

// Opens path for reading; -1 when it cannot be opened or is not of kind.
// Everything but a named pipe taken as one is opened without blocking and
// looked at once open, in case a file was swapped in between. The descriptor
// that is returned blocks on reads. missing, when given, tells whether the
// file is not there at all.
int OpenInputFile(const std::string& path, InputKind kind, InputCheck check, bool* missing = nullptr);

// As read(2), tried again when a signal cut it short.
long ReadSome(int fd, char* buf, std::size_t n);

} // namespace Platform
