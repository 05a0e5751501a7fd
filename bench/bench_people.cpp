// Import of a 50 MB People forum log until the capacity stop (300 memos),
// beside reading the same first bytes of the file raw.

#include "import/importer.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times ImportPeopleLog on a generated Shift-JIS log and, as a baseline, a plain fread of the
// bytes up to the import's stop. Both benchmarks share one log file, written on the first TheLog()
// call and deleted at program exit. Each calls TheLog() before its timed loop, so writing the file
// is not measured.
constexpr std::size_t LogBytes = 50 * 1024 * 1024;

struct PeopleLog
{
    std::string Path;
    std::size_t StopOffset = 0; // bytes the importer reads before its capacity stop
    PeopleLog()
    {
        const char* tmp = std::getenv("TMPDIR");
        Path = std::string(tmp && *tmp ? tmp : "/tmp") + "/palnote-bench-people-" + std::to_string(::getpid()) + ".log";
        std::ofstream out(Path, std::ios::binary);
        const std::string body = Sjis::SJ("会議室の発言です。このような行が、一通に十二行ほど続きます。") + "\r\n";
        std::size_t written = 0;
        // About 65,000 messages reach 50 MB, so the five-digit numbers never wrap; a failed write
        // ends the loop early.
        for (int m = 1; written < LogBytes && out; ++m) {
            char head[64];
            std::snprintf(head, sizeof head, "=== %05d ABC%05d ", m % 100000, m % 100000);
            std::string message = head + Sjis::SJ("山田　太郎　　９４／０５／０１　１２：３４") + "\r\n";
            for (int k = 0; k < 12; ++k) {
                message += body;
            }
            // A head opens the next memo; the one of message 301 finds the store full.
            if (m == 301) {
                // The first CRLF ends the head line. With messages of 807 bytes (a head line of
                // 63, twelve body lines of 62) the offset is 300 * 807 + 63 = 242163.
                StopOffset = written + message.find("\r\n") + 2;
            }
            out.write(message.data(), static_cast<std::streamsize>(message.size()));
            written += message.size();
        }
        if (!out) {
            std::perror(Path.c_str());
            std::exit(1);
        }
    }
    ~PeopleLog() { ::unlink(Path.c_str()); }
};

PeopleLog& TheLog()
{
    static PeopleLog log;
    return log;
}

void BM_ImportPeople50MB(benchmark::State& state)
{
    TheLog();
    Platform::StartRecording(); // the capacity message is recorded, not printed
    for (auto _ : state) {
        Store.FillCategoryCodeTable();
        // Without this, the second iteration would start with a full store.
        Store.Clear();
        ImportPeopleLog(Store, TheLog().Path, ImportCategory {Sjis::SJ("あ"), Sjis::SJ("ログ")});
        benchmark::DoNotOptimize(Store.RecordCount);
    }
    // Sees only the last iteration's result; an import that ended short of the limit would not
    // match StopOffset.
    if (Store.RecordCount != MaxMemos) {
        state.SkipWithError("the import did not fill the store");
    }
    state.counters["bytes"] = static_cast<double>(TheLog().StopOffset);
    Platform::StopRecording();
}

void BM_ImportPeople50MB_Raw(benchmark::State& state)
{
    const std::size_t bytes = TheLog().StopOffset;
    for (auto _ : state) {
        // Allocated and zero-filled in each iteration, so the baseline time includes that cost.
        std::vector<char> buf(bytes);
        std::FILE* f = std::fopen(TheLog().Path.c_str(), "rb");
        const std::size_t got = f ? std::fread(buf.data(), 1, bytes, f) : 0;
        if (f) {
            std::fclose(f);
        }
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

} // namespace

BENCHMARK(BM_ImportPeople50MB);
BENCHMARK(BM_ImportPeople50MB_Raw);
