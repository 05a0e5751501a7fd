#pragma once
// The one writer of every file the program replaces (memo files, palnote.ini,
// the command line's outputs). The bytes go to a temporary file beside the
// target, which takes the target's name only once every byte is on disk: a
// reader, a crash or a failure sees the complete old file or the complete new one.
//
// The rules, the same for every caller:
//  - the temporary file is ".NAME.XXXXXX" in the target's folder (NAME cut so
//    that the whole stays a valid name), made afresh, removed on failure;
//  - a symbolic link is followed to the file it names, also when that file does
//    not exist yet; the file is replaced (or created) and the link kept;
//  - a directory, device, pipe or socket is refused, never replaced;
//  - an existing file the user may not write is refused, as a plain write is;
//  - the new file takes the old file's owner and group where that is allowed,
//    and its mode, never more open than the old file; a new file gets 0666
//    less the umask.

#include <cstddef>
#include <functional>
#include <string>

namespace Platform {

// The reason shown for a target that is not a regular file.
extern const char* const NotRegularFileReason;

// Whether target could be replaced now, without touching anything: the folder
// exists and may be written, the target is missing or a regular file the user
// may write. For a check before long work; reason gets the text a failed
// write would give.
bool CanReplaceFile(const std::string& target, std::string& reason);

class AtomicFile
{
public:
    AtomicFile() = default;
    // Without a Commit the temporary file is removed and the target stays as it was.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open(const std::string& target);
    bool Write(const std::string& bytes);
    // Makes the new file durable and puts it in place of the target.
    bool Commit();

    // Why the first failing step failed: the system's error text, or NotRegularFileReason.
    const std::string& Reason() const { return reason_; }

private:
    bool Fail(int err);

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    std::size_t written_ = 0;
    std::string reason_;
};

// Open, Write and Commit in one; on failure reason (when given) says why.
bool WriteFileAtomically(const std::string& target, const std::string& bytes, std::string* reason = nullptr);

// Test seam: called before each write with the bytes written to that file so
// far; returning true makes that write fail as an I/O error. Every file this
// writer writes passes it. An empty hook removes it.
void SetWriteFaultHook(std::function<bool(std::size_t bytesWritten)> hook);

} // namespace Platform
