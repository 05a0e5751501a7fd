// The category change: for a category line, for several memo lines, merging,
// the empty code, Cancel and the close box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/list_owner.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "text/sjistext.h"
#include "ui/formbunr.h"
#include "ui/formmain.h"
#include "ui/twips.h"

using TestSupport::MainWindow;
using TestSupport::S;
using TestSupport::WhenModal;

namespace {

// Types into an editable combo box as the user does (the rules see an edit).
void Type(QComboBox* box, const char* utf8)
{
    const QString text = U8(utf8);
    box->lineEdit()->setText(text);
    // QLineEdit::setText emits textChanged but not textEdited, so the signal of a user's edit is
    // sent by hand.
    emit box->lineEdit()->textEdited(text);
}

// The category of one record converted to UTF-8, so that it compares directly with the literals in
// these tests.
struct Memo
{
    std::string Code; // UTF-8
    std::string Name;
};

Memo MemoOfSlot(int slot)
{
    // The store holds Shift_JIS bytes, hence the conversion of both fields.
    return {Sjis::ToUtf8(Store.Record[slot].CategoryCode), Sjis::ToUtf8(Store.Record[slot].CategoryName)};
}

// Starts each test with five memos in three categories, one of them secret, and an unmodified
// window showing all memos.
class BunruiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Platform::StartRecording();
        // AddMemo returns the slot in Store.Record. The tests keep these numbers because a slot
        // still names the same memo after the index is reordered.
        a1 = w.AddMemo("あ", "仕事", "a1");
        a2 = w.AddMemo("あ", "仕事", "a2");
        aSecret = w.AddMemo("あ", "仕事", "a-secret", true);
        k1 = w.AddMemo("か", "家", "k1");
        s1 = w.AddMemo("さ", "趣味", "s1");
        w.Refresh();
        // Adding memos is not the change under test, so the flag is cleared and a later true value
        // comes from the dialog.
        w->Dirty = false;
    }

    // Runs modify on the current list with fn acting in the dialog.
    void Modify(const std::function<void(FormBunrui*)>& fn)
    {
        bool opened = false;
        // The handler is registered before the click, since ModifyBotn_Click runs the dialog and
        // returns only once it has closed. For that reason fn has to close the dialog itself, by
        // OK, Cancel or the close box.
        WhenModal<FormBunrui>([&](FormBunrui* d) {
            opened = true;
            fn(d);
        });
        w->ModifyBotn_Click();
        // Without this check a dialog that never opened would skip every expectation inside fn.
        EXPECT_TRUE(opened);
    }

    MainWindow w;
    int a1 = 0, a2 = 0, aSecret = 0, k1 = 0, s1 = 0;
};

} // namespace

