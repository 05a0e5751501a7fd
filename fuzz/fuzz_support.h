#pragma once
// Shared by the fuzz targets: the store's invariants, stores of varying fill,
// scratch files and a check macro that aborts (so libFuzzer keeps the input).

#include "formats/textinput.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/messagebox.h"
#include "text/sjistext.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace Fuzz {

// Reads the front of the input as small numbers, leaving the rest as data.
class Input
{
public:
    Input(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size)
    {
    }
    uint8_t Byte()
    {
        if (pos_ >= size_) {
            return 0;
        }
        return data_[pos_++];
    }
    std::string Rest() const { return std::string(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_); }
    std::string Take(size_t n)
    {
        n = std::min(n, size_ - pos_);
        std::string s(reinterpret_cast<const char*>(data_) + pos_, n);
        pos_ += n;
        return s;
    }
    size_t Left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// One scratch directory per process, removed at exit.
inline const std::string& ScratchDir()
{
    static std::string dir = [] {
        // Memory-backed when possible: the writers sync every file they replace.
        char tmpl[] = "/dev/shm/palnote-fuzz-XXXXXX";
        char fallback[] = "/tmp/palnote-fuzz-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (!made) {
            made = ::mkdtemp(fallback);
        }
        if (!made) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::string d = made;
        static std::string removeAtExit;
        removeAtExit = d;
        std::atexit([] {
            const std::string cmd = "rm -rf '" + removeAtExit + "'";
            if (std::system(cmd.c_str()) != 0) { }
        });
        return d;
    }();
    return dir;
}

inline std::string ScratchFile(const char* name)
{
    return ScratchDir() + "/" + name;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    FUZZ_CHECK(std::fclose(f) == 0);
}

inline std::string ReadFile(const std::string& path)
{
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    std::fclose(f);
    return out;
}

inline bool KeyLess(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    return c != 0 ? c < 0 : a.size() < b.size();
}

inline const char* const* CodeLiterals()
{
    static const char* const codes[CategoryCodeCount]
        = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し", "す", "せ",
           "そ", "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の", "は", "ひ", "ふ",
           "へ", "ほ", "ま", "み", "む", "め", "も", "や", "ゆ", "よ", "ら", "り", "る", "れ",
           "ろ", "わ", "ん", "０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    return codes;
}

// Everything the description promises about the store's tables after RebuildIndex.
inline void CheckIndex(const MemoStore& s)
{
    FUZZ_CHECK(s.RecordCount >= 0 && s.RecordCount <= MaxMemos);
    FUZZ_CHECK(s.VisibleCount >= 0 && s.VisibleCount <= s.RecordCount);
    std::vector<bool> seen(MaxMemos, false);
    for (int p = 0; p < s.VisibleCount; ++p) {
        const int r = s.VisibleIndex[p];
        FUZZ_CHECK(r >= 0 && r < s.RecordCount);
        FUZZ_CHECK(!seen[r]);
        seen[r] = true;
        FUZZ_CHECK(s.Record[r].Tag == "D");
        FUZZ_CHECK(s.SecretShown || s.Record[r].Secret != "*");
        FUZZ_CHECK(s.SortKey[p] == s.Record[r].CategoryCode);
        if (p > 0) {
            const std::string& a = s.SortKey[p - 1];
            const std::string& b = s.SortKey[p];
            FUZZ_CHECK(KeyLess(a, b) || (a == b && s.VisibleIndex[p - 1] < r));
        }
    }
    // Every live memo that may be shown is in the index.
    int eligible = 0;
    for (int r = 0; r < s.RecordCount; ++r) {
        if (s.Record[r].Tag == "D" && (s.SecretShown || s.Record[r].Secret != "*")) {
            ++eligible;
            FUZZ_CHECK(seen[r]);
        }
    }
    FUZZ_CHECK(eligible == s.VisibleCount);
    // Free slots stay untouched (every store here starts with them empty).
    for (int r = s.RecordCount; r < MaxMemos; ++r) {
        const MemoRecord& m = s.Record[r];
        FUZZ_CHECK(m.Tag.empty() && m.Secret.empty() && m.CategoryCode.empty() && m.CategoryName.empty()
                   && m.Text.empty());
    }
    // The fixed table right behind CategoryTable is intact.
    for (int i = 0; i < CategoryCodeCount; ++i) {
        FUZZ_CHECK(s.CategoryCodeTable[i] == Sjis::SJ(CodeLiterals()[i]));
    }
}

