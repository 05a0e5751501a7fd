#include "platform/atomicfile.h"

#include "platform/inputfile.h"
#include "platform/signalcleanup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

const char* const NotRegularFileReason = "通常のファイルではありません";
const char* const OthersSharedFileReason = "共有フォルダーにある他のユーザーのファイルです";
const char* const OldBytesLeftInMessage = "元の内容は次のファイルに残っています: ";
const char* const NoCopyFolderReason = "フォルダーに書き込めないため、元の内容の控えを作れません";

namespace {

constexpr int NotRegular = -1; // errors of our own, next to the errno values
constexpr int OthersShared = -2;
constexpr int MaxLinkHops = 40; // as the kernel allows
constexpr std::size_t FaultPiece = 16; // bytes per write while the fault hook is set

bool unnamedAllowed = true;
bool putBackFails = false;

std::function<bool(std::size_t)>& WriteFaultHook()
{
    static std::function<bool(std::size_t)> hook;
    return hook;
}

std::string ReasonText(int err)
{
    return err == NotRegular  ? std::string(NotRegularFileReason)
        : err == OthersShared ? std::string(OthersSharedFileReason)
                              : std::string(std::strerror(err));
}

// The folder part with its slash ("" for a bare name).
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FolderToOpen(const std::string& path)
{
    const std::string folder = FolderOf(path);
    return folder.empty() ? std::string(".") : folder;
}

// A link in a sticky folder others may write is followed, and a file there
// written, only when it is the user's or the folder owner's: another user may
// plant links and files there (the system's protected_symlinks and
// protected_regular rules). For a file, a folder the group may write is shared
// too: a member of the group may have planted it. shared: the write bits that
// make the folder shared.
bool MayFollow(const std::string& link, const struct stat& st, mode_t shared = S_IWOTH)
{
    struct stat folder
    {
    };
    if (::stat(FolderToOpen(link).c_str(), &folder) != 0) {
        return true; // the lstat of the link itself already went through it
    }
    const bool open = (folder.st_mode & S_ISVTX) && (folder.st_mode & shared);
    return !open || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

struct Resolved
{
    std::string Path; // the file to replace or create, links followed
    bool Exists = false;
    struct stat St
    {
    };
};

// Follows links one by one rather than with realpath, so a link to a file that
// does not exist yet still leads to the name to create. 0, or why the target
// cannot be replaced.
int Resolve(const std::string& name, Resolved& r)
{
    if (name.empty()) {
        return ENOENT;
    }
    std::string path = name;
    for (int hops = 0;; ++hops) {
        if (::lstat(path.c_str(), &r.St) != 0) {
            if (errno != ENOENT) {
                return errno;
            }
            r.Path = path;
            r.Exists = false;
            return 0;
        }
        if (!S_ISLNK(r.St.st_mode)) {
            break;
        }
        if (hops == MaxLinkHops) {
            return ELOOP;
        }
        if (!MayFollow(path, r.St)) {
            return EACCES;
        }
        char to[PATH_MAX + 1];
        const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
        if (n < 0) {
            return errno;
        }
        if (n == 0 || static_cast<std::size_t>(n) == sizeof to) {
            return n == 0 ? ENOENT : ENAMETOOLONG;
        }
        // A relative link is relative to the folder that holds the link.
        path = to[0] == '/' ? std::string(to, static_cast<std::size_t>(n))
                            : FolderOf(path) + std::string(to, static_cast<std::size_t>(n));
    }
    r.Path = path;
    r.Exists = true;
    if (S_ISDIR(r.St.st_mode)) {
        return EISDIR;
    }
    // Renaming would put a plain file in place of a device, a pipe or a socket.
    if (!S_ISREG(r.St.st_mode)) {
        return NotRegular;
    }
    return 0;
}

// Renaming would replace even a file the user may not write; refuse as a plain write would.
int CheckWritable(const Resolved& r)
{
    if (r.Exists && ::faccessat(AT_FDCWD, r.Path.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno;
    }
    if (r.Exists && !MayFollow(r.Path, r.St, S_IWGRP | S_IWOTH)) {
        return OthersShared;
    }
    return 0;
}

// ".NAME.XXXXXX" beside the target, NAME cut (at a character boundary) so the whole fits a name.
std::string TempName(const std::string& target, std::random_device& random)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string folder = FolderOf(target);
    std::string base = target.substr(folder.size());
    const std::size_t room = NAME_MAX - 8;
    if (base.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        base.resize(cut);
    }
    std::string name = folder + "." + base + ".";
    for (int i = 0; i < 6; ++i) {
        name += digits[random() % (sizeof digits - 1)];
    }
    return name;
}

// The old file's owner and group where the system allows it (kept says whether
// both are); its mode, less what would open it to people it was closed to: the
// set-id bits of an owner or group not kept, and group rights a new group would
// get beyond what others had.
int KeepOwnerAndMode(int fd, const struct stat& old, mode_t mostOpen, bool& kept)
{
    struct stat now
    {
    };
    if (::fstat(fd, &now) != 0) {
        return errno;
    }
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Neither is permitted for this user: the new file is the user's own.
        }
        if (::fstat(fd, &now) != 0) {
            return errno;
        }
    }
    kept = now.st_uid == old.st_uid && now.st_gid == old.st_gid;
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid) {
        mode &= ~static_cast<mode_t>(S_ISUID);
    }
    if (now.st_gid != old.st_gid) {
        const mode_t group = mode & 070 & ((mode & 07) << 3);
        mode = (mode & ~static_cast<mode_t>(S_ISGID | 070)) | group;
    }
    return ::fchmod(fd, mode & mostOpen) == 0 ? 0 : errno;
}

