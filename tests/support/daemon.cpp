/*
 * Launches helper programs beside a test, reads one line back from them over a pipe, and ends them
 * by signalling their process group. Start forks and keeps the pid and the pipe's read end; Line
 * uses that end up and closes it, so it yields a line once per Start; Stop closes what is left and
 * reaps the child. StartXServer chains program lookup, Start and Line to learn which display was
 * picked.
 */
#include "tests/support/daemon.h"

#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace {

constexpr int StartTimeoutMs = 10000;

} // namespace

std::string FindProgram(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // An empty entry is skipped, not taken as the current directory: "/a::/b" tries "/a", then
    // "/b". With <=, a trailing colon just gives one more empty entry.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
            return dir + "/" + program;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return std::string();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (t.elapsed() > timeoutMs) {
            return false;
        }
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QThread::msleep(5);
    }
    return true;
}

bool Daemon::Start(const std::vector<std::string>& argv, int outFd)
{
    int fds[2] = {-1, -1};
    if (outFd >= 0 && pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const ExecArgs exec(argv);
    pid_ = fork();
    if (pid_ == 0) {
        // The child leads a group whose id is its own pid, which is what lets Stop signal -pid_.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (outFd >= 0) {
            // Comes after the /dev/null redirections, so an outFd of 1 or 2 keeps the pipe.
            dup2(fds[1], outFd);
        }
        exec.Exec(true);
    }
    if (outFd >= 0) {
        // While the parent held this write end, Line could never see end of file after the child
        // exits.
        close(fds[1]);
        out_ = fds[0];
    }
    return pid_ > 0;
}

std::string Daemon::Line()
{
    std::string line;
    QElapsedTimer t;
    t.start();
    while (out_ >= 0 && t.elapsed() < StartTimeoutMs) {
        pollfd p {out_, POLLIN, 0};
        // Waits in slices of 100 ms so that the loop keeps checking the overall time limit.
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(out_, &c, 1) != 1 || c == '\n') {
            break;
        }
        line += c;
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    return line;
}

bool Daemon::Running()
{
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

void Daemon::Stop()
{
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    if (pid_ <= 0) {
        return;
    }
    kill(-pid_, SIGTERM);
    QElapsedTimer t;
    t.start();
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (t.elapsed() > 5000) {
            // The group had 5 seconds to act on SIGTERM; after SIGKILL the blocking wait reaps the
            // child.
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        QThread::msleep(10);
    }
    pid_ = -1;
}

std::string StartXServer(Daemon& x, std::string* reason)
{
    if (FindProgram("Xvfb").empty()) {
        *reason = "Xvfb is not installed (scripts/install-deps.sh installs it)";
        return std::string();
    }
    if (!x.Start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, 3)) {
        *reason = "Xvfb did not start";
        return std::string();
    }
    const std::string display = x.Line();
    if (display.empty()) {
        *reason = "Xvfb named no display";
        return std::string();
    }
    return ":" + display;
}

} // namespace TestSupport
