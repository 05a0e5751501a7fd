// palnote-cli as the shell runs it: list and export --format json of a full
// memo file, each a fresh process (fork, exec, wait, output to /dev/null),
// beside the bare process start, palnote-cli --version.

#include "fullstore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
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

const std::vector<std::string> Version = {"--version"};

double MedianOf(std::array<double, 5> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs.front() < 0 ? -1 : runs[runs.size() / 2];
}

// The process starts of the baseline, taken between the operation's runs so
// that both meet the same machine (other work on it moves either by tens of
// per cent within seconds), and reported by the baseline's row.
struct Baseline
{
    std::deque<double> Seconds;
};

// Each iteration is the median of five runs, the baseline's median of five
// runs in between kept aside: a start now and then waits for the rest of a
// busy machine, which would move a mean.
void Measure(benchmark::State& state, const std::vector<std::string>& args, Baseline& baseline)
{
    TheFile();
    for (auto _ : state) {
        std::array<double, 5> runs {};
        std::array<double, 5> starts {};
        for (std::size_t k = 0; k < runs.size(); ++k) {
            runs[k] = RunOnce(args);
            starts[k] = RunOnce(Version);
        }
        const double seconds = MedianOf(runs);
        const double start = MedianOf(starts);
        if (seconds < 0 || start < 0) {
            state.SkipWithError("palnote-cli did not end with status 0");
            break;
        }
        state.SetIterationTime(seconds);
        baseline.Seconds.push_back(start);
    }
}

void MeasureBaseline(benchmark::State& state, Baseline& baseline)
{
    TheFile();
    for (auto _ : state) {
        double seconds = -1;
        if (!baseline.Seconds.empty()) {
            seconds = baseline.Seconds.front();
            baseline.Seconds.pop_front();
        } else {
            std::array<double, 5> starts {};
            for (double& s : starts) {
                s = RunOnce(Version);
            }
            seconds = MedianOf(starts);
        }
        if (seconds < 0) {
            state.SkipWithError("palnote-cli did not end with status 0");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

Baseline ListBaseline;
Baseline ExportBaseline;

void BM_CliList(benchmark::State& state)
{
    Measure(state, {"list", TheFile().Path}, ListBaseline);
}

void BM_CliList_RawVersion(benchmark::State& state)
{
    MeasureBaseline(state, ListBaseline);
}

void BM_CliExportJson(benchmark::State& state)
{
    Measure(state, {"export", "--format", "json", TheFile().Path}, ExportBaseline);
}

void BM_CliExportJson_RawVersion(benchmark::State& state)
{
    MeasureBaseline(state, ExportBaseline);
}

} // namespace

// Fixed counts, so that each baseline row reports exactly the starts taken beside its operation.
BENCHMARK(BM_CliList)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliList_RawVersion)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliExportJson)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliExportJson_RawVersion)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
