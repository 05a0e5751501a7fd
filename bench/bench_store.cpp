// The store and memo file operations and the search scan on a full store (300
// memos of about 1,000 bytes), each beside a baseline that moves the same bytes
// without the format, the ordering or the character rules. bench/run prints the ratios.

#include "fullstore.h"

#include "formats/memofile.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string MakeFolder(const std::filesystem::path& under)
{
    std::string tmpl = (under / "palnote-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return tmpl;
}

// The saves are timed twice: in the temporary folder (on disk here, where the
// flush waits for the device) and in /dev/shm (memory, where it does not).
struct Files
{
    std::string Dir;
    std::string MemDir;
    std::string Full; // a saved full store
    std::string Out;
    std::string MemOut;
    std::string Bytes; // the content of Full

    Files()
        : Dir(MakeFolder(std::filesystem::temp_directory_path()))
        , MemDir(MakeFolder("/dev/shm"))
    {
        Full = Dir + "/full.txt";
        Out = Dir + "/out.txt";
        MemOut = MemDir + "/out.txt";
    }
    ~Files()
    {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
        std::filesystem::remove_all(MemDir, ec);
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

void SaveTo(benchmark::State& state, const std::string& out)
{
    Files& files = TheFiles();
    Store.Clear();
    LoadMemoFile(Store, files.Full);
    for (auto _ : state) {
        bool ok = SaveMemoFile(Store, out);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.Bytes.size()));
}

void RawSaveTo(benchmark::State& state, const std::string& out)
{
    Files& files = TheFiles();
    for (auto _ : state) {
        RawWriteReplacing(out, files.Bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.Bytes.size()));
}

void BM_SaveMemoFile(benchmark::State& state)
{
    SaveTo(state, TheFiles().Out);
}

void BM_SaveMemoFile_Raw(benchmark::State& state)
{
    RawSaveTo(state, TheFiles().Out);
}

void BM_SaveMemoFileTmpfs(benchmark::State& state)
{
    SaveTo(state, TheFiles().MemOut);
}

void BM_SaveMemoFileTmpfs_Raw(benchmark::State& state)
{
    RawSaveTo(state, TheFiles().MemOut);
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

// The 16-bit key of a code of one double-byte character.
uint16_t CodeKey(const std::string& code)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(code[0]) << 8 | static_cast<unsigned char>(code[1]));
}

// The copy the rebuild makes: every slot's tag, secret mark and code in, the
// slot numbers and codes out, in slot order; with keyed, also each code's key
// above its slot number.
int CopyVisible(MemoStore& store, uint32_t* keyed)
{
    int n = 0;
    for (int r = 0; r < store.RecordCount; ++r) {
        const MemoRecord& rec = store.Record[r];
        if (rec.Tag == "D" && (rec.Secret != "*" || store.SecretShown)) {
            store.SortKey[n] = rec.CategoryCode;
            store.VisibleIndex[n] = static_cast<int16_t>(r);
            if (keyed) {
                keyed[n] = static_cast<uint32_t>(CodeKey(rec.CategoryCode)) << 16 | static_cast<uint32_t>(r);
            }
            ++n;
        }
    }
    store.VisibleCount = static_cast<int16_t>(n);
    return n;
}

// The bytes the rebuild reads and writes, unsorted.
void BM_RebuildIndex_Raw(benchmark::State& state)
{
    TheFiles();
    FillFullStore(Store);
    for (auto _ : state) {
        CopyVisible(Store, nullptr);
        benchmark::DoNotOptimize(Store.VisibleIndex);
    }
}

// The same copy, then a plain sort of the 16-bit keys with their slots.
void BM_RebuildIndex_RawSort(benchmark::State& state)
{
    TheFiles();
    FillFullStore(Store);
    static uint32_t keyed[MaxMemos];
    for (auto _ : state) {
        const int n = CopyVisible(Store, keyed);
        std::sort(keyed, keyed + n);
        for (int p = 0; p < n; ++p) {
            Store.VisibleIndex[p] = static_cast<int16_t>(keyed[p] & 0xFFFF);
        }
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

// Every memo's code and name copied out; with keyed, also each code's key
// above its slot number.
void CopyCodesAndNames(CategoryEntry* scratch, uint32_t* keyed)
{
    for (int r = 0; r < Store.RecordCount; ++r) {
        scratch[r].Code = Store.Record[r].CategoryCode;
        scratch[r].Name = Store.Record[r].CategoryName;
        if (keyed) {
            keyed[r] = static_cast<uint32_t>(CodeKey(Store.Record[r].CategoryCode)) << 16 | static_cast<uint32_t>(r);
        }
    }
}

// Every live memo's code and name copied out, without the ordering.
void BM_BuildCategoryTable_Raw(benchmark::State& state)
{
    TheFiles();
    FillFullStore(Store);
    static CategoryEntry scratch[MaxMemos];
    for (auto _ : state) {
        CopyCodesAndNames(scratch, nullptr);
        benchmark::DoNotOptimize(scratch);
    }
}

// The same copy, then a plain sort of the 16-bit keys with their slots.
void BM_BuildCategoryTable_RawSort(benchmark::State& state)
{
    TheFiles();
    FillFullStore(Store);
    static CategoryEntry scratch[MaxMemos];
    static uint32_t keyed[MaxMemos];
    for (auto _ : state) {
        CopyCodesAndNames(scratch, keyed);
        std::sort(keyed, keyed + Store.RecordCount);
        benchmark::DoNotOptimize(scratch);
        benchmark::DoNotOptimize(keyed);
    }
}

// Letters in both cases and found in no memo, so that every visible text is
// folded and read to its end.
const char* const AbsentWord = "BUTTER";

// The search dialog's scan: every visible memo in display order.
void BM_FoldedSearchScan(benchmark::State& state)
{
    TheFiles();
    FillFullStore(Store);
    for (auto _ : state) {
        Sjis::FoldedSearch search(AbsentWord);
        int found = 0;
        for (int p = 0; p < Store.VisibleCount; ++p) {
            found += search.In(1, Store.Record[Store.VisibleIndex[p]].Text) > 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
}

// memmem over the same texts, without folding or character boundaries.
void BM_FoldedSearchScan_Raw(benchmark::State& state)
{
    TheFiles();
    FillFullStore(Store);
    const std::size_t n = std::strlen(AbsentWord);
    for (auto _ : state) {
        int found = 0;
        for (int p = 0; p < Store.VisibleCount; ++p) {
            const std::string& text = Store.Record[Store.VisibleIndex[p]].Text;
            found += memmem(text.data(), text.size(), AbsentWord, n) != nullptr ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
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
BENCHMARK(BM_RebuildIndex_RawSort);
BENCHMARK(BM_BuildCategoryTable);
BENCHMARK(BM_BuildCategoryTable_Raw);
BENCHMARK(BM_BuildCategoryTable_RawSort);
BENCHMARK(BM_FoldedSearchScan);
BENCHMARK(BM_FoldedSearchScan_Raw);
