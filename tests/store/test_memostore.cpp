/*
 * Exercises the memo store's index and category table, from hand-made cases to random stores
 * checked against an independent sort. Tests write records straight into slots, then call
 * RebuildIndex, which lists the live memos that may be shown in VisibleIndex with their codes in
 * SortKey, ordered by code and then slot. BuildCategoryTable derives one entry per code from the
 * records, locked secrets included, and leaves the index as it found it. Changing a record updates
 * neither result, so the tests rebuild or sort before they look at them.
 */
#include "store/memostore.h"

#include "platform/uihooks.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using TestSupport::S;

namespace {

// Fills slot RecordCount and then counts it, so memos get slots 0, 1, 2 in call order. The index
// is stale until RebuildIndex runs. There is no bound check: a caller may add at most MaxMemos.
int AddMemo(MemoStore& store, const std::string& code, const std::string& name, const std::string& text,
            bool secret = false)
{
    const int slot = store.RecordCount;
    MemoRecord& r = store.Record[slot];
    r.Tag = "D";
    r.Secret = secret ? "*" : " ";
    r.CategoryCode = code;
    r.CategoryName = name;
    r.Text = text;
    ++store.RecordCount;
    return slot;
}

std::vector<int> Visible(const MemoStore& store)
{
    return std::vector<int>(store.VisibleIndex, store.VisibleIndex + store.VisibleCount);
}

// The order as a plain comparison sort gives it: code bytes unsigned, a prefix
// first, then slot number.
bool CodeThenSlotLess(const std::pair<std::string, int>& a, const std::pair<std::string, int>& b)
{
    const std::size_t n = std::min(a.first.size(), b.first.size());
    // memcmp compares bytes as unsigned; an empty code skips it and is decided by length below.
    const int c = n ? std::memcmp(a.first.data(), b.first.data(), n) : 0;
    if (c != 0)
        return c < 0;
    if (a.first.size() != b.first.size())
        return a.first.size() < b.first.size();
    // The slot makes the order total, so std::sort, which is not stable, still has one possible
    // result.
    return a.second < b.second;
}

// Computes the expected index from the records alone, without the store's own keys or positions.
// Pass SecretShown as withSecrets to match RebuildIndex, or true to match the category table.
std::vector<std::pair<std::string, int>> SortedLive(const MemoStore& store, bool withSecrets)
{
    std::vector<std::pair<std::string, int>> pairs;
    for (int r = 0; r < store.RecordCount; ++r) {
        const MemoRecord& m = store.Record[r];
        if (m.Tag == "D" && (withSecrets || m.Secret != "*"))
            pairs.emplace_back(m.CategoryCode, r);
    }
    std::sort(pairs.begin(), pairs.end(), CodeThenSlotLess);
    return pairs;
}

// Joins key and slot of the same position, so a sort that moves one without the other is caught.
std::vector<std::pair<std::string, int>> IndexPairs(const MemoStore& store)
{
    std::vector<std::pair<std::string, int>> pairs;
    for (int p = 0; p < store.VisibleCount; ++p)
        pairs.emplace_back(store.SortKey[p], store.VisibleIndex[p]);
    return pairs;
}

// Gives each test a fresh store with its code table filled, and counts the calls that reach the
// platform hooks.
class MemoStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = std::make_unique<MemoStore>();
        store->FillCategoryCodeTable();
        Platform::SetYieldHook([this] { ++yields; });
        Platform::SetBusyHooks([this] { ++busyBegin; }, [this] { ++busyEnd; });
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they must be gone before it is destroyed.
        Platform::SetYieldHook(nullptr);
        Platform::SetBusyHooks(nullptr, nullptr);
    }

    std::unique_ptr<MemoStore> store;
    int yields = 0;
    int busyBegin = 0;
    int busyEnd = 0;
};

} // namespace

TEST(MemoStoreGlobals, StartEmpty)
{
    EXPECT_EQ(Store.RecordCount, 0);
    EXPECT_EQ(Store.VisibleCount, 0);
    EXPECT_FALSE(Store.SecretShown);
}

