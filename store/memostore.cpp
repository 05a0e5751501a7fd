#include "store/memostore.h"

#include "platform/uihooks.h"
#include "text/sjistext.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

MemoStore Store;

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

bool IsLive(const MemoRecord& rec)
{
    return rec.Tag.size() == 1 && rec.Tag[0] == 'D';
}

bool IsSecret(const MemoRecord& rec)
{
    return rec.Secret.size() == 1 && rec.Secret[0] == '*';
}

// One entry of the display order while it is sorted.
struct SortItem
{
    const std::string* Code;
    int16_t Slot;
};

// Sorts items already in slot order by code, keeping slot order among equal
// codes. Every code the organizer knows is one double-byte character, so its
// two bytes are a 16-bit key in byte order and two counting passes sort them;
// other codes take a comparison sort.
void SortSlotOrderedByCode(SortItem* items, int n)
{
    uint16_t keys[MaxMemos + 1];
    for (int i = 0; i < n; ++i) {
        const std::string& code = *items[i].Code;
        if (code.size() != 2) {
            std::stable_sort(items, items + n,
                             [](const SortItem& a, const SortItem& b) { return KeyLess(*a.Code, *b.Code); });
            return;
        }
        keys[i] = static_cast<uint16_t>(static_cast<unsigned char>(code[0]) << 8 | static_cast<unsigned char>(code[1]));
    }
    SortItem spare[MaxMemos + 1];
    uint16_t spareKeys[MaxMemos + 1];
    SortItem* from = items;
    SortItem* to = spare;
    uint16_t* fromKeys = keys;
    uint16_t* toKeys = spareKeys;
    for (const int shift : {0, 8}) {
        int start[257] = {};
        for (int i = 0; i < n; ++i) {
            ++start[((fromKeys[i] >> shift) & 0xFF) + 1];
        }
        for (int b = 0; b < 256; ++b) {
            start[b + 1] += start[b];
        }
        for (int i = 0; i < n; ++i) {
            const int at = start[(fromKeys[i] >> shift) & 0xFF]++;
            to[at] = from[i];
            toKeys[at] = fromKeys[i];
        }
        std::swap(from, to);
        std::swap(fromKeys, toKeys);
    }
    // Two passes leave the result back in items.
}

// Items in any order to code order, then slot order.
void SortByCodeThenSlot(SortItem* items, int n)
{
    const bool slotsValid = std::all_of(items, items + n, [](const SortItem& it) { return ValidSlot(it.Slot); });
    if (slotsValid) {
        int start[MaxMemos + 1] = {};
        for (int i = 0; i < n; ++i) {
            ++start[items[i].Slot + 1];
        }
        for (int r = 0; r < MaxMemos; ++r) {
            start[r + 1] += start[r];
        }
        SortItem bySlot[MaxMemos + 1];
        for (int i = 0; i < n; ++i) {
            bySlot[start[items[i].Slot]++] = items[i];
        }
        std::copy(bySlot, bySlot + n, items);
    } else {
        std::stable_sort(items, items + n, [](const SortItem& a, const SortItem& b) { return a.Slot < b.Slot; });
    }
    SortSlotOrderedByCode(items, n);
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
    SortItem items[MaxMemos];
    int n = 0;
    for (int r = 0; r < count; ++r) {
        const MemoRecord& rec = Record[r];
        if (IsLive(rec) && (SecretShown || !IsSecret(rec))) {
            items[n++] = {&rec.CategoryCode, static_cast<int16_t>(r)};
        }
        Platform::YieldToUI();
    }
    SortSlotOrderedByCode(items, n);
    for (int p = 0; p < n; ++p) {
        VisibleIndex[p] = items[p].Slot;
        SortKey[p] = *items[p].Code;
    }
    VisibleCount = static_cast<int16_t>(n);
}

void MemoStore::SortIndex()
{
    const int count = std::clamp<int>(VisibleCount, 0, MaxMemos);
    if (count == 0) {
        return;
    }
    // The keys move with their slots: sorted from a copy, then written back.
    std::string keys[MaxMemos];
    SortItem items[MaxMemos];
    for (int p = 0; p < count; ++p) {
        keys[p] = std::move(SortKey[p]);
        items[p] = {&keys[p], VisibleIndex[p]};
    }
    SortByCodeThenSlot(items, count);
    for (int p = 0; p < count; ++p) {
        SortKey[p] = *items[p].Code;
        VisibleIndex[p] = items[p].Slot;
    }
}

void MemoStore::BuildCategoryTable()
{
    Platform::BusyCursor busy;
    for (CategoryEntry& e : CategoryTable) {
        e = CategoryEntry();
    }
    // Every live memo counts, secret ones too; the display order stays as it is.
    SortItem items[MaxMemos + 1];
    int n = 0;
    if (SecretShown) {
        const int count = std::clamp<int>(VisibleCount, 0, MaxMemos);
        for (int p = 0; p < count; ++p) {
            items[n++] = {&SortKey[p], VisibleIndex[p]};
        }
    } else {
        const int count = std::clamp<int>(RecordCount, 0, MaxMemos);
        for (int r = 0; r < count; ++r) {
            if (IsLive(Record[r])) {
                items[n++] = {&Record[r].CategoryCode, static_cast<int16_t>(r)};
            }
        }
        SortSlotOrderedByCode(items, n);
    }
    // The table has room for every code and the blank; categories with other
    // codes (from a file or the organizer) beyond that are left out.
    int k = 0;
    for (int p = 0; p < n && k < CategoryTableSize; ++p) {
        if (k == 0 || *items[p].Code != CategoryTable[k - 1].Code) {
            CategoryTable[k] = {*items[p].Code, Record[items[p].Slot].CategoryName};
            ++k;
        }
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

bool MemoStore::ShowsSecretMemo() const
{
    for (int p = 0; p < VisibleCount; ++p) {
        const int slot = VisibleIndex[p];
        if (slot >= 0 && slot < MaxMemos && Record[slot].Secret == "*") {
            return true;
        }
    }
    return false;
}
