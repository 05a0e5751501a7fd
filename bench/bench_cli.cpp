// palnote-cli as the shell runs it: list and export --format json of a full
// memo file, each a fresh process (fork, exec, wait, output to /dev/null),
// beside the bare process start, palnote-cli --version.

#include "fullstore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

Bench::FullFile& TheFile()
{
    static Bench::FullFile file;
    return file;
}

// Seconds from fork to the end of the child, or -1 when it did not end with 0.
double RunOnce(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PALNOTE_CLI_PATH));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        if (::chdir(TheFile().Dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Measure(benchmark::State& state, const std::vector<std::string>& args)
{
    TheFile();
    for (auto _ : state) {
        const double seconds = RunOnce(args);
        if (seconds < 0) {
            state.SkipWithError("palnote-cli did not end with status 0");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_CliList(benchmark::State& state)
{
    Measure(state, {"list", TheFile().Path});
}

void BM_CliList_RawVersion(benchmark::State& state)
{
    Measure(state, {"--version"});
}

void BM_CliExportJson(benchmark::State& state)
{
    Measure(state, {"export", "--format", "json", TheFile().Path});
}

void BM_CliExportJson_RawVersion(benchmark::State& state)
{
    Measure(state, {"--version"});
}

} // namespace

BENCHMARK(BM_CliList)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliList_RawVersion)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliExportJson)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliExportJson_RawVersion)->UseManualTime()->Unit(benchmark::kMillisecond);
