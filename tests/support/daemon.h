#pragma once
// Programs that run beside a test (an X server, a session bus, an input-method
// daemon), and the wait for them.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

// The full path of a program on PATH, or "" when there is none.
std::string FindProgram(const std::string& program);

// Waits until done (letting Qt's events run, where there is an application); false
// when timeoutMs passed first.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// A program that runs beside the tests, in its own process group, ended (with
// what it started) when the object goes or when this process dies.
class Daemon
{
public:
    Daemon() = default;
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    ~Daemon() { Stop(); }

    // outFd: the number the child's end of a pipe gets (for -displayfd and
    // --print-address); the first line written there is returned by Line().
    bool Start(const std::vector<std::string>& argv, int outFd = -1);
    // The first line the child wrote to its pipe, or "" when none came in time.
    std::string Line();
    bool Running();
    void Stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Starts Xvfb as x, on a display it picks itself; the display's name (":N"), or ""
// with *reason set when Xvfb is missing or did not start.
std::string StartXServer(Daemon& x, std::string* reason);

} // namespace TestSupport
