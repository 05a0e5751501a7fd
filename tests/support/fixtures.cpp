/*
 * Gives tests scratch directories, raw file access, child processes and temporary changes to the
 * environment and file size limit. Both process runners end in Run, which forks, feeds stdin, and
 * collects stdout and stderr until both close; RunUnprivilegedProcess first probes whether the
 * program can be reached without root, and falls back to a copy. ExecArgs is built before the fork
 * so that the child only has to exec. The scoped classes save process-wide state in the
 * constructor and put it back in the destructor, so nested objects must end in reverse order.
 */
#include "tests/support/fixtures.h"

#include "platform/signalcleanup.h"
#include "text/password.h"
#include "text/sjistext.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

TempDir::TempDir()
{
    // mkdtemp overwrites the XXXXXX in place, so the template has to be a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "palnote-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // Errors are collected here and dropped, because an exception leaving a destructor would end
    // the test process.
    std::error_code ec;
    // Make everything removable again (tests may take write rights away).
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A directory gets its rights back when it is visited, before the increment tries to
        // descend into it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    }
    // The iterator yields only what lies below path_, so the directory itself needs its own
    // change.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::vector<std::string> DirEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        closedir(d);
    }
    return names;
}

std::string S(const char* utf8)
{
    return Sjis::SJ(utf8);
}

namespace {

constexpr uid_t NobodyId = 65534;

// In a child: gives up root for good. False when it could not.
bool DropRoot()
{
    if (geteuid() != 0) {
        return true;
    }
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Called as root, setuid replaces the real, effective and saved ids, so there is no
    // way back.
    return setgroups(0, nullptr) == 0 && setgid(NobodyId) == 0 && setuid(NobodyId) == 0 && geteuid() == NobodyId;
}

// True when a child that gave up root can run program in workDir.
bool ReachableUnprivileged(const std::string& program, const std::string& workDir)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // Tried in a child because the drop cannot be undone. access judges by the real user id,
        // which setuid has changed too; for a directory, X_OK means the right to enter it.
        const bool ok = DropRoot() && access(program.c_str(), X_OK) == 0
            && (workDir.empty() || access(workDir.c_str(), X_OK) == 0);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of a program in a fresh directory of the temporary directory that everyone may enter.
class ProgramCopy
{
public:
    explicit ProgramCopy(const std::string& program)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path file = fs::path(dir_.Path()) / fs::path(program).filename();
        fs::copy_file(program, file, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            return;
        }
        // mkdtemp creates the directory with mode 0700, which would keep every other user from
        // reaching the copy.
        fs::permissions(dir_.Path(), fs::perms(0755), ec);
        fs::permissions(file, fs::perms(0755), ec);
        path_ = file.string();
    }
    const std::string& Path() const { return path_; } // empty when the copy failed

private:
    TempDir dir_;
    std::string path_;
};

ProcessResult Run(const std::vector<std::string>& argv, const std::string& stdinText, const std::string& workDir,
                  bool unprivileged);

ProcessResult RunAsNobody(std::vector<std::string> argv, const std::string& stdinText, const std::string& workDir)
{
    // Without root there is nothing to give up, and an empty argv has no program to probe, so both
    // go straight to Run.
    if (geteuid() != 0 || argv.empty() || ReachableUnprivileged(argv[0], workDir)) {
        return Run(argv, stdinText, workDir, true);
    }
    // Has to live until Run has returned, as its destructor deletes the directory the program runs
    // from.
    const ProgramCopy copy(argv[0]);
    if (!copy.Path().empty() && ReachableUnprivileged(copy.Path(), workDir)) {
        argv[0] = copy.Path();
        return Run(argv, stdinText, workDir, true);
    }
    // ExitCode keeps its -1 here, since no child ran.
    ProcessResult result;
    result.SkipReason = "the tests run as root and the user nobody can reach neither " + argv[0]
        + " nor a copy of it in " + std::filesystem::temp_directory_path().string()
        + (workDir.empty() ? std::string() : ", or cannot enter " + workDir);
    return result;
}