bool InGroup(gid_t gid)
{
    if (gid == ::getegid()) {
        return true;
    }
    gid_t groups[NGROUPS_MAX];
    const int n = ::getgroups(NGROUPS_MAX, groups);
    return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// An unnamed file needs /proc to get a name; without it every temporary file is named.
bool UnnamedPossible()
{
    return unnamedAllowed && ::access("/proc/self/fd", X_OK) == 0;
}

std::string FdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Every byte from the start of fd, without the fault hook; false with errno.
bool PutAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            errno = n == 0 ? ENOSPC : errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The last part of path, for a name relative to its folder's descriptor.
std::string NameIn(const std::string& path)
{
    return path.substr(FolderOf(path).size());
}

// Removes a named file this writer made, with its entry in the signal cleanup table;
// relative to the folder open as dir when one is given.
void RemoveMade(std::string& name, int& entry, int dir = -1)
{
    if (name.empty()) {
        return;
    }
    SignalsHeld hold;
    if (dir >= 0) {
        ::unlinkat(dir, NameIn(name).c_str(), 0);
    } else {
        ::unlink(name.c_str());
    }
    ForgetOnSignal(entry);
    entry = -1;
    name.clear();
}

void SyncFolder(const std::string& path)
{
    const int dir = ::open(FolderToOpen(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// A new ".NAME.XXXXXX" beside target, entered for removal on a signal; the fd, or -1
// with errno. Made in the folder open as dir when one is given (target's folder then
// only names it).
int CreateNamed(const std::string& target, mode_t mode, std::string& name, int& entry, int dir = -1)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TempName(target, random);
        SignalsHeld hold;
        const std::string at = dir >= 0 ? NameIn(name) : name;
        const int fd = ::openat(dir >= 0 ? dir : AT_FDCWD, at.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            entry = RemoveOnSignal(at, dir);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file fd a new ".NAME.XXXXXX" beside target, entered for removal on a signal.
int LinkUnnamed(int fd, const std::string& target, std::string& name, int& entry)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TempName(target, random);
        SignalsHeld hold;
        if (::linkat(AT_FDCWD, FdPath(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            entry = RemoveOnSignal(name);
            return 0;
        }
        if (errno != EEXIST) {
            name.clear();
            return errno;
        }
    }
    name.clear();
    return EEXIST;
}

// Whether a replacement would fail or lose something the old file had: a folder
// the user may not write, the other names of a hard-linked file, an owner or a
// group the user cannot give the new file.
bool ReplacingLoses(const Resolved& r)
{
    if (!r.Exists) {
        return false;
    }
    if (r.St.st_nlink > 1 || ::faccessat(AT_FDCWD, FolderToOpen(r.Path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return true;
    }
    return ::geteuid() != 0 && (r.St.st_uid != ::geteuid() || !InGroup(r.St.st_gid));
}

// The user's private folder for copies of old bytes that cannot go beside their
// file: $XDG_CACHE_HOME/palnote, else ~/.cache/palnote, made 0700 and used only
// when it is the user's own folder that no one else may enter, in a base folder of
// the user's own that no one else may write (else another user could move or swap
// it). Open as the descriptor returned, which every use goes through, with its
// name in folder; -1 when there is none.
int PrivateFolder(std::string& folder)
{
    std::string base;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        const struct passwd* pw = home && home[0] == '/' ? nullptr : ::getpwuid(::geteuid());
        if (!(home && home[0] == '/') && !(pw && pw->pw_dir && pw->pw_dir[0] == '/')) {
            return -1;
        }
        base = std::string(home && home[0] == '/' ? home : pw->pw_dir) + "/.cache";
    }
    ::mkdir(base.c_str(), 0700);
    // Links to the base are followed; what counts is the folder they lead to.
    const int baseFd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) {
        return -1;
    }
    struct stat st
    {
    };
    if (::fstat(baseFd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(baseFd);
        return -1;
    }
    ::mkdirat(baseFd, "palnote", 0700);
    const int fd = ::openat(baseFd, "palnote", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(baseFd);
    if (fd < 0) {
        return -1;
    }
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        || ::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        ::close(fd);
        return -1;
    }
    folder = base + "/palnote/";
    return fd;
}

// Where the copy of path's old bytes goes, as a name whose folder takes it: path
// itself when its folder may be written, else its name in the private folder, then
// open as dir (the caller closes it). false when neither can take it.
bool CopyBeside(const std::string& path, std::string& beside, int& dir)
{
    dir = -1;
    if (::faccessat(AT_FDCWD, FolderToOpen(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        beside = path;
        return true;
    }
    std::string folder;
    dir = PrivateFolder(folder);
    beside = dir < 0 ? std::string() : folder + NameIn(path);
    return dir >= 0;
}

} // namespace

bool CanReplaceFile(const std::string& target, std::string& reason, bool oldBytesKept)
{
    Resolved r;
    int err = Resolve(target, r);
    if (err == 0) {
        err = CheckWritable(r);
    }
    if (err == 0 && !r.Exists && ::faccessat(AT_FDCWD, FolderToOpen(r.Path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        err = errno;
    }
    // Written in place, the old bytes must be read first so they can go back.
    if (err == 0 && ReplacingLoses(r) && ::faccessat(AT_FDCWD, r.Path.c_str(), R_OK, AT_EACCESS) != 0) {
        err = errno;
    }
    reason = err == 0 ? std::string() : ReasonText(err);
    // And a copy of them goes beside it (or to the private folder) first, unless a kept version holds them.
    std::string beside;
    int dir = -1;
    const bool noCopy = err == 0 && ReplacingLoses(r) && !oldBytesKept && !CopyBeside(r.Path, beside, dir);
    if (dir >= 0) {
        ::close(dir);
    }
    if (noCopy) {
        reason = NoCopyFolderReason;
        return false;
    }
    return err == 0;
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // An in-place write not committed left the file untouched.
    DropCopy();
    if (copyDir_ >= 0) {
        ::close(copyDir_);
    }
    RemoveMade(temp_, entry_);
}

bool AtomicFile::Open(const std::string& target, mode_t newFileMode)
{
    Resolved r;
    int err = Resolve(target, r);
    if (err == 0) {
        err = CheckWritable(r);
    }
    if (err != 0) {
        return Fail(err);
    }
    target_ = r.Path;
    if (ReplacingLoses(r)) {
        return OpenInPlace(r.St);
    }
    // Made with the old file's mode or the new file's, both less the umask, so it
    // is never more open than the old file while it is written.
    const mode_t mode = (r.Exists ? (r.St.st_mode & 0777) : (newFileMode & 0777)) & mostOpen_;
    if (!MakeTemporary(mode, err)) {
        // A folder that refuses new names still lets the file itself be written.
        if (r.Exists && (err == EACCES || err == EPERM)) {
            return OpenInPlace(r.St);
        }
        return Fail(err);
    }
    bool kept = true;
    if (r.Exists && (err = KeepOwnerAndMode(fd_, r.St, mostOpen_, kept)) != 0) {
        return Fail(err);
    }
    if (!kept) {
        DropTemporary();
        return OpenInPlace(r.St);
    }
    return true;
}

// The temporary file beside target_: unnamed where the file system allows it. False with err.
bool AtomicFile::MakeTemporary(mode_t mode, int& err)
{
    if (UnnamedPossible()) {
        fd_ = ::open(FolderToOpen(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        // Without support the system answers one of these; anything else a named file would meet too.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            err = errno;
            return false;
        }
    }
    fd_ = CreateNamed(target_, mode, temp_, entry_);
    if (fd_ < 0) {
        err = errno;
        temp_.clear();
        return false;
    }
    return true;
}

bool AtomicFile::OpenInPlace(const struct stat& old)
{
    inPlace_ = true;
    fd_ = ::open(target_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        return Fail(errno);
    }
    struct stat now
    {
    };
    if (::fstat(fd_, &now) != 0) {
        return Fail(errno);
    }
    if (!S_ISREG(now.st_mode)) {
        return Fail(NotRegular);
    }
    // Another file put there since the look.
    if (now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
        return Fail(EAGAIN);
    }
    // A file that cannot be narrowed (another user's) would take what it must not hold.
    if ((now.st_mode & 07777 & ~mostOpen_) != 0 && ::fchmod(fd_, now.st_mode & 07777 & mostOpen_) != 0) {
        return Fail(errno);
    }
    try {
        old_.reserve(static_cast<std::size_t>(std::max(now.st_size, old.st_size)));
        char buf[65536];
        for (;;) {
            const ssize_t n = ::pread(fd_, buf, sizeof buf, static_cast<off_t>(old_.size()));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return Fail(errno);
            }
            if (n == 0) {
                break;
            }
            old_.append(buf, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    // Their copy goes beside the file, or to the private folder, before it is written (CopyOldBytes).
    if (!oldBytesKept_ && !kept_ && !CopyBeside(target_, copyBeside_, copyDir_)) {
        reason_ = NoCopyFolderReason;
        return false;
    }
    return true;
}

// The old bytes on disk beside the file, synced, before a byte of it changes: a
// kill halfway then leaves them there. Only the user may read them.
bool AtomicFile::CopyOldBytes()
{
    const int fd = CreateNamed(copyBeside_, 0600, copy_, copyEntry_, copyDir_);
    if (fd < 0) {
        copy_.clear();
        return Fail(errno);
    }
    const bool ok = PutAll(fd, old_) && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) {
        DropCopy();
        return Fail(err);
    }
    if (copyDir_ >= 0) {
        ::fsync(copyDir_);
    } else {
        SyncFolder(copy_);
    }
    return true;
}

void AtomicFile::DropCopy()
{
    RemoveMade(copy_, copyEntry_, copyDir_);
}

bool AtomicFile::Write(const std::string& bytes)
{
    if (fd_ < 0) {
        return Fail(EBADF);
    }
    if (!inPlace_) {
        return WriteAll(bytes.data(), bytes.size());
    }
    // Held back, so the old file stays whole while the caller composes the new one.
    if (!reason_.empty()) {
        return false;
    }
    try {
        pending_ += bytes;
        ends_.push_back(pending_.size());
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    return true;
}

bool AtomicFile::WriteAll(const char* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        // Under the fault hook a write goes out in small pieces, so that a full
        // disk can strike inside one large write as it does on a real disk.
        std::size_t piece = size - done;
        if (WriteFaultHook()) {
            if (WriteFaultHook()(written_)) {
                return Fail(EIO);
            }
            piece = std::min(piece, FaultPiece);
        }
        const ssize_t n = ::write(fd_, bytes + done, piece);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(errno);
        }
        done += static_cast<std::size_t>(n);
        written_ += static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::Commit()
{
    if (fd_ < 0 || !reason_.empty()) {
        return Fail(EBADF);
    }
    if (inPlace_) {
        return CommitInPlace();
    }
    if (::fsync(fd_) != 0) {
        return Fail(errno);
    }
    if (unnamed_) {
        // Named only now, complete, for the moment until the rename.
        const int err = LinkUnnamed(fd_, target_, temp_, entry_);
        if (err != 0) {
            return Fail(err);
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        return Fail(errno);
    }
    {
        SignalsHeld hold;
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            return Fail(errno);
        }
        ForgetOnSignal(entry_);
        entry_ = -1;
        temp_.clear();
    }
    // The rename itself is durable once the folder is; a folder that cannot be synced is no failure of the save.
    SyncFolder(target_);
    return true;
}

bool AtomicFile::CommitInPlace()
{
    // A write past the file size limit fails (or ends the program) half done, and the old
    // bytes could not go back past it either: refuse before touching anything.
    struct rlimit limit
    {
    };
    const std::size_t largest = std::max(pending_.size(), old_.size());
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && largest > limit.rlim_cur) {
        return Fail(EFBIG);
    }
    if (!oldBytesKept_ && !kept_ && !CopyOldBytes()) {
        return false;
    }
    {
        SignalsHeld hold;
        entry_ = RestoreOnSignal(fd_, old_.data(), old_.size(), copyEntry_);
        // Then nothing puts the old bytes back on a signal: their copy must stay.
        if (entry_ < 0) {
            ForgetOnSignal(copyEntry_);
            copyEntry_ = -1;
        }
    }
    bool ok = true;
    std::size_t start = 0;
    for (const std::size_t end : ends_) {
        if (!(ok = WriteAll(pending_.data() + start, end - start))) {
            break;
        }
        start = end;
    }
    if (ok && ::ftruncate(fd_, static_cast<off_t>(pending_.size())) != 0) {
        ok = Fail(errno);
    }
    if (ok && ::fsync(fd_) != 0) {
        ok = Fail(errno);
    }
    if (!ok && !PutBack()) {
        KeepCopy();
    }
    {
        SignalsHeld hold;
        ForgetOnSignal(entry_);
        entry_ = -1;
    }
    DropCopy();
    if (!ok) {
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || Fail(errno);
}

// The old bytes over what the failed write left, without the fault hook: the blocks
// they need are still the file's, as nothing was cut before the write. Whether
// they are all back, on disk.
bool AtomicFile::PutBack()
{
    return !putBackFails && PutAll(fd_, old_) && ::ftruncate(fd_, static_cast<off_t>(old_.size())) == 0
        && ::fsync(fd_) == 0;
}

// The old bytes did not go back: their copy is the user's only old version now, so it
// stays, and the reason says where it is.
void AtomicFile::KeepCopy()
{
    if (copy_.empty()) {
        return;
    }
    {
        SignalsHeld hold;
        ForgetOnSignal(copyEntry_);
        copyEntry_ = -1;
    }
    reason_ += "\n" + std::string(OldBytesLeftInMessage) + copy_;
    copy_.clear();
}

void AtomicFile::DropTemporary()
{
    ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
    RemoveMade(temp_, entry_);
}

bool AtomicFile::Fail(int err)
{
    if (reason_.empty()) {
        reason_ = ReasonText(err);
    }
    return false;
}

bool WriteFileAtomically(const std::string& target, const std::string& bytes, std::string* reason, mode_t newFileMode)
{
    AtomicFile out;
    const bool ok = out.Open(target, newFileMode) && out.Write(bytes) && out.Commit();
    if (reason) {
        *reason = out.Reason();
    }
    return ok;
}

// A kept version is the user's own file of one name, or a new file takes the name.
bool AtomicFile::OpenKept(const std::string& keptName, const struct stat& of)
{
    kept_ = true;
    target_ = keptName;
    struct stat st
    {
    };
    const bool exists = ::lstat(keptName.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        return Fail(errno);
    }
    // A rename cannot put a file in place of a folder.
    if (exists && S_ISDIR(st.st_mode)) {
        return Fail(EISDIR);
    }
    const bool own = exists && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
    int err = 0;
    // Made for the user alone until it has the file's owner, group and mode.
    if (!MakeTemporary(of.st_mode & 0700, err)) {
        // Where no new file can be made, only the user's own file is written over, in place.
        if (own && (err == EACCES || err == EPERM)) {
            if (!OpenInPlace(st)) {
                return false;
            }
            struct stat now
            {
            };
            if (::fstat(fd_, &now) != 0 || now.st_uid != ::geteuid() || now.st_nlink != 1) {
                return Fail(EPERM);
            }
            return TakeOwnerAndMode(of);
        }
        return Fail(err);
    }
    return TakeOwnerAndMode(of);
}

// The kept version follows the rules of a new file in place of the one it keeps: the
// file's owner and group where allowed, else no group rights beyond the others'. The
// umask does not apply, and no set-id bit is kept.
bool AtomicFile::TakeOwnerAndMode(const struct stat& of)
{
    bool same = false;
    const int err = KeepOwnerAndMode(fd_, of, 0777, same);
    return err == 0 || Fail(err);
}

bool WriteKeptVersion(const std::string& keptName, const std::string& bytes, const struct stat& of, std::string& reason)
{
    AtomicFile out;
    const bool ok = out.OpenKept(keptName, of) && out.Write(bytes) && out.Commit();
    reason = out.Reason();
    return ok;
}

bool ReadWholeFile(const std::string& target, std::string& bytes, struct stat& st)
{
    Resolved r;
    const int err = Resolve(target, r);
    if (err != 0 || !r.Exists) {
        errno = err == 0 ? ENOENT : err == NotRegular ? EINVAL : err;
        return false;
    }
    const int fd = ::open(r.Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (::fstat(fd, &st) != 0 || st.st_dev != r.St.st_dev || st.st_ino != r.St.st_ino) {
        ::close(fd);
        errno = EAGAIN;
        return false;
    }
    bytes.clear();
    char buf[65536];
    for (;;) {
        const long n = ReadSome(fd, buf, sizeof buf);
        if (n <= 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return n == 0;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

void SetUnnamedTemporaryFiles(bool allowed)
{
    unnamedAllowed = allowed;
}

void SetPutBackFails(bool fails)
{
    putBackFails = fails;
}

void SetWriteFaultHook(std::function<bool(std::size_t bytesWritten)> hook)
{
    WriteFaultHook() = std::move(hook);
}

} // namespace Platform
