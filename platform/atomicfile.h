#pragma once
// The one writer of every file the program replaces (memo files, palnote.ini,
// the command line's outputs). The bytes go to a temporary file beside the
// target, which takes the target's name only once every byte is on disk: a
// reader, a crash or a failure sees the complete old file or the complete new one.
//
// The rules, the same for every caller:
//  - the temporary file has no name while it is written (O_TMPFILE) where the
//    file system allows it, so nothing is left when the program is killed; it
//    is linked in as ".NAME.XXXXXX" in the target's folder (NAME cut so that the
//    whole stays a valid name) just before it takes the target's name. Where an
//    unnamed file cannot be made it is ".NAME.XXXXXX" from the start, removed on
//    failure and when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the program
//    (signalcleanup.h);
//  - a symbolic link is followed to the file it names, also when that file does
//    not exist yet; the file is replaced (or created) and the link kept. A link in
//    a sticky folder others may write is followed only when it is the user's or
//    the folder owner's, as the system's protected_symlinks rule has it;
//  - a directory, device, pipe or socket is refused, never replaced;
//  - an existing file the user may not write is refused, as a plain write is;
//    so is one in a sticky folder the group or others may write that is neither the user's
//    nor the folder owner's, as protected_regular has it: another user may
//    have planted it there to be given the memos;
//  - the new file takes the old file's owner and group where that is allowed,
//    and its mode, never more open than the old file; a new file gets the mode
//    asked for (0666 unless told) less the umask;
//  - where replacing would fail or lose something (the folder may not be
//    written, the file has other links, its owner or group cannot be kept), the
//    file is written in place instead: its old bytes are kept in memory and
//    written back when the write fails or one of those signals ends the program.
//    The file must then be readable too. So that a kill (SIGKILL, a power cut)
//    can never leave a mix of old and new bytes with no way back, the old bytes
//    are first put on disk beside it, as ".NAME.XXXXXX" until the new ones are
//    whole, unless a kept version holds them (OldBytesKept). Where the folder
//    takes no new file the copy goes to the user's private folder
//    ($XDG_CACHE_HOME/palnote, else ~/.cache/palnote, 0700, in a base folder
//    of the user's own that no one else may write, used through one open
//    descriptor) under the same name; where neither can take it, the write is
//    refused (NoCopyFolderReason). Where the old bytes cannot go back, that
//    copy stays and the reason names it (OldBytesLeftInMessage).

#include <cstddef>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Platform {

// The reason shown for a target that is not a regular file.
extern const char* const NotRegularFileReason;
// "共有フォルダーにある他のユーザーのファイルです": the reason shown for a file in a
// sticky folder the group or others may write that is neither the user's nor the folder owner's.
extern const char* const OthersSharedFileReason;
// "元の内容は次のファイルに残っています: ": after a failed in-place write whose old bytes
// could not go back, joined to the reason on a line of its own with the name of
// their copy, which is then left in place.
extern const char* const OldBytesLeftInMessage;
// "フォルダーに書き込めないため、元の内容の控えを作れません": the reason for an in-place
// write refused because no copy of the old bytes could be made, neither beside the
// file (its folder takes no new file) nor in the private folder.
extern const char* const NoCopyFolderReason;

// Whether target could be replaced now, without touching anything: the folder
// may be written and the target is missing, or the target is a regular file the
// user may write (and read, where it would be written in place, and the folder
// takes the copy of its old bytes unless oldBytesKept). For a check before long
// work; reason gets the text a failed write would give.
bool CanReplaceFile(const std::string& target, std::string& reason, bool oldBytesKept = false);

class AtomicFile
{
public:
    AtomicFile() = default;
    // Without a Commit the temporary file is removed and the target stays as it was.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Before Open: the file, new or old, ends up no more open than mode; an
    // existing file the user may not narrow (another user's) is refused.
    void LimitMode(mode_t mode) { mostOpen_ = mode; }
    // Before Open: a kept version already holds the old bytes on disk, so an
    // in-place write needs no copy of its own.
    void OldBytesKept() { oldBytesKept_ = true; }