TEST_F(MemoStoreTest, CategoryCodeTableHoldsHiraganaThenDigitsInSortOrder)
{
    const char* expected = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわん"
                           "０１２３４５６７８９";
    const std::string all = S(expected);
    // 55 codes of two bytes each: entry i is the two bytes at 2 * i, so entry 44 is at offset 88.
    ASSERT_EQ(all.size(), 110u);
    for (int i = 0; i < CategoryCodeCount; ++i) {
        EXPECT_EQ(store->CategoryCodeTable[i], all.substr(static_cast<std::size_t>(i) * 2, 2)) << i;
        EXPECT_TRUE(store->IsCategoryCode(store->CategoryCodeTable[i]));
    }
    EXPECT_EQ(store->CategoryCodeTable[0], S("あ"));
    EXPECT_EQ(store->CategoryCodeTable[44], S("ん"));
    // The digits come last here although their bytes sort before the hiragana (0x82 0x4F against
    // 0x82 0xA0), so the order check below stops before entry 45.
    EXPECT_EQ(store->CategoryCodeTable[45], S("０"));
    EXPECT_EQ(store->CategoryCodeTable[54], S("９"));
    // The hiragana entries are in Shift-JIS order, so the table order is the list order.
    for (int i = 1; i < 45; ++i) {
        EXPECT_LT(store->CategoryCodeTable[i - 1], store->CategoryCodeTable[i]);
    }
}

TEST_F(MemoStoreTest, IsCategoryCodeRejectsOtherTexts)
{
    // IsCategoryCode must not depend on FillCategoryCodeTable having run. Among the rejected texts
    // below, ゐ lies between わ and ん in Shift-JIS, so a plain range test would accept it.
    MemoStore unfilled;
    EXPECT_TRUE(unfilled.IsCategoryCode(S("あ")));
    for (const std::string& code : {S("　"), std::string(), std::string("A"), S("ア"), S("ゐ"), S("あい"), S("1")}) {
        EXPECT_FALSE(store->IsCategoryCode(code)) << code;
    }
}

TEST_F(MemoStoreTest, EmptyStoreHasNoVisibleMemosAndEmptyTable)
{
    store->RebuildIndex();
    EXPECT_EQ(store->VisibleCount, 0);
    store->BuildCategoryTable();
    for (const CategoryEntry& e : store->CategoryTable) {
        EXPECT_TRUE(e.Code.empty());
        EXPECT_TRUE(e.Name.empty());
    }
}

TEST_F(MemoStoreTest, AllDeletedGivesEmptyIndexAndTableButKeepsRecordCount)
{
    for (int i = 0; i < 3; ++i) {
        AddMemo(*store, S("あ"), S("仕事"), "x");
    }
    store->RebuildIndex();
    store->BuildCategoryTable();
    ASSERT_EQ(store->CategoryTable[0].Code, S("あ"));
    for (int i = 0; i < 3; ++i) {
        store->Record[i].Tag.clear();
    }
    store->RebuildIndex();
    store->BuildCategoryTable();
    EXPECT_EQ(store->VisibleCount, 0);
    EXPECT_TRUE(store->CategoryTable[0].Code.empty());
    EXPECT_EQ(store->RecordCount, 3);
}

TEST_F(MemoStoreTest, DeletingDoesNotFreeSlots)
{
    for (int i = 0; i < MaxMemos; ++i) {
        AddMemo(*store, S("あ"), "", std::to_string(i));
    }
    for (int i = 0; i < 10; ++i) {
        store->Record[i * 7].Tag.clear();
    }
    store->RebuildIndex();
    EXPECT_EQ(store->RecordCount, MaxMemos);
    EXPECT_EQ(store->VisibleCount, MaxMemos - 10);
}

