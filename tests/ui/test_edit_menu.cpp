// The Edit menu's enabled items per list mode.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/qt_editfixture.h"
#include "ui/formmain.h"

using EditTest::MainWindow;

namespace {

void ShowMode(MainWindow& w, int16_t mode)
{
    switch (mode) {
    case ModeCategoryList:
        w->Bunrui_Botn_Click();
        break;
    case ModeIndividualList:
        w->Bunrui_Botn_Click();
        w->KobetuBotn_Click();
        break;
    case ModeSearchResult:
        w->ListMode = ModeSearchResult;
        w->ShowAllList(0);
        break;
    default:
        w->AllListBotn_Click();
        break;
    }
}

} // namespace

TEST(EditMenu, EnabledItemsFollowTheListModeAndRows)
{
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
            ShowMode(w, c.Mode);
            ASSERT_EQ(w->List1->count() > 0, rows);
            // Opening the menu runs the handler.
            emit w->Menu_Edit->aboutToShow();
            EXPECT_EQ(w->Menu_Copy->isEnabled(), c.Copy && rows);
            EXPECT_EQ(w->Menu_Modify->isEnabled(), c.Modify && rows);
            EXPECT_EQ(w->Menu_Del->isEnabled(), c.Del && rows);
            EXPECT_EQ(w->Menu_Move->isEnabled(), c.Move && rows);
            for (QAction* always : {w->Menu_Add_Meno, w->Menu_CancelSecret, w->Menu_SetSecret}) {
                EXPECT_TRUE(always->isEnabled()) << always->objectName().toStdString();
            }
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
    w->Menu_Move_Click(); // all list: rows of several categories
    EXPECT_FALSE(w->Moving);
    EXPECT_TRUE(w->AllListBotn->isEnabled());
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    Platform::StopRecording();
}