    // newFileMode: the mode of a file made afresh, less the umask.
    bool Open(const std::string& target, mode_t newFileMode = 0666);
    bool Write(const std::string& bytes);
    // Makes the new file durable and puts it in place of the target.
    bool Commit();

    // Whether Open chose to write the target in place (see the rules above).
    bool InPlace() const { return inPlace_; }

    // Why the first failing step failed: the system's error text, or NotRegularFileReason.
    const std::string& Reason() const { return reason_; }

private:
    friend bool WriteKeptVersion(const std::string&, const std::string&, const struct stat&, std::string&);

    bool Fail(int err);
    bool OpenKept(const std::string& keptName, const struct stat& of);
    bool TakeOwnerAndMode(const struct stat& of);
    bool MakeTemporary(mode_t mode, int& err);
    bool OpenInPlace(const struct stat& old);
    bool CopyOldBytes();
    void DropCopy();
    bool WriteAll(const char* bytes, std::size_t size);
    bool CommitInPlace();
    bool PutBack();
    void KeepCopy();
    void DropTemporary();

    std::string target_;
    std::string temp_; // "" while the temporary file has no name
    bool unnamed_ = false;
    int fd_ = -1;
    int entry_ = -1; // in the signal cleanup table
    mode_t mostOpen_ = 07777;
    bool oldBytesKept_ = false;
    bool kept_ = false; // writing a kept version (WriteKeptVersion's rules)
    std::size_t written_ = 0;
    std::string reason_;
    // In place: the old bytes, and the new ones held back until Commit, with the
    // end of each Write so the disk sees the same writes as a replacement.
    bool inPlace_ = false;
    std::string old_;
    std::string pending_;
    std::vector<std::size_t> ends_;
    std::string copy_; // the old bytes on disk while the file is written in place
    std::string copyBeside_; // a name in the folder that takes that copy
    int copyDir_ = -1; // that folder, open, when it is the private one
    int copyEntry_ = -1;
};

// Open, Write and Commit in one; on failure reason (when given) says why.
bool WriteFileAtomically(const std::string& target, const std::string& bytes, std::string* reason = nullptr,
                         mode_t newFileMode = 0666);

// The one place a kept version (NAME~) is written: bytes, the old content of the
// file of, go to keptName, which ends up a regular file with one link, of the
// file's owner and group where that is allowed (as a new file in its place would
// be), else the user's own, and never more open than the file. A link, a pipe, another name of
// a file, another user's file standing at keptName is never written through: a
// new file takes its name. keptName itself is never followed. False with reason
// when no kept version could be made (a folder there, a folder that takes no
// new file, a full disk); keptName is then as it was.
bool WriteKeptVersion(const std::string& keptName, const std::string& bytes, const struct stat& of,
                      std::string& reason);

// Reads the regular file target (links followed as Open follows them) whole;
// false with errno when it cannot be read.
bool ReadWholeFile(const std::string& target, std::string& bytes, struct stat& st);

// Test seam: true makes the old bytes of a failed in-place write fail to go back,
// as on a disk that fails for good. False unless told.
void SetPutBackFails(bool fails);

// Test seam: false makes every temporary file a named one from the start, as on
// a file system without unnamed files. True unless told.
void SetUnnamedTemporaryFiles(bool allowed);

// Test seam: called before each write with the bytes written to that file so
// far; returning true makes that write fail as an I/O error. While it is set,
// the bytes of one Write go out 16 at a time, each piece a write that asks it,
// so a fault can strike inside a large Write. Every file this writer writes
// passes it. An empty hook removes it.
void SetWriteFaultHook(std::function<bool(std::size_t bytesWritten)> hook);

} // namespace Platform