TEST_F(MemoStoreTest, RebuildIndexLeavesOutDeletedAndLockedSecretMemosAndYieldsPerSlot)
{
    AddMemo(*store, S("あ"), "", "a");
    AddMemo(*store, S("あ"), "", "secret", true);
    AddMemo(*store, S("あ"), "", "deleted");
    store->Record[2].Tag.clear();
    AddMemo(*store, S("あ"), "", "odd secret flag");
    store->Record[3].Secret = "x";
    AddMemo(*store, S("あ"), "", "empty secret flag");
    store->Record[4].Secret = "";

    yields = 0;
    store->RebuildIndex();
    // Skipped slots yield too: five slots give five yields although three memos are listed.
    EXPECT_EQ(yields, store->RecordCount);
    // Slot 1 is locked and slot 2 deleted; 3 and 4 stay because their flags are not "*".
    EXPECT_EQ(Visible(*store), (std::vector<int> {0, 3, 4}));

    store->SecretShown = true;
    store->RebuildIndex();
    EXPECT_EQ(Visible(*store), (std::vector<int> {0, 1, 3, 4}));
    for (int p = 0; p < store->VisibleCount; ++p) {
        EXPECT_EQ(store->SortKey[p], store->Record[store->VisibleIndex[p]].CategoryCode);
    }
}

TEST_F(MemoStoreTest, BlankSortsBeforeDigitsBeforeHiragana)
{
    AddMemo(*store, S("あ"), "", "");
    AddMemo(*store, S("０"), "", "");
    AddMemo(*store, S("　"), "", "");
    AddMemo(*store, S("ん"), "", "");
    AddMemo(*store, S("９"), "", "");
    store->RebuildIndex();
    // The first byte sets the blank (0x81) before the rest (0x82); the second bytes then run 0x4F
    // for ０, 0x58 for ９, 0xA0 for あ and 0xF1 for ん.
    EXPECT_EQ(Visible(*store), (std::vector<int> {2, 1, 4, 0, 3}));
    EXPECT_EQ(store->SortKey[0], S("　"));
    EXPECT_EQ(store->SortKey[1], S("０"));
    EXPECT_EQ(store->SortKey[3], S("あ"));
}

// Slots are filled in reverse order, so the sort has to move each of them. With signed bytes 0x82
// would be negative and あ would come before A.
TEST_F(MemoStoreTest, BytesCompareUnsignedAndPrefixFirst)
{
    AddMemo(*store, S("あい"), "", "");
    AddMemo(*store, S("あ"), "", "");
    AddMemo(*store, "A", "", "");
    AddMemo(*store, "", "", "");
    store->RebuildIndex();
    // "" < "A" (0x41) < "あ" (0x82 0xA0) < "あい"
    EXPECT_EQ(Visible(*store), (std::vector<int> {3, 2, 1, 0}));
}

TEST_F(MemoStoreTest, WithinACategoryMemosKeepSlotOrder)
{
    const std::string codes[] = {S("い"), S("あ"), S("う")};
    std::vector<int> expectA, expectI, expectU;
    for (int i = 0; i < 240; ++i) {
        // (i * 7) % 3 equals i % 3, so the codes take turns: い gets slots 0, 3, 6 and so on, あ
        // gets 1, 4, 7 and う gets 2, 5, 8.
        const std::string& c = codes[(i * 7) % 3];
        AddMemo(*store, c, "", std::to_string(i));
        (c == codes[1] ? expectA : c == codes[0] ? expectI : expectU).push_back(i);
    }
    store->RebuildIndex();
    std::vector<int> expected = expectA;
    expected.insert(expected.end(), expectI.begin(), expectI.end());
    expected.insert(expected.end(), expectU.begin(), expectU.end());
    EXPECT_EQ(Visible(*store), expected);
}

TEST_F(MemoStoreTest, SortIndexReordersAfterKeysChangedInPlace)
{
    AddMemo(*store, S("あ"), "", "");
    AddMemo(*store, S("い"), "", "");
    AddMemo(*store, S("う"), "", "");
    store->RebuildIndex();
    ASSERT_EQ(Visible(*store), (std::vector<int> {0, 1, 2}));
    // A caller that changes the codes of visible positions updates the keys and sorts.
    store->Record[0].CategoryCode = S("か");
    store->SortKey[0] = S("か");
    store->Record[2].CategoryCode = S("い");
    store->SortKey[2] = S("い");
    store->SortIndex();
    // Slots 1 and 2 now share い and keep slot order; slot 0 moves to the end with か.
    EXPECT_EQ(Visible(*store), (std::vector<int> {1, 2, 0}));
    EXPECT_EQ(store->SortKey[0], S("い"));
    EXPECT_EQ(store->SortKey[2], S("か"));
}

