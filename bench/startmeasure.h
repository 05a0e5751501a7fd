#pragma once
// Shared by the start-up benchmarks: a program's resident memory, and the loop
// that times its starts, however each benchmark starts it and sees its window.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace Bench {

// VmRSS of process pid in kB (0 when it cannot be read).
inline long RssKb(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) {
        return 0;
    }
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::atol(line + 6);
        }
    }
    std::fclose(f);
    return kb;
}

struct StartResult
{
    double Seconds = -1; // until the first window was shown; below 0 when none was
    long RssKb = 0;
};

// Times one start per iteration with startOnce() (a StartResult) and reports the
// last one's resident memory as the counter rss_kB.
template<typename StartOnce> void MeasureStarts(benchmark::State& state, StartOnce startOnce)
{
    long rss = 0;
    for (auto _ : state) {
        const StartResult r = startOnce();
        if (r.Seconds < 0) {
            state.SkipWithError("no window was shown within 30 s");
            break;
        }
        state.SetIterationTime(r.Seconds);
        rss = r.RssKb;
    }
    state.counters["rss_kB"] = static_cast<double>(rss);
}

} // namespace Bench
