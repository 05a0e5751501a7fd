#include "store/memostore.h"

#include "platform/uihooks.h"
#include "text/sjistext.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

MemoStore Store;
int16_t CancelFlag = 0;

namespace {

// The organizer's category codes, in the order the dialogs offer them.
const char* const CodeLiterals[CategoryCodeCount]
    = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ", "た", "ち", "つ", "て",
       "と", "な", "に", "ぬ", "ね", "の", "は", "ひ", "ふ", "へ", "ほ", "ま", "み", "む", "め", "も", "や", "ゆ", "よ",
       "ら", "り", "る", "れ", "ろ", "わ", "ん", "０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};

// Shift-JIS byte order: bytes compare as unsigned, a prefix sorts first.
bool KeyLess(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) {
        return c < 0;
    }
    return a.size() < b.size();
}

bool ValidSlot(int slot)
{
    return slot >= 0 && slot < MaxMemos;
}

} // namespace

void MemoStore::FillCategoryCodeTable()
{
    for (int i = 0; i < CategoryCodeCount; ++i) {
        CategoryCodeTable[i] = Sjis::SJ(CodeLiterals[i]);
    }
}

void MemoStore::RebuildIndex()
{
    const int count = std::clamp<int>(RecordCount, 0, MaxMemos);
    int n = 0;
    for (int r = 0; r < count; ++r) {
        const MemoRecord& rec = Record[r];
        if (rec.Tag == "D" && (rec.Secret != "*" || SecretShown)) {
            SortKey[n] = rec.CategoryCode;
            VisibleIndex[n] = static_cast<int16_t>(r);
            ++n;
        }
        Platform::YieldToUI();
    }
    VisibleCount = static_cast<int16_t>(n);
    SortIndex();
}

void MemoStore::SortIndex()
{
    const int count = std::clamp<int>(VisibleCount, 0, MaxMemos);
    if (count == 0) {
        return;
    }
    std::vector<std::pair<std::string, int16_t>> pairs;
    pairs.reserve(static_cast<std::size_t>(count));
    for (int p = 0; p < count; ++p) {
        pairs.emplace_back(std::move(SortKey[p]), VisibleIndex[p]);
    }
    // By code, then by slot: equal codes keep slot order whatever the sort does.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (KeyLess(a.first, b.first)) {
            return true;
        }
        if (KeyLess(b.first, a.first)) {
            return false;
        }
        return a.second < b.second;
    });
    for (int p = 0; p < count; ++p) {
        SortKey[p] = std::move(pairs[static_cast<std::size_t>(p)].first);
        VisibleIndex[p] = pairs[static_cast<std::size_t>(p)].second;
    }
}

void MemoStore::BuildCategoryTable()
{
    Platform::BusyCursor busy;
    for (CategoryEntry& e : CategoryTable) {
        e = CategoryEntry();
    }
    const bool wasShown = SecretShown;
    if (!wasShown) {
        SecretShown = true;
        RebuildIndex();
    }
    if (VisibleCount > 0) {
        CategoryTable[0] = {SortKey[0], Record[VisibleIndex[0]].CategoryName};
        int k = 1;
        // The table has room for 51 categories; any further ones are left out
        // (the organizer knows only 55 codes, so this needs unusual data).
        for (int p = 1; p < VisibleCount && k < CategoryTableSize; ++p) {
            if (SortKey[p] != CategoryTable[k - 1].Code) {
                CategoryTable[k] = {SortKey[p], Record[VisibleIndex[p]].CategoryName};
                ++k;
            }
        }
    }
    if (!wasShown) {
        SecretShown = false;
        RebuildIndex();
    }
}

std::string MemoStore::GetMemoText(int slot) const
{
    if (!ValidSlot(slot)) {
        return std::string();
    }
    return Record[slot].Text;
}

void MemoStore::SetMemoText(int slot, const std::string& text)
{
    if (!ValidSlot(slot)) {
        return;
    }
    Record[slot].Text = text;
}

void MemoStore::Clear()
{
    const int count = std::clamp<int>(RecordCount, 0, MaxMemos);
    for (int r = 0; r < count; ++r) {
        Record[r] = MemoRecord();
    }
    RecordCount = 0;
    VisibleCount = 0;
}

bool MemoStore::IsCategoryCode(const std::string& code) const
{
    // Checked against the fixed list, so it holds before the table is filled.
    for (const char* literal : CodeLiterals) {
        if (code == Sjis::SJ(literal)) {
            return true;
        }
    }
    return false;
}

int MemoStore::FirstPositionOf(const std::string& code) const
{
    for (int p = 0; p < VisibleCount; ++p) {
        if (SortKey[p] == code) {
            return p;
        }
    }
    return -1;
}

int MemoStore::PositionOfSlot(int slot) const
{
    for (int p = 0; p < VisibleCount; ++p) {
        if (VisibleIndex[p] == slot) {
            return p;
        }
    }
    return -1;
}

int MemoStore::CategoryEnd(int position) const
{
    if (position < 0 || position >= VisibleCount) {
        return -1;
    }
    int last = position;
    while (last + 1 < VisibleCount && SortKey[last + 1] == SortKey[position]) {
        ++last;
    }
    return last;
}

int MemoStore::LiveCount() const
{
    const int count = std::clamp<int>(RecordCount, 0, MaxMemos);
    int n = 0;
    for (int r = 0; r < count; ++r) {
        n += Record[r].Tag == "D" ? 1 : 0;
    }
    return n;
}
