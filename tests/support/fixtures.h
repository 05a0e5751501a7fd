#pragma once
// Small helpers shared by the tests: temporary directories and raw file bytes.

#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Names in a directory, without "." and "..", in the directory's own order.
std::vector<std::string> DirEntries(const std::string& dir);

// Shift-JIS from a UTF-8 literal (for readable fixtures).
std::string S(const char* utf8);

// A command line and environment laid out before a fork. The child of a process
// with threads may only make async-signal-safe calls until it execs: allocating
// there waits for good on a lock another thread held at the fork.
class ExecArgs
{
public:
    // setEnv: "NAME=value" entries that replace or join this process's environment.
    explicit ExecArgs(std::vector<std::string> argv, std::vector<std::string> setEnv = {});
    ExecArgs(const ExecArgs&) = delete;
    ExecArgs& operator=(const ExecArgs&) = delete;
    // In the child: runs argv[0] (searched in PATH when searchPath), else _exit(127).
    [[noreturn]] void Exec(bool searchPath = false) const;

private:
    std::vector<std::string> strings_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// Runs a program with arguments; captures stdout and stderr; returns the exit status.
struct ProcessResult
{
    int ExitCode = -1;
    std::string Out;
    std::string Err;
    // Set when the child could not be run at all, and why (the test skips with it).
    std::string SkipReason;
};
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& stdinText = std::string(),
                         const std::string& workDir = std::string());

// As RunProcess; when the tests run as root, the child gives up root (user and group
// "nobody") before it starts, so that file permissions bind it. Files it needs must be
// reachable by others. A program that others cannot reach where it was built (a clone
// in root's home, mode 0700) runs from a copy in the temporary directory; when neither
// it nor workDir can be reached, nothing runs and SkipReason says why.
ProcessResult RunUnprivilegedProcess(const std::vector<std::string>& argv, const std::string& stdinText = std::string(),
                                     const std::string& workDir = std::string());

// Runs body and returns its result: directly, or, when the tests run as root, in a
// child process that has given up root first (125 when that failed). Lets a test see
// what a permission refusal does for root as well.
int RunUnprivileged(const std::function<int()>& body);

// An environment variable set while the object lives (for this process and the
// children it starts), then put back as it was.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// Files of this process grow no larger than bytes while the object lives: a write
// beyond it fails with EFBIG (SIGXFSZ ignored), as on a disk that is full there.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Ok() const { return ok_; }

private:
    unsigned long long oldCur_ = 0;
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

// Runs body in a child with the program's signal cleanup installed and no core
// dump; the signal that ended it, or 100 + its exit status.
int SignalThatEnded(const std::function<void()>& body);

// A password hasher that fails as MakePasswordHash does when the memory for the
// hash cannot be had: plain is wiped, stored untouched (for Commands::SetPasswordHasher).
bool FailingPasswordHasher(std::string& plain, std::string& stored);

// True when PALNOTE_REQUIRE_COMPONENTS is set, as scripts/test.sh sets it after
// installing every package the tests use.
bool ComponentsRequired();

} // namespace TestSupport

// Skips a test whose real component (a compositor, a daemon, a font) is missing,
// or fails it where every component should be there.
#define PALNOTE_SKIP_WITHOUT_COMPONENT(reason)                                                                         \
    do {                                                                                                               \
        if (::TestSupport::ComponentsRequired()) {                                                                     \
            GTEST_FAIL() << reason;                                                                                    \
        }                                                                                                              \
        GTEST_SKIP() << reason;                                                                                        \
    } while (0)
