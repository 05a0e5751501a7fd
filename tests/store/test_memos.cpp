// Adding a memo and the codes memos are filed under, as the entry dialog, the
// importers and palnote-cli share them.
#include <gtest/gtest.h>

#include "store/memos.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"
#include "tests/support/state.h"

using TestSupport::S;

namespace {

// ParseFilingCode takes UTF-8 and hands back the Shift-JIS code, while IsFilingCode judges text
// already in Shift-JIS. Both refuse the empty text; FilingCode is what turns it into the
// full-width blank.
TEST(FilingCode, EmptyBecomesTheFullWidthBlankAndOnlyCodesOrTheBlankPass)
{
    TestSupport::ResetStore();
    EXPECT_EQ(Memos::FilingCode(""), S("　"));
    EXPECT_EQ(Memos::FilingCode(S("か")), S("か"));
    struct Case
    {
        const char* Utf8;
        bool Filing;
    };
    const Case cases[] = {
        {"あ", true}, {"ん", true},  {"０", true}, {"９", true},    {"　", true}, {"", false},
        {"a", false}, {"ア", false}, {"0", false}, {"あい", false}, {"😀", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Utf8);
        // The preset value shows that a refused text leaves the output argument as it was.
        std::string code = "unchanged";
        EXPECT_EQ(Memos::ParseFilingCode(Store, c.Utf8, code), c.Filing);
        EXPECT_EQ(code, c.Filing ? S(c.Utf8) : std::string("unchanged"));
        // The emoji has no Shift-JIS form, so there is no converted text to judge.
        if (std::string(c.Utf8) != "😀") {
            EXPECT_EQ(Memos::IsFilingCode(Store, S(c.Utf8)), c.Filing);
        }
    }
}

TEST(AddMemo, StoresALiveMemoBehindTheOthersUntilTheStoreIsFull)
{
    TestSupport::ResetStore();
    TestSupport::PutMemo({"あ", "仕事", "会議"});
    Store.Record[0].Tag.clear(); // a deleted slot still counts
    EXPECT_EQ(Memos::AddMemo(Store, S("か"), S("買い物"), S("牛乳\x1f卵"), true), 1);
    const MemoRecord& rec = Store.Record[1];
    EXPECT_EQ(rec.Tag, "D");
    EXPECT_EQ(rec.Secret, "*");
    EXPECT_EQ(rec.CategoryCode, S("か"));
    EXPECT_EQ(rec.CategoryName, S("買い物"));
    EXPECT_EQ(rec.Text, S("牛乳\x1f卵"));
    EXPECT_EQ(Memos::AddMemo(Store, S("か"), S("買い物"), "x", false), 2);
    EXPECT_EQ(Store.Record[2].Secret, " ");

    while (Store.RecordCount < MaxMemos) {
        // The assertion leaves the test on a refusal; without it a store that stopped growing
        // would keep this loop running forever.
        ASSERT_GE(Memos::AddMemo(Store, S("か"), S("買い物"), "x", false), 0);
    }
    // A copy, not a reference, so that an overwritten last slot would show.
    const MemoRecord last = Store.Record[MaxMemos - 1];
    EXPECT_EQ(Memos::AddMemo(Store, S("あ"), S("仕事"), "y", false), -1);
    EXPECT_EQ(Store.RecordCount, MaxMemos);
    EXPECT_EQ(Store.Record[MaxMemos - 1].Text, last.Text);
    // Store is shared with other tests, so the full store must not stay behind.
    TestSupport::ResetStore();
}

} // namespace
