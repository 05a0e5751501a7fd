/*
 * Checks a path's kind before and after opening it, then hands back a blocking descriptor that the
 * caller reads through ReadSome and must close.
 */
#include "platform/inputfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

bool IsOfKind(const struct stat& st, InputKind kind)
{
    return S_ISREG(st.st_mode) || (kind == InputKind::FileOrPipe && S_ISFIFO(st.st_mode));
}

} // namespace

int OpenInputFile(const std::string& path, InputKind kind, InputCheck check, bool* missing)
{
    if (missing) {
        *missing = false;
    }
    struct stat st;
    // A failed stat is not final: the open below decides, and its errno sets missing.
    const bool seen = ::stat(path.c_str(), &st) == 0;
    if (check == InputCheck::LookFirst && seen && !IsOfKind(st, kind)) {
        return -1;
    }
    const bool fifo = kind == InputKind::FileOrPipe && seen && S_ISFIFO(st.st_mode);
    // With O_NONBLOCK a pipe without a writer opens at once, so an unwanted one reaches the fstat
    // check instead of hanging here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_NONBLOCK));
    if (fd < 0) {
        if (missing) {
            *missing = errno == ENOENT;
        }
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !IsOfKind(st, kind)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

long ReadSome(int fd, char* buf, std::size_t n)
{
    for (;;) {
        const ssize_t got = ::read(fd, buf, n);
        // End of file (0) and other errors (-1) go back to the caller.
        if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
        }
    }
}

} // namespace Platform