TEST_F(MemoStoreTest, IndexAndTableAgreeWithAComparisonSortOnRandomStores)
{
    // Mostly the organizer's codes, some other double-byte ones, and codes of
    // other lengths (empty, one byte, two characters) that files may carry.
    std::vector<std::string> codes(store->CategoryCodeTable, store->CategoryCodeTable + CategoryCodeCount);
    for (const char* extra : {"　", "ア", "Ａ", "あい"})
        codes.push_back(S(extra));
    // The explicit length 3 keeps the zero byte in the last string; that code has to sort after あ,
    // its prefix.
    for (const std::string& raw : {std::string(), std::string("A"), std::string("\x82"), std::string("\x81\x40"),
                                   std::string("\xFC\xFC"), std::string("\x82\xA0\0", 3)})
        codes.push_back(raw);
    // The fixed seed repeats the same stores on each run, so the round number in a failure is
    // enough to find the case again.
    std::mt19937 rng(1220);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        store->Clear();
        const int count = static_cast<int>(rng() % (MaxMemos + 1));
        // Few codes in some rounds (long runs of equal keys), all of them in others.
        const std::size_t distinct = 1 + rng() % codes.size();
        const bool plain = round % 3 == 0; // only the organizer's codes: the counting sort
        for (int i = 0; i < count; ++i) {
            // The organizer's codes stand first in codes, so capping the index at
            // CategoryCodeCount keeps other codes out of a plain round.
            const std::size_t c = rng() % (plain ? std::min<std::size_t>(distinct, CategoryCodeCount) : distinct);
            const int slot = AddMemo(*store, codes[c], "n" + std::to_string(i), "", rng() % 4 == 0);
            if (rng() % 6 == 0)
                store->Record[slot].Tag.clear();
        }
        store->SecretShown = rng() % 2;
        store->RebuildIndex();
        ASSERT_EQ(IndexPairs(*store), SortedLive(*store, store->SecretShown));

        // The table: each code once in sort order, with the name of its lowest slot.
        const std::vector<int> before = Visible(*store);
        store->BuildCategoryTable();
        std::vector<CategoryEntry> expected;
        // Locked secrets count here whatever SecretShown says. Pairs of one code are ordered by
        // slot, so the first of each run supplies the name.
        for (const auto& [code, slot] : SortedLive(*store, true))
            if (expected.empty() || expected.back().Code != code)
                expected.push_back({code, store->Record[slot].CategoryName});
        for (int k = 0; k < CategoryTableSize; ++k) {
            // Codes beyond the table size are dropped, and unused entries must be empty rather
            // than left from the round before.
            const CategoryEntry want = k < static_cast<int>(expected.size()) ? expected[k] : CategoryEntry();
            ASSERT_EQ(store->CategoryTable[k].Code, want.Code) << k;
            ASSERT_EQ(store->CategoryTable[k].Name, want.Name) << k;
        }
        ASSERT_EQ(Visible(*store), before);

        // Keys changed in place at random positions, then sorted again.
        for (int p = 0; p < store->VisibleCount; ++p) {
            if (rng() % 3 == 0) {
                MemoRecord& m = store->Record[store->VisibleIndex[p]];
                // There is no cap here, so a plain round may also gain other codes before the
                // second sort.
                m.CategoryCode = codes[rng() % distinct];
                store->SortKey[p] = m.CategoryCode;
            }
        }
        // Ties go by slot, not by earlier position: if successive positions hold slots 5 and 2 and
        // both get the same code, slot 2 must come first, which a merely stable sort would miss.
        std::vector<std::pair<std::string, int>> resorted = IndexPairs(*store);
        std::sort(resorted.begin(), resorted.end(), CodeThenSlotLess);
        store->SortIndex();
        ASSERT_EQ(IndexPairs(*store), resorted);
    }
}