// BuildCategoryTable gives every code of the live memos (secret ones too) in
// sort order, each with the name of its lowest slot, at most CategoryTableSize of them.
inline void CheckCategoryTable(MemoStore& s)
{
    const bool shown = s.SecretShown;
    const int16_t visible = s.VisibleCount;
    s.BuildCategoryTable();
    FUZZ_CHECK(s.SecretShown == shown);
    FUZZ_CHECK(s.VisibleCount == visible);
    std::vector<CategoryEntry> expected;
    std::vector<int> order;
    for (int r = 0; r < s.RecordCount; ++r) {
        if (s.Record[r].Tag == "D") {
            order.push_back(r);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return KeyLess(s.Record[a].CategoryCode, s.Record[b].CategoryCode); });
    for (int r : order) {
        if (expected.empty() || expected.back().Code != s.Record[r].CategoryCode) {
            expected.push_back({s.Record[r].CategoryCode, s.Record[r].CategoryName});
        }
    }
    for (int i = 0; i < CategoryTableSize; ++i) {
        if (i < static_cast<int>(expected.size())) {
            FUZZ_CHECK(s.CategoryTable[i].Code == expected[i].Code);
            FUZZ_CHECK(s.CategoryTable[i].Name == expected[i].Name);
        } else {
            FUZZ_CHECK(s.CategoryTable[i].Code.empty() && s.CategoryTable[i].Name.empty());
        }
    }
    CheckIndex(s);
}

inline void CheckStore(MemoStore& s)
{
    CheckIndex(s);
    CheckCategoryTable(s);
}

// A store holding fill slots (some deleted, some secret), as a session would leave it.
inline void Prefill(MemoStore& s, int fill, uint8_t variant)
{
    s.Clear();
    s.SecretShown = (variant & 1) != 0;
    fill = std::clamp(fill, 0, MaxMemos);
    for (int r = 0; r < fill; ++r) {
        MemoRecord& m = s.Record[r];
        m.Tag = (variant & 2) && r % 7 == 3 ? "" : "D";
        m.Secret = (variant & 4) && r % 5 == 1 ? "*" : " ";
        m.CategoryCode = s.CategoryCodeTable[(r * 13 + variant) % CategoryCodeCount];
        m.CategoryName = Sjis::SJ("分類");
        s.SetMemoText(r, "memo " + std::to_string(r) + "\x1f" + Sjis::SJ("二行目"));
    }
    s.RecordCount = static_cast<int16_t>(fill);
    s.RebuildIndex();
}

inline int FillFor(uint8_t b)
{
    static const int fills[] = {0, 0, 1, 3, 150, 290, 295, 299, 300, 10, 0, 2, 298, 100, 0, 5};
    return fills[b % 16];
}

// The store's data, for comparing before and after a failed operation.
struct Snapshot
{
    std::vector<MemoRecord> Records;
    std::vector<int16_t> Index;
    std::vector<std::string> Keys;
    int16_t RecordCount = 0;
    bool SecretShown = false;

    explicit Snapshot(const MemoStore& s)
        : Records(s.Record, s.Record + MaxMemos)
        , Index(s.VisibleIndex, s.VisibleIndex + s.VisibleCount)
        , Keys(s.SortKey, s.SortKey + s.VisibleCount)
        , RecordCount(s.RecordCount)
        , SecretShown(s.SecretShown)
    {
    }

    bool Same(const MemoStore& s) const
    {
        if (s.RecordCount != RecordCount || s.SecretShown != SecretShown
            || s.VisibleCount != static_cast<int16_t>(Index.size())) {
            return false;
        }
        for (int r = 0; r < MaxMemos; ++r) {
            const MemoRecord& a = Records[r];
            const MemoRecord& b = s.Record[r];
            if (a.Tag != b.Tag || a.Secret != b.Secret || a.CategoryCode != b.CategoryCode
                || a.CategoryName != b.CategoryName || a.Text != b.Text) {
                return false;
            }
        }
        for (size_t p = 0; p < Index.size(); ++p) {
            if (Index[p] != s.VisibleIndex[p] || Keys[p] != s.SortKey[p]) {
                return false;
            }
        }
        return true;
    }
};

inline bool SameRecord(const MemoRecord& a, const MemoRecord& b)
{
    return a.Tag == b.Tag && a.Secret == b.Secret && a.CategoryCode == b.CategoryCode
        && a.CategoryName == b.CategoryName && a.Text == b.Text;
}

inline std::string NoQuotes(std::string s)
{
    for (char& c : s) {
        if (c == '"') {
            c = '\'';
        }
    }
    return s;
}

// Message boxes are recorded, never shown; the store's code table is filled once.
// Files are read as the Shift-JIS bytes they are: the models check the rules on
// those bytes (reading UTF-8 has tests of its own).
inline void Setup(MemoStore& s)
{
    s.FillCategoryCodeTable();
    Platform::StartRecording();
    TextInput::SetEncoding(TextInput::Encoding::Sjis);
    TextInput::TakeReplaced();
}

inline std::string MessageTexts()
{
    std::string all;
    for (const Platform::ShownMessage& m : Platform::RecordedMessages()) {
        all += m.Text;
        all += '|';
    }
    return all;
}

} // namespace Fuzz
