// The store and memo file operations on a full store (300 memos of about 1,000
// bytes), each beside a baseline that moves the same bytes without the format
// or the ordering work. bench/run prints the ratios.

#include "fullstore.h"

#include "formats/memofile.h"
#include "store/memostore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct Files
{
    std::string Dir;
    std::string Full; // a saved full store
    std::string Out;
    std::string Bytes; // the content of Full

    explicit Files(const std::filesystem::path& parent = std::filesystem::temp_directory_path())
    {
        std::string tmpl = (parent / "palnote-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        Dir = tmpl;
        Full = Dir + "/full.txt";
        Out = Dir + "/out.txt";
    }
    ~Files()
    {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
};

using Bench::FillFullStore;

Files& TheFiles()
{
    static Files files;
    static bool ready = false;
    if (!ready) {
        FillFullStore(Store);
        if (!SaveMemoFile(Store, files.Full)) {
            std::fprintf(stderr, "cannot write %s\n", files.Full.c_str());
            std::exit(1);
        }
        std::ifstream in(files.Full, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        files.Bytes = ss.str();
        ready = true;
    }
    return files;
}

std::string RawRead(const std::string& path)
{
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return bytes;
    }
    char buf[8192];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
        bytes.append(buf, n);
    }
    std::fclose(f);
    return bytes;
}

// The same replacement the save makes: temporary file, flush to disk, rename.
void RawWriteReplacing(const std::string& path, const std::string& bytes)
{
    const std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return;
    }
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(written);
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), path.c_str());
}

void BM_LoadMemoFile(benchmark::State& state)
{
    Files& files = TheFiles();
    for (auto _ : state) {
        Store.Clear();
        LoadMemoFile(Store, files.Full);
        benchmark::DoNotOptimize(Store.VisibleCount);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.Bytes.size()));
}

void BM_LoadMemoFile_Raw(benchmark::State& state)
{
    Files& files = TheFiles();
    for (auto _ : state) {
        std::string bytes = RawRead(files.Full);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.Bytes.size()));
}

// The same full file on tmpfs, where a save waits for no disk.
Files& TmpfsFiles()
{
    static Files files("/dev/shm");
    static bool ready = false;
    if (!ready) {
        files.Bytes = TheFiles().Bytes;
        std::ofstream(files.Full, std::ios::binary) << files.Bytes;
        ready = true;
    }
    return files;
}

void SaveRounds(benchmark::State& state, Files& files)
{
    Store.Clear();
    LoadMemoFile(Store, files.Full);
    for (auto _ : state) {
        bool ok = SaveMemoFile(Store, files.Out);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.Bytes.size()));
}

void RawSaveRounds(benchmark::State& state, Files& files)
{
    for (auto _ : state) {
        RawWriteReplacing(files.Out, files.Bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.Bytes.size()));
}

void BM_SaveMemoFile(benchmark::State& state)
{
    SaveRounds(state, TheFiles());
}

void BM_SaveMemoFile_Raw(benchmark::State& state)
{
    RawSaveRounds(state, TheFiles());
}

void BM_SaveMemoFileTmpfs(benchmark::State& state)
{
    SaveRounds(state, TmpfsFiles());
}

void BM_SaveMemoFileTmpfs_Raw(benchmark::State& state)
{
    RawSaveRounds(state, TmpfsFiles());
}

void BM_LoadSaveMemoFile(benchmark::State& state)
{
    Files& files = TheFiles();
    for (auto _ : state) {
        Store.Clear();
        LoadMemoFile(Store, files.Full);
        bool ok = SaveMemoFile(Store, files.Out);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.Bytes.size()));
}

void BM_LoadSaveMemoFile_Raw(benchmark::State& state)
{
    Files& files = TheFiles();
    for (auto _ : state) {
        std::string bytes = RawRead(files.Full);
        RawWriteReplacing(files.Out, bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.Bytes.size()));
}

void BM_RebuildIndex(benchmark::State& state)
{
    TheFiles();
    FillFullStore(Store);
    for (auto _ : state) {
        Store.RebuildIndex();
        benchmark::DoNotOptimize(Store.VisibleIndex);
    }
}

// The bytes the rebuild reads and writes: every slot's tag, secret mark and
// code in, the slot numbers and codes out, in slot order and unsorted.
void BM_RebuildIndex_Raw(benchmark::State& state)
{
    TheFiles();
    FillFullStore(Store);
    for (auto _ : state) {
        int n = 0;
        for (int r = 0; r < Store.RecordCount; ++r) {
            const MemoRecord& rec = Store.Record[r];
            if (rec.Tag == "D" && (rec.Secret != "*" || Store.SecretShown)) {
                Store.SortKey[n] = rec.CategoryCode;
                Store.VisibleIndex[n] = static_cast<int16_t>(r);
                ++n;
            }
        }
        Store.VisibleCount = static_cast<int16_t>(n);
        benchmark::DoNotOptimize(Store.VisibleIndex);
    }
}

// Locked, as after start-up: the table is built with the secret memos shown
// and the index rebuilt twice.
void BM_BuildCategoryTable(benchmark::State& state)
{
    TheFiles();
    FillFullStore(Store);
    for (auto _ : state) {
        Store.BuildCategoryTable();
        benchmark::DoNotOptimize(Store.CategoryTable);
    }
}

// Every live memo's code and name copied out, without the ordering.
void BM_BuildCategoryTable_Raw(benchmark::State& state)
{
    TheFiles();
    FillFullStore(Store);
    static CategoryEntry scratch[MaxMemos];
    for (auto _ : state) {
        for (int r = 0; r < Store.RecordCount; ++r) {
            scratch[r].Code = Store.Record[r].CategoryCode;
            scratch[r].Name = Store.Record[r].CategoryName;
        }
        benchmark::DoNotOptimize(scratch);
    }
}

} // namespace

BENCHMARK(BM_LoadMemoFile);
BENCHMARK(BM_LoadMemoFile_Raw);
BENCHMARK(BM_SaveMemoFile);
BENCHMARK(BM_SaveMemoFile_Raw);
BENCHMARK(BM_SaveMemoFileTmpfs);
BENCHMARK(BM_SaveMemoFileTmpfs_Raw);
BENCHMARK(BM_LoadSaveMemoFile);
BENCHMARK(BM_LoadSaveMemoFile_Raw);
BENCHMARK(BM_RebuildIndex);
BENCHMARK(BM_RebuildIndex_Raw);
BENCHMARK(BM_BuildCategoryTable);
BENCHMARK(BM_BuildCategoryTable_Raw);
