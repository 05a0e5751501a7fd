#pragma once
// Helpers of the fault tests: child processes with their peak memory, stores
// of a given size, and the files a directory holds.

#include "store/memostore.h"
#include "tests/support/fixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace Faults {

struct ChildResult
{
    int ExitCode = -1; // -1 when killed by a signal
    int Signal = 0;
    long PeakKb = 0; // the child's maximum resident set
    std::string Err;
};

// AddressSanitizer keeps freed memory in quarantine, so peak memory says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MemoryFiguresMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool MemoryFiguresMeaningful = false;
#else
constexpr bool MemoryFiguresMeaningful = true;
#endif
#else
constexpr bool MemoryFiguresMeaningful = true;
#endif

// The peak resident set of a stopped child, from /proc (kB; 0 when unknown).
inline long PeakKbOf(pid_t pid)
{
    const std::string status = TestSupport::ReadBytes("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

// Runs argv with stdout discarded and stderr captured (to a file, so a full pipe
// never stalls the child); kills it after timeoutSec. The child runs traced, so
// its peak memory is read when it exits, before its memory is gone: the
// resource usage of a forked child would include the test's own.
inline ChildResult RunChild(const std::vector<std::string>& argv, const std::string& workDir, int timeoutSec = 120)
{
    ChildResult r;
    char errName[] = "/tmp/palnote-fault-err-XXXXXX";
    const int errFd = ::mkstemp(errName);
    const TestSupport::ExecArgs exec(argv);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(errFd, 2);
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) {
            ::_exit(127);
        }
        if (MemoryFiguresMeaningful) {
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        }
        exec.Exec();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    int status = 0;
    bool first = true;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (done != pid || WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        if (first) {
            // Stopped at the exec: from here on, stop once more at the exit.
            first = false;
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
            ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        } else if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            r.PeakKb = PeakKbOf(pid);
            ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        } else {
            // Any other signal goes on to the child.
            ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
        }
    }
    if (WIFEXITED(status)) {
        r.ExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.Signal = WTERMSIG(status);
    }
    r.Err = TestSupport::ReadBytes(errName);
    ::close(errFd);
    ::unlink(errName);
    return r;
}

using TestSupport::DirEntries;

// A store of count memos of about textBytes each; variant changes every text.
inline void FillStore(MemoStore& s, int count, std::size_t textBytes, int variant)
{
    s.FillCategoryCodeTable();
    s.Clear();
    s.SecretShown = false;
    for (int r = 0; r < count; ++r) {
        MemoRecord& m = s.Record[r];
        m.Tag = "D";
        m.Secret = r % 9 == 4 ? "*" : " ";
        m.CategoryCode = s.CategoryCodeTable[(r * 7) % CategoryCodeCount];
        m.CategoryName = TestSupport::S("分類") + std::to_string(r % 5);
        std::string text = "v" + std::to_string(variant) + " memo " + std::to_string(r) + "\x1f";
        const std::string filler = TestSupport::S("会議の記録、");
        while (text.size() + filler.size() <= textBytes) {
            text += filler;
        }
        s.SetMemoText(r, text);
    }
    s.RecordCount = static_cast<int16_t>(count);
    s.RebuildIndex();
}

} // namespace Faults
