#pragma once
// What must not outlive the program when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends
// it: temporary files (they may hold memo text, secret memos included) and files
// being rewritten in place, whose old bytes go back. A fixed table that a signal
// handler reads without allocating or locking, so a signal may come at any moment.

#include <csignal>
#include <cstddef>
#include <string>

namespace Platform {

// The handlers that undo every entry and then end the program by the same signal.
// A signal that was ignored (nohup, a background job) stays ignored. For programs
// without handlers of their own; a program installs them once. SIGXFSZ is ignored
// too, so that a write past the file size limit fails as a write does.
void InstallSignalCleanup();

// Undoes every entry now, old bytes put back before files are removed. Safe in a
// signal handler, for handlers of their own.
void RunSignalCleanup();

// path is removed when such a signal ends the program; relative to the folder
// open as dir when one is given, which must stay open while the entry is. The
// entry, or -1 when the table is full (the file is then only removed as usual).
int RemoveOnSignal(const std::string& path, int dir = -1);
// bytes are written back over the start of fd and fd cut to their size when such
// a signal ends the program; bytes must stay until the entry is forgotten. copy,
// when given, is the entry of a file holding the same bytes: it is removed only
// when they went back, so the old bytes are never lost with both.
int RestoreOnSignal(int fd, const char* bytes, std::size_t size, int copy = -1);
// The entry's work is done or no longer wanted; -1 is ignored.
void ForgetOnSignal(int entry);

// mkstemp with the file entered for removal before any of the signals can come
// between; the fd, or -1 with errno.
int MakeTemporaryFile(std::string& pathTemplate);
// Removes such a file, or any path entered by RemoveOnSignal, and forgets its
// entries.
void RemoveTemporaryFile(const std::string& path);

// Holds the signals back for its lifetime, so that a file and its entry come and
// go together.
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

} // namespace Platform
