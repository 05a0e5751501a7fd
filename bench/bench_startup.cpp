// Cold start of the window program with a full memo file (300 memos of about
// 1,000 bytes) until its first window is shown, beside a bare Qt Widgets
// program with a list of 300 lines; both offscreen, each a fresh process. The
// resident memory of both at rest (half a second after the first show) is kept as
// the counter rss_kB.

#include "formats/memofile.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/messagebox.h"
#include "text/sjistext.h"

#include "startmeasure.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Place
{
    std::string Dir;
    std::string MemoFile;
    Place()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "palnote-bench-start-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        Dir = tmpl;
        MemoFile = Dir + "/full.txt";
        MemoStore& s = Store;
        s.FillCategoryCodeTable();
        s.Clear();
        const std::string line = Sjis::SJ("会議の議事録、来週の予定と買い物リスト: milk, eggs, 1,280円。");
        for (int i = 0; i < MaxMemos; ++i) {
            MemoRecord& r = s.Record[i];
            r.Tag = "D";
            r.Secret = " ";
            r.CategoryCode = s.CategoryCodeTable[(i * 7) % 30];
            r.CategoryName = Sjis::SJ("分類") + std::to_string((i * 7) % 30);
            std::string text;
            while (text.size() < 1000) {
                text += (text.empty() ? "" : "\x1f") + line;
            }
            s.SetMemoText(i, text);
        }
        s.RecordCount = MaxMemos;
        s.RebuildIndex();
        Platform::StartRecording();
        SaveMemoFile(s, MemoFile);
        Platform::StopRecording();
    }
    ~Place()
    {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
};

Place& ThePlace()
{
    static Place place;
    return place;
}

// Starts program (with arguments) offscreen with the probe preloaded, waits
// for its first shown window, lets it rest, reads its memory and ends it.
Bench::StartResult StartOnce(const std::vector<std::string>& argv)
{
    Bench::StartResult r;
    int fds[2];
    if (::pipe(fds) != 0) {
        return r;
    }
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        if (::chdir(ThePlace().Dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("LD_PRELOAD", PALNOTE_PROBE_PATH, 1);
        ::setenv("PALNOTE_PROBE_FD", std::to_string(fds[1]).c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    pollfd p {fds[0], POLLIN, 0};
    char buf[16];
    if (::poll(&p, 1, 30000) > 0 && ::read(fds[0], buf, sizeof buf) > 0) {
        r.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r.RssKb = Bench::RssKb(pid);
    }
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return r;
}

void Measure(benchmark::State& state, const std::vector<std::string>& argv)
{
    ThePlace();
    Bench::MeasureStarts(state, [&] { return StartOnce(argv); });
}

void BM_Startup_palnote(benchmark::State& state)
{
    Measure(state, {PALNOTE_GUI_PATH, ThePlace().MemoFile});
}

void BM_Startup_palnote_RawBareQt(benchmark::State& state)
{
    Measure(state, {PALNOTE_BARE_QT_PATH});
}

} // namespace

BENCHMARK(BM_Startup_palnote)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Startup_palnote_RawBareQt)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