TEST_F(BunruiTest, CategoryLineChangesItsVisibleMemosOnly)
{
    // The category list is shown first, as the line selected next is counted in the list on
    // display.
    w->Bunrui_Botn_Click();
    w->Lists.SelectListLine(0); // あ
    std::string shownCode, shownName, title;
    int listed = 0;
    bool codeFocused = false;
    Modify([&](FormBunrui* d) {
        title = d->windowTitle().toStdString();
        shownCode = d->Combo1->currentText().toStdString();
        shownName = d->Combo2->currentText().toStdString();
        listed = d->Combo1->count();
        // The focus arrives with the dialog's activation, which a busy machine delays.
        codeFocused = QTest::qWaitFor(
            [d] { return d->focusWidget() == d->Combo1 || d->focusWidget() == d->Combo1->lineEdit(); }, 2000);
        // Below and to the right of the screen's centre (one pixel is at most 15 twips here).
        const QRect screen = Platform::ScreenTwips();
        const TwipRect me = TwipsOf(d);
        // Half the screen less half the dialog, moved by 900 twips. A screen 15360 twips wide and
        // a dialog of 6000 give 7680 - 3000 + 900 = 5580. The tolerance of 30 allows two pixels of
        // 15 twips for rounding.
        EXPECT_NEAR(me.Left, screen.width() / 2.0 - me.Width / 2 + 900, 30);
        EXPECT_NEAR(me.Top, screen.height() / 2.0 - me.Height / 2 + 500, 30);
        Type(d->Combo1, "た");
        Type(d->Combo2, "新しい\"名前\"");
        d->Command1->click();
    });
    EXPECT_EQ(title, "分類変更");
    EXPECT_EQ(shownCode, "あ");
    EXPECT_EQ(shownName, "仕事");
    EXPECT_EQ(listed, 3); // the table holds あ, か, さ
    EXPECT_TRUE(codeFocused); // the code box comes first
    for (int slot : {a1, a2}) {
        EXPECT_EQ(MemoOfSlot(slot).Code, "た");
        EXPECT_EQ(MemoOfSlot(slot).Name, "新しい'名前'");
    }
    // The hidden secret memo keeps its category.
    EXPECT_EQ(MemoOfSlot(aSecret).Code, "あ");
    EXPECT_EQ(MemoOfSlot(aSecret).Name, "仕事");
    EXPECT_TRUE(w->Dirty);
    EXPECT_EQ(w->Lists.ListMode, ModeCategoryList);
    // The name fills a column of 20 bytes in Shift_JIS. Its five full-width characters take 10
    // bytes and the two apostrophes 2, so 12 are used and 8 blanks follow before the code.
    EXPECT_EQ(TestSupport::ListLines(w.get()).back(), std::string("新しい'名前'") + std::string(20 - 12, ' ') + "[た]");
    // The index stays ordered by code: か, さ, た.
    EXPECT_EQ(TestSupport::VisibleTexts(0, 4), (std::vector<std::string> {"k1", "s1", "a1", "a2"}));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

TEST_F(BunruiTest, GivingAnExistingCodeMergesTheCategories)
{
    w->Bunrui_Botn_Click();
    w->Lists.SelectListLine(2); // さ
    std::vector<Platform::ShownMessage> warned;
    Modify([&](FormBunrui* d) {
        Type(d->Combo1, "か");
        // Copied before OK is clicked, which shows that the warning comes while the code is being
        // entered.
        warned = Platform::RecordedMessages();
        d->Command1->click(); // the name box kept さ's name
    });
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].Text, "同一の分類コードが既にあります");
    EXPECT_EQ(warned[0].Flags, Platform::vbExclamation);
    EXPECT_EQ(MemoOfSlot(s1).Code, "か");
    // Merging joins the codes only; the moved memo carries the name from the box, so one code now
    // has memos with two names.
    EXPECT_EQ(MemoOfSlot(s1).Name, "趣味");
    EXPECT_EQ(MemoOfSlot(k1).Name, "家"); // the others keep theirs
    // The table is derived from the records and is rebuilt here to see which of the two names
    // stands for the merged code.
    Store.BuildCategoryTable();
    EXPECT_EQ(Sjis::ToUtf8(Store.CategoryTable[1].Code), "か");
    EXPECT_EQ(Sjis::ToUtf8(Store.CategoryTable[1].Name), "家"); // the first memo of the code
    // Three categories have become two, at entries 0 and 1, and an empty code marks the entry
    // after the last.
    EXPECT_EQ(Store.CategoryTable[2].Code, "");
}

TEST_F(BunruiTest, EveryCategoryIsOfferedUpToTheLastCode)
{
    // One memo for each code in the table. The fixture's あ, か and さ then occur twice, but a code
    // is offered once however many memos carry it.
    for (const std::string& code : Store.CategoryCodeTable) {
        w.AddMemo(Sjis::ToUtf8(code).c_str(), "名", "x");
    }
    // The full-width blank is not among the codes of the table, which accounts for the one extra
    // entry expected below.
    w.AddMemo("　", "未分類", "x");
    w.Refresh();
    w->Bunrui_Botn_Click();
    w->Lists.SelectListLine(0);
    QStringList codes;
    Modify([&](FormBunrui* d) {
        for (int i = 0; i < d->Combo1->count(); ++i) {
            codes << d->Combo1->itemText(i);
        }
        d->Command2->click();
    });
    ASSERT_EQ(codes.size(), CategoryCodeCount + 1);
    EXPECT_EQ(codes.first(), U8("　"));
    EXPECT_EQ(codes.last(), U8("ん"));
}