TEST_F(MemoStoreTest, CategoryTableTakesNameOfLowestSlotAndIncludesHiddenSecrets)
{
    for (int i = 0; i < 3; ++i) {
        AddMemo(*store, S("い"), S("趣味"), "");
    }
    AddMemo(*store, S("あ"), S("仕事"), ""); // slot 3
    AddMemo(*store, S("か"), S("秘密"), "", true); // slot 4, locked
    AddMemo(*store, S("い"), S("別名"), "");
    AddMemo(*store, S("あ"), S("私用"), ""); // slot 6
    store->RebuildIndex();
    const std::vector<int> before = Visible(*store);

    busyBegin = busyEnd = 0;
    // The name comes from the lowest slot: い from slot 0, not 5, and あ from slot 3, not 6. か
    // appears although its one memo is locked and missing from the index.
    store->BuildCategoryTable();
    EXPECT_EQ(busyBegin, 1);
    EXPECT_EQ(busyEnd, 1);

    EXPECT_EQ(store->CategoryTable[0].Code, S("あ"));
    EXPECT_EQ(store->CategoryTable[0].Name, S("仕事"));
    EXPECT_EQ(store->CategoryTable[1].Code, S("い"));
    EXPECT_EQ(store->CategoryTable[1].Name, S("趣味"));
    EXPECT_EQ(store->CategoryTable[2].Code, S("か"));
    EXPECT_EQ(store->CategoryTable[2].Name, S("秘密"));
    EXPECT_TRUE(store->CategoryTable[3].Code.empty());

    // The secret memo is locked again afterwards.
    EXPECT_FALSE(store->SecretShown);
    EXPECT_EQ(Visible(*store), before);
}

TEST_F(MemoStoreTest, CategoryTableIsClearedBeforeRebuilding)
{
    AddMemo(*store, S("あ"), S("a"), "");
    AddMemo(*store, S("い"), S("b"), "");
    store->RebuildIndex();
    store->BuildCategoryTable();
    ASSERT_EQ(store->CategoryTable[1].Code, S("い"));
    store->Record[1].Tag.clear();
    store->RebuildIndex();
    // One code is left, so entry 1 would still show い if the old table were written over without
    // clearing.
    store->BuildCategoryTable();
    EXPECT_EQ(store->CategoryTable[0].Code, S("あ"));
    EXPECT_TRUE(store->CategoryTable[1].Code.empty());
    EXPECT_TRUE(store->CategoryTable[1].Name.empty());
}

TEST_F(MemoStoreTest, EmptyCodeSortsFirstInCategoryTable)
{
    AddMemo(*store, S("あ"), S("a"), "");
    AddMemo(*store, "", S("none"), "");
    store->RebuildIndex();
    store->BuildCategoryTable();
    // An empty Code does not by itself mark the end of the table: here あ follows it.
    EXPECT_TRUE(store->CategoryTable[0].Code.empty());
    EXPECT_EQ(store->CategoryTable[1].Code, S("あ"));
}

TEST_F(MemoStoreTest, CategoryTableHoldsEveryCodeAndTheBlank)
{
    // Slots in reverse code order, so only the sort puts them in place.
    std::vector<std::string> codes(store->CategoryCodeTable, store->CategoryCodeTable + CategoryCodeCount);
    codes.push_back(S("　"));
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        // The blank was pushed last and so gets slot 0; it is the one secret memo and must still
        // reach the table while locked.
        AddMemo(*store, *it, *it + "name", "", it == codes.rbegin());
    }
    store->RebuildIndex();
    store->BuildCategoryTable();
    EXPECT_EQ(store->CategoryTable[0].Code, S("　"));
    EXPECT_EQ(store->CategoryTable[1].Code, S("０"));
    for (const char* last : {"れ", "ろ", "わ", "ん"}) {
        const auto at = std::find_if(std::begin(store->CategoryTable), std::end(store->CategoryTable),
                                     [&](const CategoryEntry& e) { return e.Code == S(last); });
        ASSERT_NE(at, std::end(store->CategoryTable)) << last;
        EXPECT_EQ(at->Name, S(last) + "name");
    }
    // 55 codes and the blank make 56 entries, which fill the table exactly, with ん in the last
    // one.
    EXPECT_EQ(store->CategoryTable[CategoryTableSize - 1].Code, S("ん"));
}

