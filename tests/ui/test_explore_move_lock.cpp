// While a move waits for its destination, picking rows in the main list must
// not hand modify and delete back to the user: they would change the list the
// move is about to rotate.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/qt_modal.h"
#include "ui/formmain.h"
#include "ui/formmove.h"

using TestSupport::MainWindow;

namespace {

FormMoveMsg* Panel(FormMain* w)
{
    for (FormMoveMsg* p : w->findChildren<FormMoveMsg*>()) {
        if (p->isVisible()) {
            return p;
        }
    }
    return nullptr;
}

class MoveLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Platform::StartRecording();
        w.AddMemo("か", "四", "A");
        w.AddMemo("か", "四", "B");
        w.AddMemo("か", "四", "C");
        w.Refresh();
        w->Bunrui_Botn_Click();
        w->KobetuBotn_Click();
        ASSERT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"A", "B", "C"}));
        w->SelectListLine(0);
        w->Menu_Move_Click();
        ASSERT_NE(Panel(w.get()), nullptr);
    }
    MainWindow w;
};

TEST_F(MoveLockTest, PickingTheDestinationKeepsModifyAndDeleteLocked)
{
    // By keyboard or mouse (the current row changes) and by code.
    w->List1->setCurrentRow(2);
    EXPECT_EQ(w->CurrentPosition, 2);
    EXPECT_FALSE(w->DelBotn->isEnabled());
    EXPECT_FALSE(w->ModifyBotn->isEnabled());
    w->SelectListLine(1);
    EXPECT_FALSE(w->DelBotn->isEnabled());
    EXPECT_FALSE(w->ModifyBotn->isEnabled());

    w->SelectListLine(2);
    Panel(w.get())->CmdOk->click();
    TestSupport::Pump(50);
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"B", "A", "C"}));
    EXPECT_FALSE(w->Moving);
    EXPECT_TRUE(w->DelBotn->isEnabled());
    EXPECT_TRUE(w->ModifyBotn->isEnabled());
}

TEST_F(MoveLockTest, CancelUnlocksAfterRowsWerePicked)
{
    w->List1->setCurrentRow(1);
    EXPECT_FALSE(w->DelBotn->isEnabled());
    Panel(w.get())->CmdCancel->click();
    TestSupport::Pump(50);
    EXPECT_FALSE(w->Moving);
    for (QPushButton* b :
         {w->Bunrui_Botn, w->KobetuBotn, w->ModifyBotn, w->AddBotn, w->DelBotn, w->SeachBotn, w->AllListBotn}) {
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"A", "B", "C"}));
}

} // namespace