TEST_F(BunruiTest, ATypedNameIsHeldTo20BytesAndALongerOneFromAFileKept)
{
    const std::string longName = S("長い分類名は二十バイトを越えて続きます"); // 38 bytes
    // Written straight into the record, past the limit on typing, as a name read from a file would
    // be.
    Store.Record[s1].CategoryName = longName;
    w->Bunrui_Botn_Click();
    w->Lists.SelectListLine(2); // さ
    QString shown;
    Modify([&](FormBunrui* d) {
        shown = d->Combo2->currentText();
        Type(d->Combo1, "た"); // a new code keeps the name
        d->Command1->click();
    });
    EXPECT_EQ(shown, ToQ(longName));
    EXPECT_EQ(MemoOfSlot(s1).Code, "た");
    EXPECT_EQ(Store.Record[s1].CategoryName, longName);

    w->Bunrui_Botn_Click();
    w->Lists.SelectListLine(1); // か
    Modify([&](FormBunrui* d) {
        Type(d->Combo1, "ま"); // a new code: the name is free
        // The old name is selected so that the first key replaces it; otherwise 家 would use up 2
        // of the 20 bytes.
        d->Combo2->lineEdit()->selectAll();
        QTest::keyClicks(d->Combo2->lineEdit(), QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
        shown = d->Combo2->currentText();
        d->Command1->click();
    });
    // Of the 26 letters typed the first 20 stay, a to t, at one byte each.
    EXPECT_EQ(shown, QStringLiteral("abcdefghijklmnopqrst"));
    EXPECT_EQ(MemoOfSlot(k1).Code, "ま");
    EXPECT_EQ(MemoOfSlot(k1).Name, "abcdefghijklmnopqrst");
}

TEST_F(BunruiTest, AnEmptyCodeIsStoredAsTheFullWidthBlank)
{
    w->Bunrui_Botn_Click();
    w->Lists.SelectListLine(1); // か
    Modify([&](FormBunrui* d) {
        Type(d->Combo1, "");
        d->Command1->click();
    });
    EXPECT_EQ(Store.Record[k1].CategoryCode, S("　"));
    // The test never touches the name box, so it is the emptied code that leaves the memo without
    // a name.
    EXPECT_EQ(Store.Record[k1].CategoryName, "");
    EXPECT_EQ(Store.VisibleIndex[0], k1); // sorts before every other code
}

TEST_F(BunruiTest, ADoubleQuoteInTheCodeIsStoredAsAnApostrophe)
{
    w->Bunrui_Botn_Click();
    w->Lists.SelectListLine(1); // か
    Modify([&](FormBunrui* d) {
        Type(d->Combo1, "\"");
        Type(d->Combo2, "a\"b");
        d->Command1->click();
    });
    // The apostrophe is the same single byte in Shift_JIS and UTF-8, so the record is compared
    // without conversion.
    EXPECT_EQ(Store.Record[k1].CategoryCode, "'");
    EXPECT_EQ(Store.Record[k1].CategoryName, "a'b");
    EXPECT_TRUE(w->Dirty);
}

TEST_F(BunruiTest, SeveralMemoLinesGetTheChosenCategory)
{
    // All list: a1, a2, k1, s1 (secret hidden).
    TestSupport::SelectRows(w.get(), {0, 2, 3});
    Modify([&](FormBunrui* d) {
        d->Combo1->setCurrentIndex(1); // pick か from the list
        // QComboBox emits activated for a user's choice and not for setCurrentIndex, so the pick
        // is completed by hand.
        emit d->Combo1->activated(1);
        EXPECT_EQ(d->Combo2->currentText().toStdString(), "家");
        d->Command1->click();
    });
    // Rows 0, 2 and 3 are a1, k1 and s1. Row 1, a2, was not selected and must stay in あ although
    // it shared a category with a1.
    for (int slot : {a1, k1, s1}) {
        EXPECT_EQ(MemoOfSlot(slot).Code, "か") << slot;
        EXPECT_EQ(MemoOfSlot(slot).Name, "家") << slot;
    }
    EXPECT_EQ(MemoOfSlot(a2).Code, "あ");
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "分類リストに表示を切り替えます");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbInformation);
    EXPECT_EQ(w->Lists.ListMode, ModeCategoryList);
    EXPECT_TRUE(w->Dirty);
}

TEST_F(BunruiTest, CancelAndTheCloseBoxChangeNothing)
{
    // Both ways out run against the same window, so the second round also depends on the first
    // having changed nothing.
    for (bool closeBox : {false, true}) {
        TestSupport::SelectRows(w.get(), {0, 3});
        bool cancelled = false;
        Modify([&](FormBunrui* d) {
            // A new code is entered first, so that there is an edit to be thrown away.
            Type(d->Combo1, "な");
            if (closeBox) {
                d->close();
            } else {
                d->Command2->click();
            }
            cancelled = d->Cancelled();
        });
        EXPECT_EQ(cancelled, true) << closeBox;
        EXPECT_EQ(MemoOfSlot(a1).Code, "あ") << closeBox;
        EXPECT_EQ(MemoOfSlot(s1).Code, "さ") << closeBox;
        EXPECT_FALSE(w->Dirty) << closeBox;
        EXPECT_EQ(w->Lists.ListMode, ModeAllList) << closeBox;
        EXPECT_TRUE(Platform::RecordedMessages().empty()) << closeBox;
    }
}