TEST_F(MemoStoreTest, MoreCategoriesThanTheTableHoldsKeepsTheFirst)
{
    // 55 codes, the full-width blank and two codes the organizer could send: 58 categories.
    std::vector<std::string> codes(store->CategoryCodeTable, store->CategoryCodeTable + CategoryCodeCount);
    codes.push_back(S("　"));
    codes.push_back(S("ア"));
    codes.push_back(S("Ａ"));
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        AddMemo(*store, *it, *it + "name", "");
    }
    store->SecretShown = true;
    store->RebuildIndex();
    ASSERT_EQ(store->VisibleCount, 58);
    // The sorted order is the blank, ten digits, Ａ, 45 hiragana, ア. The table takes positions 0 to
    // 55, so ん at 56 and ア at 57 are dropped.
    store->BuildCategoryTable();
    for (int k = 0; k < CategoryTableSize; ++k) {
        EXPECT_EQ(store->CategoryTable[k].Code, store->SortKey[k]) << k;
        EXPECT_EQ(store->CategoryTable[k].Name, store->SortKey[k] + "name") << k;
    }
    // The flag returns to its earlier value, not simply to false.
    EXPECT_TRUE(store->SecretShown);
}

TEST_F(MemoStoreTest, MemoTextOutsideTheSlotsIsEmptyAndUnwritable)
{
    // Slot 5 is usable although no memo has been counted: the bound is the slot array, not
    // RecordCount.
    store->SetMemoText(5, S("本文"));
    EXPECT_EQ(store->GetMemoText(5), S("本文"));
    EXPECT_EQ(store->Record[5].Text, S("本文"));
    for (int slot : {MaxMemos, MaxMemos + 1, -1}) {
        store->SetMemoText(slot, "x");
        EXPECT_EQ(store->GetMemoText(slot), "");
    }
    EXPECT_EQ(store->GetMemoText(MaxMemos - 1), "");
}

TEST_F(MemoStoreTest, ClearEmptiesEverySlot)
{
    AddMemo(*store, S("あ"), S("a"), "x");
    AddMemo(*store, S("い"), S("b"), "y", true);
    store->SecretShown = true;
    store->RebuildIndex();
    store->Clear();
    EXPECT_EQ(store->RecordCount, 0);
    EXPECT_EQ(store->VisibleCount, 0);
    EXPECT_TRUE(store->Record[0].Tag.empty());
    EXPECT_TRUE(store->Record[1].Tag.empty());
    store->RebuildIndex();
    EXPECT_EQ(store->VisibleCount, 0);
}

TEST(MemoStoreQueries, PositionsOfCodesSlotsAndCategoryEnds)
{
    MemoStore store;
    store.FillCategoryCodeTable();
    auto put = [&](const char* code, const char* secret) {
        MemoRecord& rec = store.Record[store.RecordCount++];
        rec.Tag = "D";
        rec.Secret = secret;
        rec.CategoryCode = S(code);
    };
    put("か", " "); // slot 0, position 2
    put("あ", " "); // slot 1, position 0
    put("あ", " "); // slot 2, position 1
    put("か", "*"); // slot 3, hidden
    put("さ", " "); // slot 4, deleted below
    store.Record[4].Tag.clear();
    store.RebuildIndex();

    // Positions count visible memos: あ holds 0 and 1, か holds 2. A code whose memos are all
    // deleted has no position.
    EXPECT_EQ(store.FirstPositionOf(S("あ")), 0);
    EXPECT_EQ(store.FirstPositionOf(S("か")), 2);
    EXPECT_EQ(store.FirstPositionOf(S("さ")), -1);
    EXPECT_EQ(store.PositionOfSlot(0), 2);
    EXPECT_EQ(store.PositionOfSlot(2), 1);
    EXPECT_EQ(store.PositionOfSlot(3), -1) << "a hidden secret memo has no position";
    // CategoryEnd gives the last position, inclusive, of the category found at the given position;
    // 3 equals VisibleCount here and is out of range just as -1 is.
    EXPECT_EQ(store.CategoryEnd(0), 1);
    EXPECT_EQ(store.CategoryEnd(1), 1);
    EXPECT_EQ(store.CategoryEnd(2), 2);
    EXPECT_EQ(store.CategoryEnd(3), -1);
    EXPECT_EQ(store.CategoryEnd(-1), -1);
    EXPECT_EQ(store.LiveCount(), 4) << "hidden memos are live, deleted ones are not";
}
