#include "platform/signalcleanup.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

namespace {

const int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

enum State : int
{
    Free,
    Filling, // being written by the program: the handler leaves it alone
    Armed
};

enum Kind : int
{
    Remove,
    Restore
};

struct Entry
{
    std::atomic<int> Now {Free};
    Kind What = Remove;
    char Path[PATH_MAX] = {};
    int Fd = -1; // Restore: the file; Remove: the folder Path is relative to, or -1
    const char* Bytes = nullptr;
    std::size_t Size = 0;
    int Copy = -1; // the entry removing a copy of Bytes
};

// A few at a time at most: the save's temporary file, the receive file, a settings write.
constexpr int Slots = 16;
Entry table[Slots];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");

int Claim()
{
    for (int i = 0; i < Slots; ++i) {
        // Reset for each slot, since a failed exchange overwrites it with the state found.
        int expected = Free;
        if (table[i].Now.compare_exchange_strong(expected, Filling)) {
            return i;
        }
    }
    return -1;
}

// Whether every byte went back and the file was cut to them.
bool RestoreBytes(const Entry& e)
{
    std::size_t done = 0;
    while (done < e.Size) {
        const ssize_t n = ::pwrite(e.Fd, e.Bytes + done, e.Size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::ftruncate(e.Fd, static_cast<off_t>(e.Size)) == 0 && ::fsync(e.Fd) == 0;
}

extern "C" void OnFatalSignal(int sig)
{
    RunSignalCleanup();
    // Ends the program by the same signal once this handler returns, as if none had been installed.
    struct sigaction dfl
    {
    };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

} // namespace

void InstallSignalCleanup()
{
    // A write past the file size limit then fails with EFBIG, reported as a failed save,
    // instead of ending the program halfway through it.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int sig : Signals) {
        struct sigaction old
        {
        };
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction sa
        {
        };
        sa.sa_handler = OnFatalSignal;
        sigemptyset(&sa.sa_mask);
        // The other three wait while one cleans up, so no entry is undone twice at once.
        for (const int other : Signals) {
            sigaddset(&sa.sa_mask, other);
        }
        ::sigaction(sig, &sa, nullptr);
    }
}

void RunSignalCleanup()
{
    const int savedErrno = errno;
    // Old bytes go back before any file is removed: a copy of them may be among those files.
    for (const Kind kind : {Restore, Remove}) {
        for (Entry& e : table) {
            if (e.What != kind) {
                continue;
            }
            int expected = Armed;
            if (!e.Now.compare_exchange_strong(expected, Filling)) {
                continue;
            }
            if (e.What == Remove) {
                ::unlinkat(e.Fd >= 0 ? e.Fd : AT_FDCWD, e.Path, 0);
            } else if (!RestoreBytes(e) && e.Copy >= 0 && e.Copy < Slots) {
                // The copy is now the only whole old version: it stays.
                int armed = Armed;
                table[e.Copy].Now.compare_exchange_strong(armed, Free);
            }
            e.Now.store(Free);
        }
    }
    errno = savedErrno;
}

int RemoveOnSignal(const std::string& path, int dir)
{
    if (path.empty() || path.size() >= PATH_MAX) {
        return -1;
    }
    const int i = Claim();
    if (i < 0) {
        return -1;
    }
    Entry& e = table[i];
    e.What = Remove;
    e.Fd = dir;
    std::memcpy(e.Path, path.c_str(), path.size() + 1);
    e.Now.store(Armed);
    return i;
}

int RestoreOnSignal(int fd, const char* bytes, std::size_t size, int copy)
{
    const int i = Claim();
    if (i < 0) {
        return -1;
    }
    Entry& e = table[i];
    e.What = Restore;
    e.Fd = fd;
    e.Bytes = bytes;
    e.Size = size;
    e.Copy = copy;
    e.Now.store(Armed);
    return i;
}

void ForgetOnSignal(int entry)
{
    if (entry >= 0 && entry < Slots) {
        table[entry].Now.store(Free);
    }
}

int MakeTemporaryFile(std::string& pathTemplate)
{
    SignalsHeld hold;
    // mkstemp writes the name it chose over the template's closing XXXXXX, so pathTemplate then
    // holds the real path to enter.
    const int fd = ::mkstemp(pathTemplate.data());
    if (fd >= 0) {
        RemoveOnSignal(pathTemplate);
    }
    return fd;
}

void RemoveTemporaryFile(const std::string& path)
{
    SignalsHeld hold;
    ::unlink(path.c_str());
    for (int i = 0; i < Slots; ++i) {
        Entry& e = table[i];
        if (e.Now.load() == Armed && e.What == Remove && e.Fd < 0 && path == e.Path) {
            e.Now.store(Free);
        }
    }
}

SignalsHeld::SignalsHeld()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : Signals) {
        sigaddset(&set, sig);
    }
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

// Puts back the earlier mask instead of unblocking, so a hold inside another leaves the signals
// held.
SignalsHeld::~SignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

} // namespace Platform
