// ReceiveChunk on a 1 MB organizer stream, delivered in input-buffer sized
// chunks and written to a receive file, beside a plain memcpy of the same bytes,
// a plain write of them to a file, and the time the stream takes on the line at
// 9600 bit/s.

#include "formats/linkstream.h"
#include "text/sjistext.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t StreamBytes = 1024 * 1024;
constexpr std::size_t ChunkBytes = 4096; // the port's input buffer

// Item line, title line, then data lines of mixed text until 1 MB, then the end byte.
const std::string& TheStream()
{
    static const std::string stream = [] {
        std::string s = "\"i\",\"SCRT\",\"CLSC\",\"CLAS\",\"MEM1\"\r\n\"T\",\"" + Sjis::SJ("シークレット") + "\",\""
            + Sjis::SJ("分類コード") + "\",\"" + Sjis::SJ("分類名") + "\",\"" + Sjis::SJ("メモ内容") + "\"\r\n";
        const std::string text = Sjis::SJ("会議の議事録、来週の予定と買い物リスト: milk, eggs, 1,280円。");
        int n = 0;
        while (s.size() < StreamBytes - 2) {
            std::string line = "\"D\",\" \",\"" + Sjis::SJ("あ") + "\",\"" + Sjis::SJ("仕事") + "\",\"";
            for (int k = 0; k < 12; ++k) {
                line += text;
                line += '\x1f';
            }
            line += std::to_string(n++) + "\"\r\n";
            s += line;
        }
        s.resize(StreamBytes - 2);
        s += "\n\x1a";
        return s;
    }();
    return stream;
}

std::string TempPath()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/palnote-bench-receive-" + std::to_string(::getpid());
}

void BM_ReceiveChunk_1MB(benchmark::State& state)
{
    const std::string& stream = TheStream();
    const std::string path = TempPath();
    for (auto _ : state) {
        LinkSession link;
        std::string error;
        if (!OpenReceiveFile(link, path, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        link.LinkState = LinkReceiving;
        for (std::size_t i = 0; i < stream.size(); i += ChunkBytes) {
            ReceiveChunk(link, stream.substr(i, ChunkBytes));
        }
        CloseReceiveFile(link);
        benchmark::DoNotOptimize(link.ReceivedCount);
        // Removed after each receive, as the programs do, and not timed: emptying
        // last round's file instead would wait for the file system to write it out.
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

void BM_ReceiveChunk_1MB_Raw(benchmark::State& state)
{
    const std::string& stream = TheStream();
    std::vector<char> copy(stream.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), stream.data(), stream.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

// The same bytes written to a file in the same chunks, as they come: what the
// file system takes for them, whatever is done to the lines.
void BM_ReceiveChunk_1MB_RawWrite(benchmark::State& state)
{
    const std::string& stream = TheStream();
    const std::string path = TempPath();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            state.SkipWithError("cannot create the file");
            break;
        }
        for (std::size_t i = 0; i < stream.size(); i += ChunkBytes) {
            const std::string chunk = stream.substr(i, ChunkBytes);
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
                state.SkipWithError("short write");
                break;
            }
        }
        ::close(fd);
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

// Not a measurement: the time the same bytes need on the fastest line offered,
// 9600 bit/s with 8 data bits, no parity and 1 stop bit (10 bits a byte).
void BM_ReceiveChunk_1MB_RawLine9600(benchmark::State& state)
{
    const double seconds = static_cast<double>(TheStream().size()) * 10.0 / 9600.0;
    for (auto _ : state) {
        state.SetIterationTime(seconds);
    }
}

} // namespace

BENCHMARK(BM_ReceiveChunk_1MB);
BENCHMARK(BM_ReceiveChunk_1MB_Raw);
BENCHMARK(BM_ReceiveChunk_1MB_RawWrite);
BENCHMARK(BM_ReceiveChunk_1MB_RawLine9600)->UseManualTime()->Iterations(1);
