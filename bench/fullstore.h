#pragma once
// The full store every benchmark starts from: 300 memos over 30 categories,
// every tenth one secret, texts of mixed single- and double-byte characters
// with line breaks, about 1,000 bytes each; and the same store as a memo file.

#include "formats/memofile.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/messagebox.h"
#include "text/sjistext.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace Bench {

inline void FillFullStore(MemoStore& store)
{
    store.FillCategoryCodeTable();
    store.Clear();
    const std::string line = Sjis::SJ("会議の議事録、来週の予定と買い物リスト: milk, eggs, 1,280円。");
    for (int i = 0; i < MaxMemos; ++i) {
        MemoRecord& r = store.Record[i];
        r.Tag = "D";
        r.Secret = i % 10 == 3 ? "*" : " ";
        // Interleaved codes, so that the sort has work to do.
        r.CategoryCode = store.CategoryCodeTable[(i * 7) % 30];
        r.CategoryName = Sjis::SJ("分類") + std::to_string((i * 7) % 30);
        std::string text;
        while (text.size() < 1000) {
            if (!text.empty()) {
                text += '\x1f';
            }
            text += line;
        }
        store.SetMemoText(i, text);
    }
    store.RecordCount = MaxMemos;
    store.SecretShown = false;
    store.RebuildIndex();
}

// A temporary folder (under parent, or the system's) holding full.txt, the
// full store saved; removed with the object.
struct FullFile
{
    std::string Dir;
    std::string Path;

    explicit FullFile(const std::string& parent = std::string())
    {
        const std::filesystem::path base
            = parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
        std::string tmpl = (base / "palnote-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        Dir = tmpl;
        Path = Dir + "/full.txt";
        FillFullStore(Store);
        Platform::StartRecording();
        const bool saved = SaveMemoFile(Store, Path);
        Platform::StopRecording();
        if (!saved) {
            std::fprintf(stderr, "cannot write %s\n", Path.c_str());
            std::exit(1);
        }
    }
    ~FullFile()
    {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    FullFile(const FullFile&) = delete;
    FullFile& operator=(const FullFile&) = delete;
};

} // namespace Bench
