#pragma once
// The memo collection shared by every window: 300 numbered slots, the display
// order and the category tables. All fields are Shift-JIS bytes, never converted.

#include <cstdint>
#include <string>

constexpr int MaxMemos = 300;
constexpr int CategoryCodeCount = 55;
// Every category there can be: the 55 codes and the blank of a memo filed without one.
constexpr int CategoryTableSize = CategoryCodeCount + 1;

struct MemoRecord
{
    std::string Tag; // "D" = live, empty = deleted or unused
    std::string Secret; // "*" = secret; anything else is ordinary
    std::string CategoryCode; // one full-width code or the full-width blank
    std::string CategoryName;
    std::string Text; // line breaks are 0x1F
};

struct CategoryEntry
{
    std::string Code;
    std::string Name;
};

class MemoStore
{
public:
    MemoRecord Record[MaxMemos];
    int16_t RecordCount = 0;

    int16_t VisibleIndex[MaxMemos + 1] = {};
    std::string SortKey[MaxMemos + 1];
    int16_t VisibleCount = 0;

    bool SecretShown = false;

    CategoryEntry CategoryTable[CategoryTableSize];
    std::string CategoryCodeTable[CategoryCodeCount];

    // Fills CategoryCodeTable with あ..ん and ０..９ (done once at start-up).
    void FillCategoryCodeTable();

    void RebuildIndex();
    void SortIndex();
    void BuildCategoryTable();

    std::string GetMemoText(int slot) const;
    void SetMemoText(int slot, const std::string& text);

    // The new-file command: every used slot deleted, counts back to 0.
    void Clear();

    // True when code is one of the 55 codes of CategoryCodeTable.
    bool IsCategoryCode(const std::string& code) const;

    // Queries on the display order (visible positions; -1 = none).
    // The first position of the category code.
    int FirstPositionOf(const std::string& code) const;
    // The position that shows slot.
    int PositionOfSlot(int slot) const;
    // The last position of the category that position belongs to.
    int CategoryEnd(int position) const;
    // Live memos, shown or hidden.
    int LiveCount() const;
    // Whether a secret memo is at one of the visible positions.
    bool ShowsSecretMemo() const;
};

// The one module-wide store the program works on.
extern MemoStore Store;