TEST_F(BunruiTest, CharactersWithoutShiftJisAreRefusedAndTheDialogStays)
{
    w->Bunrui_Botn_Click();
    bool stillOpen = false;
    Modify([&](FormBunrui* d) {
        Type(d->Combo1, "な"); // a new code: the name box takes what is typed
        Type(d->Combo2, "名🙂");
        d->Command1->click();
        // Read straight after OK, while the dialog should still be up; Cancel then ends it, or the
        // modal loop would not return.
        stillOpen = d->isVisible();
        d->Command2->click();
    });
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    // Only the character that cannot be converted is listed; 名 has a Shift_JIS code and is left
    // out.
    EXPECT_EQ(Platform::RecordedMessages()[0].Text,
              "次の文字は分類に使えないため変更できません：\n🙂");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
    EXPECT_EQ(MemoOfSlot(a1).Name, "仕事");
    EXPECT_FALSE(w->Dirty);
}

TEST_F(BunruiTest, TwoCategoryLinesAreRefused)
{
    w->Bunrui_Botn_Click();
    TestSupport::SelectRows(w.get(), {0, 1});
    // Armed before the click, because here a dialog opening at all is the failure. The pump after
    // the click lasts as long as the watch.
    TestSupport::FailOnModal(200);
    w->ModifyBotn_Click();
    TestSupport::Pump(200);
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "分類変更の複数選択はできません");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbInformation);
}

TEST_F(BunruiTest, MergingByKeyboardKeepsTheNameInTheNameBox)
{
    w->Bunrui_Botn_Click();
    w->Lists.SelectListLine(2); // さ
    std::vector<std::string> warned;
    Modify([&](FormBunrui* d) {
        d->activateWindow();
        // Keyboard focus needs an active window, and activation arrives through the event loop.
        // The wait ends as soon as the dialog is active and gives up after 200 rounds.
        for (int k = 0; k < 200 && QApplication::activeWindow() != d; ++k) {
            TestSupport::Pump(10);
        }
        d->Combo1->setFocus(Qt::TabFocusReason);
        // A new code frees the name; the name typed; then the code of か, which is listed.
        d->Combo1->lineEdit()->selectAll();
        // The qualified name selects the support function that takes a line edit, not the helper
        // above for combo boxes.
        TestSupport::Type(d->Combo1->lineEdit(), U8("な"));
        TestSupport::WindowKey(d, Qt::Key_Tab);
        d->Combo2->lineEdit()->selectAll();
        TestSupport::Type(d->Combo2->lineEdit(), U8("遊び"));
        TestSupport::WindowKey(d, Qt::Key_Backtab);
        d->Combo1->lineEdit()->selectAll();
        TestSupport::Type(d->Combo1->lineEdit(), U8("か"));
        for (const Platform::ShownMessage& m : Platform::RecordedMessages()) {
            warned.push_back(m.Text);
        }
        // Leaving the code box for the OK button is no pick of か's entry.
        d->Command1->setFocus(Qt::TabFocusReason);
        // Lets events queued by the focus change run before OK, so that anything they did to the
        // name would show in the result.
        TestSupport::Pump(0);
        d->Command1->click();
    });
    // One warning in all: な was free and raised none, and か raised it once.
    EXPECT_EQ(warned, std::vector<std::string> {"同一の分類コードが既にあります"});
    EXPECT_EQ(MemoOfSlot(s1).Code, "か");
    // The name typed under な survives the second code; neither the old 趣味 nor the 家 listed for か
    // replaces it.
    EXPECT_EQ(MemoOfSlot(s1).Name, "遊び");
    EXPECT_EQ(MemoOfSlot(k1).Name, "家");
}

// Runs the dialog on an owner that is not the main window, so a dependency on FormMain would show
// up here.
TEST(BunruiOwnerTest, NeedsOnlyItsOwnersListAndTellsItOfTheChange)
{
    const int a = TestSupport::PutMemo({"あ", "仕事", "a1"});
    const int k = TestSupport::PutMemo({"か", "家", "k1"});
    // The memos were put directly into the store, so the index is rebuilt before the list is
    // filled from it.
    Store.RebuildIndex();
    TestSupport::ListOnlyOwner owner;
    owner.Lists.ShowMode(ModeCategoryList);
    owner.Lists.SelectListLine(1); // か
    WhenModal<FormBunrui>([&](FormBunrui* d) {
        EXPECT_EQ(d->parentWidget(), &owner.Window);
        Type(d->Combo1, "さ");
        Type(d->Combo2, "趣味");
        d->Command1->click();
    });
    FormBunrui dialog(&owner, true);
    dialog.exec();
    // The owner is told once for the whole change, not once for the code and again for the name.
    EXPECT_EQ(owner.Changes, 1);
    EXPECT_EQ(MemoOfSlot(k).Code, "さ");
    EXPECT_EQ(MemoOfSlot(k).Name, "趣味");
    EXPECT_EQ(MemoOfSlot(a).Code, "あ");
}
