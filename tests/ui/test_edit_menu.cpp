// The Edit menu's enabled items per list mode.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "ui/formbunr.h"
#include "ui/formmain.h"
#include "ui/formmemo.h"

using TestSupport::MainWindow;

// The eight passes pair each of the four modes with a filled and an empty list, and each builds
// its own window so nothing carries over.
TEST(EditMenu, EnabledItemsFollowTheListModeAndRows)
{
    // The flags say what the mode allows when the list has rows. The empty passes reuse them,
    // combined with rows below.
    struct Case
    {
        int16_t Mode;
        bool Copy, Modify, Del, Move;
    } cases[] = {
        {ModeCategoryList, false, true, true, false},
        {ModeIndividualList, true, true, true, true},
        {ModeSearchResult, true, true, true, false},
        {ModeAllList, true, true, true, false},
    };
    for (bool rows : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.Mode) + (rows ? " with rows" : " empty"));
            MainWindow w;
            if (rows) {
                w.AddMemo("あ", "A", "one");
            }
            w.Refresh();
            TestSupport::ShowListMode(w.get(), c.Mode);
            // Settles that the list really is filled or empty before the menu is judged, since the
            // expectations below depend on it.
            ASSERT_EQ(w->List1->count() > 0, rows);
            // Opening the menu runs the handler.
            ASSERT_TRUE(TestSupport::OpenMenu(w->Menu_Edit));
            // ModeIndividualList expects true && true with a memo and true && false without;
            // ModeCategoryList expects false both times.
            EXPECT_EQ(w->Menu_Copy->isEnabled(), c.Copy && rows);
            EXPECT_EQ(w->Menu_Modify->isEnabled(), c.Modify && rows);
            EXPECT_EQ(w->Menu_Del->isEnabled(), c.Del && rows);
            EXPECT_EQ(w->Menu_Move->isEnabled(), c.Move && rows);
            // These three need no row, so they must stay enabled in the empty passes too.
            for (QAction* always : {w->Menu_Add_Meno, w->Menu_CancelSecret, w->Menu_SetSecret}) {
                EXPECT_TRUE(always->isEnabled()) << always->objectName().toStdString();
            }
            w->Menu_Edit->hide();
        }
    }
}

TEST(EditMenu, MoveOutsideTheIndividualListDoesNothing)
{
    Platform::StartRecording();
    MainWindow w;
    w.AddMemo("あ", "A", "one");
    w.AddMemo("か", "K", "two");
    w.Refresh();
    // All list: rows of several categories. The menu offers no move here, and the command itself does nothing.
    EXPECT_FALSE(TestSupport::ChooseMenuItem(w->Menu_Move));
    // Calling the handler directly bypasses the menu item's enabled state, so the handler itself
    // has to refuse the move.
    w->Menu_Move_Click();
    EXPECT_FALSE(w->Lists.Moving);
    EXPECT_TRUE(w->AllListBotn->isEnabled());
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    Platform::StopRecording();
}

// Modify through the Edit menu item in each memo list: several rows open the
// category change, one row the memo entry dialog.
TEST(EditMenu, ModifyWithSeveralRowsChangesTheirCategoryInEveryMemoList)
{
    for (int16_t mode : {ModeIndividualList, ModeSearchResult, ModeAllList}) {
        for (bool ok : {true, false}) {
            SCOPED_TRACE(std::to_string(mode) + (ok ? " OK" : " Cancel"));
            Platform::StartRecording();
            MainWindow w;
            const int a = w.AddMemo("あ", "A", "one");
            const int b = w.AddMemo("あ", "A", "two");
            // Holds the category picked in the dialog below and stays outside the two selected
            // rows.
            w.AddMemo("か", "K", "three");
            w.Refresh();
            TestSupport::ShowListMode(w.get(), mode);
            TestSupport::SelectRows(w.get(), {0, 1});
            // Cleared after the setup so that the later check sees only what the dialog did.
            w->Dirty = false;
            bool opened = false;
            // Registered before the trigger because a modal dialog holds up the caller until it
            // closes. The opened flag shows that the callback ran; otherwise the unchanged
            // categories expected after Cancel would prove little.
            TestSupport::WhenModal<FormBunrui>([&](FormBunrui* d) {
                opened = true;
                d->Combo1->setCurrentIndex(1); // か
                // QComboBox sends activated only for a user's choice, not for setCurrentIndex, so
                // the test emits it itself.
                emit d->Combo1->activated(1);
                (ok ? d->Command1 : d->Command2)->click();
            });
            w->Menu_Modify->trigger();
            EXPECT_TRUE(opened);
            EXPECT_EQ(w->MemoDialogMode, 1);
            for (int slot : {a, b}) {
                EXPECT_EQ(Store.Record[slot].CategoryCode, TestSupport::S(ok ? "か" : "あ"));
            }
            EXPECT_EQ(w->Dirty, ok);
            // OK ends in the category list whichever mode it began in, while Cancel leaves the
            // mode alone.
            EXPECT_EQ(w->Lists.ListMode, ok ? static_cast<int16_t>(ModeCategoryList) : mode);
            if (ok) {
                // Must be an ASSERT: with no message recorded, the [0] below would read past the
                // end.
                ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
                EXPECT_EQ(Platform::RecordedMessages()[0].Text, "分類リストに表示を切り替えます");
                EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
            } else {
                EXPECT_TRUE(Platform::RecordedMessages().empty());
            }
            Platform::StopRecording();
        }
    }
}

TEST(EditMenu, ModifyWithOneRowOpensTheMemoEntryDialog)
{
    for (int16_t mode : {ModeIndividualList, ModeSearchResult, ModeAllList}) {
        SCOPED_TRACE(mode);
        MainWindow w;
        w.AddMemo("あ", "A", "one");
        w.AddMemo("あ", "A", "two");
        w.Refresh();
        TestSupport::ShowListMode(w.get(), mode);
        // Row 1 rather than 0, so a position left on the first row would fail the check below.
        TestSupport::SelectRows(w.get(), {1});
        bool opened = false;
        TestSupport::WhenModal<FormMemo>([&](FormMemo* d) {
            opened = true;
            // Closes the dialog so that the trigger below can return.
            d->Command2->click();
        });
        w->Menu_Modify->trigger();
        EXPECT_TRUE(opened);
        EXPECT_EQ(w->MemoDialogMode, 1);
        EXPECT_EQ(w->Lists.CurrentPosition, 1);
        EXPECT_EQ(w->Lists.ListMode, mode);
    }
}
