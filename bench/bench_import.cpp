// Import of a 50 MB NIF or People log until the capacity stop (300 memos): time
// and peak memory, beside reading the same first bytes of the file raw.

#include "import/importer.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/messagebox.h"
#include "text/sjistext.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// This is a lower bound: messages are written whole, so the file ends with the first message that
// reaches or passes it.
constexpr std::size_t LogBytes = 50 * 1024 * 1024;

// The header line of message m, with its line end.
std::string NifHead(int m)
{
    char head[96];
    std::snprintf(head, sizeof head, "%05d/99999 ABC%05d  ", m % 100000, m % 100000);
    return head + Sjis::SJ("山田　太郎") + "\r\n( 8)   94/05/01 12:34\r\n";
}

std::string PeopleHead(int m)
{
    char head[96];
    std::snprintf(head, sizeof head, " (AB%05d) 94/05/01 12:34\r\n", m % 100000);
    return "=== " + Sjis::SJ("山田　太郎") + head;
}

struct Log
{
    std::string Path;
    std::size_t StopOffset = 0; // bytes the importer reads before its capacity stop
    // The pid in the name keeps two bench processes apart. An empty TMPDIR counts as unset, and a
    // file that cannot be created ends the whole process.
    Log(const char* kind, std::string (*headOf)(int))
    {
        const char* tmp = std::getenv("TMPDIR");
        Path = std::string(tmp && *tmp ? tmp : "/tmp") + "/palnote-bench-" + kind + "-" + std::to_string(::getpid())
            + ".log";
        std::FILE* f = std::fopen(Path.c_str(), "wb");
        if (!f) {
            std::perror(Path.c_str());
            std::exit(1);
        }
        const std::string body = Sjis::SJ("本文の一行です。会議室のログには、このような行が続きます。") + "\r\n";
        std::size_t written = 0;
        for (int m = 1; written < LogBytes; ++m) {
            std::string message = headOf(m);
            for (int k = 0; k < 12; ++k) {
                message += body;
            }
            // The importer stops right after the header line of message 301.
            if (m == 301) {
                // At this point `written` still excludes this message, and the first CR LF ends
                // its first header line, even for NIF, whose header has two. With 1000 bytes
                // written and the CR LF at index 32, the offset is 1034.
                StopOffset = written + message.find("\r\n") + 2;
            }
            std::fwrite(message.data(), 1, message.size(), f);
            written += message.size();
        }
        std::fclose(f);
    }
    // Pass a Log by reference only, as a copy's destructor would delete the file too. The forked
    // child in PeakExtraKb leaves through _exit, so it does not run this for the parent's static
    // logs.
    ~Log() { ::unlink(Path.c_str()); }
};

Log& NifLog()
{
    // Being static, the file is written once, on first use, however often the benchmark function
    // is called, and is removed at normal exit.
    static Log log("nif", NifHead);
    return log;
}

Log& PeopleLog()
{
    static Log log("people", PeopleHead);
    return log;
}

// `field` includes the colon, and the +1 steps over the tab after it: "VmRSS:" on a line giving
// 1234 kB yields 1234. A missing field or unreadable file yields 0.
long StatusKb(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) {
        return 0;
    }
    char line[256];
    long kb = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0) {
            kb = std::atol(line + n + 1);
        }
    }
    std::fclose(f);
    return kb;
}

// Peak memory of one run of work beyond what the process held before it (kB),
// measured in a forked child so that memory the benchmark loop already took
// and freed does not hide it.
template<typename Work> long PeakExtraKb(Work work)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f); // resets the peak to the current resident size
            std::fclose(f);
        }
        // Taken after the peak reset and before the work, so the difference is the work's own:
        // 40000 before and a peak of 43000 give 3000.
        const long before = StatusKb("VmRSS:");
        work();
        const long extra = StatusKb("VmHWM:") - before;
        if (::write(fds[1], &extra, sizeof extra) != sizeof extra) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    long extra = -1;
    // The parent has closed its write end, so a child that dies early gives end of file here and
    // the result is -1, not an endless wait. A failed fork ends the same way.
    if (::read(fds[0], &extra, sizeof extra) != sizeof extra) {
        extra = -1;
    }
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return extra;
}

template<ImportResult (*Import)(MemoStore&, const std::string&, const ImportCategory&)> void ImportOnce(const Log& log)
{
    // Table fill and clearing are part of the timed work. Without the clearing, a later iteration
    // would start from the memos of the one before.
    Store.FillCategoryCodeTable();
    Store.Clear();
    Import(Store, log.Path, ImportCategory {Sjis::SJ("あ"), Sjis::SJ("ログ")});
}

template<ImportResult (*Import)(MemoStore&, const std::string&, const ImportCategory&)>
void ImportLog(benchmark::State& state, const Log& log)
{
    // Must come before PeakExtraKb, whose forked child inherits the recording state.
    Platform::StartRecording(); // the capacity message is recorded, not printed
    const long peak = PeakExtraKb([&] { ImportOnce<Import>(log); });
    for (auto _ : state) {
        ImportOnce<Import>(log);
        benchmark::DoNotOptimize(Store.RecordCount);
    }
    state.counters["peak_kB"] = static_cast<double>(peak);
    state.counters["bytes"] = static_cast<double>(log.StopOffset);
    Platform::StopRecording();
}

// The size of `buf` sets how much is read. The loop is needed because read may return fewer bytes
// than asked; end of file or an error stops it early.
void ReadFront(const Log& log, std::vector<char>& buf)
{
    const int fd = ::open(log.Path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void ReadRaw(benchmark::State& state, const Log& log)
{
    const std::size_t bytes = log.StopOffset;
    const long peak = PeakExtraKb([&] {
        // Allocated inside the work so that the buffer counts towards the peak; the timed loop
        // likewise pays for allocating and zeroing it each round.
        std::vector<char> buf(bytes);
        ReadFront(log, buf);
        benchmark::DoNotOptimize(buf.data());
    });
    for (auto _ : state) {
        std::vector<char> buf(bytes);
        ReadFront(log, buf);
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["peak_kB"] = static_cast<double>(peak);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ImportNif50MB(benchmark::State& state)
{
    ImportLog<ImportNifLog>(state, NifLog());
}

void BM_ImportNif50MB_Raw(benchmark::State& state)
{
    ReadRaw(state, NifLog());
}

void BM_ImportPeople50MB(benchmark::State& state)
{
    ImportLog<ImportPeopleLog>(state, PeopleLog());
}

void BM_ImportPeople50MB_Raw(benchmark::State& state)
{
    ReadRaw(state, PeopleLog());
}

} // namespace

BENCHMARK(BM_ImportNif50MB);
BENCHMARK(BM_ImportNif50MB_Raw);
BENCHMARK(BM_ImportPeople50MB);
BENCHMARK(BM_ImportPeople50MB_Raw);