ProcessResult Run(const std::vector<std::string>& argv, const std::string& stdinText, const std::string& workDir,
                  bool unprivileged)
{
    ProcessResult result;
    // Close-on-exec, so a child another thread starts meanwhile holds no end open.
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) {
        return result;
    }
    const ExecArgs exec(argv);
    pid_t pid = fork();
    if (pid == 0) {
        // Descriptors made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive the exec
        // while the original pipe ends close.
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // An ignored signal stays ignored across exec, so the default is restored for the program
        // about to run.
        std::signal(SIGPIPE, SIG_DFL);
        if (unprivileged && !DropRoot()) {
            // 125 tells a failed drop of root apart from 127, used for a failed chdir or exec.
            _exit(125);
        }
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            _exit(127);
        }
        exec.Exec();
    }
    // The parent lets go of the child's ends; otherwise its own copies of the write ends would
    // keep the reads below from ever reaching end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // A child that exits without reading its input must not kill this process with SIGPIPE.
    void (*oldPipeHandler)(int) = std::signal(SIGPIPE, SIG_IGN);
    // write may take only part of the text, so each round goes on from the bytes already accepted.
    for (std::size_t done = 0; done < stdinText.size();) {
        const ssize_t n = write(inPipe[1], stdinText.data() + done, stdinText.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Closing the write end is how the child sees the end of its input.
    close(inPipe[1]);
    std::signal(SIGPIPE, oldPipeHandler);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[4096];
    // A child that hangs is killed, so no test waits forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool killed = false;
    while (open > 0) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        // After the kill, left is zero or negative, and poll takes a negative timeout as no limit,
        // hence the fixed 1000 ms.
        if (poll(fds, 2, killed ? 1000 : static_cast<int>(left.count())) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read like data, because bytes may still be waiting in the pipe; only a
            // read of 0 or an error closes it.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[i].fd);
                    // poll skips entries with a negative descriptor, so the other stream can go on
                    // alone in its slot.
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? result.Out : result.Err).append(buf, static_cast<size_t>(n));
                }
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal is reported as a shell would: SIGKILL, 9, gives 137.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace

// Holds all text in strings_, the arguments first and the environment after them, and points argv_
// and envp_ into it. The pointers are taken only once strings_ is complete, because growing the
// vector moves the strings and would leave earlier pointers dangling.
ExecArgs::ExecArgs(std::vector<std::string> argv, std::vector<std::string> setEnv)
    : strings_(std::move(argv))
{
    const std::size_t argc = strings_.size();
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // The length includes the "=", so only whole names match: for HOME=/root it is 5, and
        // "HOME=/tmp" replaces the entry while "HOMEDIR=x" does not.
        const std::size_t nameLength = eq ? static_cast<std::size_t>(eq - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const std::string& s : setEnv) {
            replaced = replaced || s.compare(0, nameLength, *e, nameLength) == 0;
        }
        if (!replaced) {
            strings_.emplace_back(*e);
        }
    }
    strings_.insert(strings_.end(), setEnv.begin(), setEnv.end());
    for (std::size_t i = 0; i < strings_.size(); ++i) {
        (i < argc ? argv_ : envp_).push_back(strings_[i].data());
    }
    // The exec calls find the end of both arrays by a null pointer; with no arguments, argv_[0] is
    // that null, which Exec checks.
    argv_.push_back(nullptr);
    envp_.push_back(nullptr);
}

void ExecArgs::Exec(bool searchPath) const
{
    if (argv_[0]) {
        if (searchPath) {
            execvpe(argv_[0], argv_.data(), envp_.data());
        } else {
            execve(argv_[0], argv_.data(), envp_.data());
        }
    }
    // Reached for an empty command line or when exec returns, which it does only on failure. _exit
    // leaves out the exit handlers and stdio flushing that belong to the parent.
    _exit(127);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& stdinText, const std::string& workDir)
{
    return Run(argv, stdinText, workDir, false);
}

ProcessResult RunUnprivilegedProcess(const std::vector<std::string>& argv, const std::string& stdinText,
                                     const std::string& workDir)
{
    return RunAsNobody(argv, stdinText, workDir);
}

int RunUnprivileged(const std::function<int()>& body)
{
    if (geteuid() != 0) {
        return body();
    }
    // Empties the stdio buffers first, so the child does not inherit pending output that could be
    // written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return 125;
    }
    if (pid == 0) {
        // As root, the result travels as an exit status, so body should return 0 to 255: 256 would
        // arrive as 0. Whatever body changes in memory stays in the child.
        _exit(DropRoot() ? body() : 125);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return 125;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool FailingPasswordHasher(std::string& plain, std::string&)
{
    WipeSecret(plain);
    return false;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value)
    : name_(name)
{
    // hadOld_ tells a variable that was unset from one that was empty, so the destructor knows
    // whether to remove it.
    if (const char* old = std::getenv(name)) {
        old_ = old;
        hadOld_ = true;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (hadOld_) {
        setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    oldCur_ = limit.rlim_cur;
    // Only the soft limit moves; the hard limit stays, so the destructor may raise the soft one
    // again without privileges.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    // Ignored before the limit takes hold, as the default action of SIGXFSZ ends the process. The
    // destructor goes the other way round: limit first, then handler.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(oldCur_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler_);
}

int SignalThatEnded(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Zero for both the soft and the hard limit, so body cannot raise it again without
        // privileges.
        rlimit none {};
        ::setrlimit(RLIMIT_CORE, &none);
        Platform::InstallSignalCleanup();
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The two ranges do not meet: Linux signal numbers end at 64, while a normal exit gives 100 or
    // more. SIGTERM yields 15, a body that returns yields 100.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 100 + WEXITSTATUS(status);
}

bool ComponentsRequired()
{
    const char* v = std::getenv("PALNOTE_REQUIRE_COMPONENTS");
    // Unset, empty and "0" mean no; any other text means yes, even "false".
    return v && *v && std::string(v) != "0";
}

} // namespace TestSupport
