// The move command and its panel: the rotation, the messages, the locked and
// restored main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/uihooks.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/list_owner.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "text/sjistext.h"
#include "ui/formmain.h"
#include "ui/formmove.h"

using TestSupport::MainWindow;

namespace {

// These seven main-window buttons have to be disabled for as long as a move waits for its
// destination. ExpectLocked walks this list, so a button added to the lock belongs here too.
std::vector<QWidget*> LockedControls(FormMain* w)
{
    return {w->Bunrui_Botn, w->KobetuBotn, w->ModifyBotn, w->AddBotn, w->DelBotn, w->SeachBotn, w->AllListBotn};
}

// Checks both directions with one set of expectations: with true the window must be locked and
// Lists.Moving set, with false everything must be restored. Passing false after a cancel or a
// finished move catches a control that was left disabled.
void ExpectLocked(FormMain* w, bool locked)
{
    for (QWidget* b : LockedControls(w)) {
        EXPECT_EQ(b->isEnabled(), !locked) << b->objectName().toStdString();
    }
    // A menu is locked through its menuAction, the entry that opens it, so the single items inside
    // are not looked at here.
    for (QMenu* m : {w->Menu_File, w->Menu_Edit, w->Menu_Com}) {
        EXPECT_EQ(m->menuAction()->isEnabled(), !locked) << m->objectName().toStdString();
    }
    // isVisibleTo asks whether the label would show if the main window were shown, so the result
    // depends on the label's own hidden state and not on whether the window is on screen.
    EXPECT_EQ(w->Label2->isVisibleTo(w), !locked);
    EXPECT_EQ(w->Label3->isVisibleTo(w), !locked);
    EXPECT_EQ(w->Lists.Moving, locked);
}

// Returns the move panel that is open now, or null. The visibility test matters because a closed
// panel can remain a child of the main window until its deletion has run, and it must not count as
// open.
FormMoveMsg* Panel(FormMain* w)
{
    FormMoveMsg* found = nullptr;
    for (FormMoveMsg* p : w->findChildren<FormMoveMsg*>()) {
        if (p->isVisible()) {
            found = p;
        }
    }
    return found;
}

// A category of four memos A..D behind another category, shown as the individual list.
class MoveTest : public ::testing::Test
{
protected:
    // Leaves "other" at visible position 0 and A to D at positions 1 to 4, shown as rows 0 to 3.
    // Row and position therefore differ by one in these tests, which exposes code that mixes them
    // up. B is the only secret memo.
    void SetUp() override
    {
        Platform::StartRecording();
        w.AddMemo("あ", "前", "other");
        w.AddMemo("か", "四", "A");
        w.AddMemo("か", "四", "B", true);
        w.AddMemo("か", "四", "C");
        w.AddMemo("か", "四", "D");
        // Set before Refresh so that the secret memo B is in the list; the tests count on four
        // rows.
        Store.SecretShown = true;
        w.Refresh();
        w->Bunrui_Botn_Click();
        // Row 1 of the category list is the second category, the one holding A to D; row 0 is the
        // category of "other".
        w->Lists.SelectListLine(1);
        w->KobetuBotn_Click();
        ASSERT_EQ(w->Lists.ListMode, ModeIndividualList);
        ASSERT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"A", "B", "C", "D"}));
        // Adding the memos is not part of what is tested, so the flag is cleared last. If Dirty is
        // true later, the move set it.
        w->Dirty = false;
    }

    // Selects the source row and starts the move through the menu, as the user would. The result
    // is null if no panel opened, and the EXPECT here does not stop the test, so callers assert on
    // the pointer before using it.
    FormMoveMsg* Start(int source)
    {
        w->Lists.SelectListLine(source);
        EXPECT_TRUE(TestSupport::ChooseMenuItem(w->Menu_Move));
        return Panel(w.get());
    }

    // Reads the secret flags in display order through VisibleIndex, starting at position 1 to skip
    // "other". Before a move the result is " ", "*", " ", " ", as B stands second.
    std::vector<std::string> Secrets()
    {
        std::vector<std::string> out;
        for (int p = 1; p < 5; ++p) {
            out.push_back(Store.Record[Store.VisibleIndex[p]].Secret);
        }
        return out;
    }

    MainWindow w;
};

// While a move waits for its destination, picking rows in the main list must
// not hand modify and delete back to the user: they would change the list the
// move is about to rotate. Everything goes through the buttons, the menu and
// the list as the user works them.
class MoveLockTest : public ::testing::Test
{
protected:
    // Each test of this class begins in the middle of a move: A on row 0 is the source and the
    // panel is open. With a single category, row numbers and visible positions are the same.
    void SetUp() override
    {
        Platform::StartRecording();
        w.AddMemo("か", "四", "A");
        w.AddMemo("か", "四", "B");
        w.AddMemo("か", "四", "C");
        w.Refresh();
        QTest::mouseClick(w->Bunrui_Botn, Qt::LeftButton);
        QTest::mouseClick(w->KobetuBotn, Qt::LeftButton);
        ASSERT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"A", "B", "C"}));
        TestSupport::ClickRow(w->List1, 0);
        ASSERT_TRUE(TestSupport::ChooseMenuItem(w->Menu_Move));
        ASSERT_NE(Panel(w.get()), nullptr);
    }
    MainWindow w;
};

} // namespace

// Picks a destination in three ways, by key, by mouse and by code, and checks the two buttons
// after each, since a change of the current row is what could enable them again.
TEST_F(MoveLockTest, PickingTheDestinationKeepsModifyAndDeleteLocked)
{
    // By keyboard or mouse (the current row changes) and by code.
    QTest::keyClick(w->List1, Qt::Key_Down);
    QTest::keyClick(w->List1, Qt::Key_Down);
    EXPECT_EQ(w->Lists.CurrentPosition, 2);
    EXPECT_FALSE(w->DelBotn->isEnabled());
    EXPECT_FALSE(w->ModifyBotn->isEnabled());
    TestSupport::ClickRow(w->List1, 1);
    EXPECT_FALSE(w->DelBotn->isEnabled());
    EXPECT_FALSE(w->ModifyBotn->isEnabled());
    w->Lists.SelectListLine(1);
    EXPECT_FALSE(w->DelBotn->isEnabled());
    EXPECT_FALSE(w->ModifyBotn->isEnabled());

    // The source is still A on row 0, whatever rows were picked meanwhile; only the row current at
    // the time of CmdOk counts. A goes before C on row 2, which gives B, A, C.
    TestSupport::ClickRow(w->List1, 2);
    QTest::mouseClick(Panel(w.get())->CmdOk, Qt::LeftButton);
    TestSupport::Pump(50);
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"B", "A", "C"}));
    EXPECT_FALSE(w->Lists.Moving);
    EXPECT_TRUE(w->DelBotn->isEnabled());
    EXPECT_TRUE(w->ModifyBotn->isEnabled());
}

// Rows picked during the move must not disturb the unlocking: after CmdCancel all seven buttons
// are enabled again and the order is as before.
TEST_F(MoveLockTest, CancelUnlocksAfterRowsWerePicked)
{
    TestSupport::ClickRow(w->List1, 1);
    EXPECT_FALSE(w->DelBotn->isEnabled());
    QTest::mouseClick(Panel(w.get())->CmdCancel, Qt::LeftButton);
    TestSupport::Pump(50);
    EXPECT_FALSE(w->Lists.Moving);
    for (QPushButton* b :
         {w->Bunrui_Botn, w->KobetuBotn, w->ModifyBotn, w->AddBotn, w->DelBotn, w->SeachBotn, w->AllListBotn}) {
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"A", "B", "C"}));
}

// Tests the rotation alone, without a window. The moved memo is inserted before the destination,
// so moving down it ends one slot above it, and moving up it ends on the destination's slot. For
// {0, 3}, B and C shift up by one and A lands in slot 2: BCAD.
TEST(RotateMemos, CasesOfTheFourRows)
{
    struct Case
    {
        int S;
        int D;
        const char* Order;
    } cases[] = {
        {0, 3, "BCAD"}, // A before D
        {3, 1, "ADBC"}, // D before B
        {3, 0, "DABC"}, // D before A
        {0, 1, "ABCD"}, // A already stands before B
        {1, 3, "ACBD"}, {2, 0, "CABD"},
    };
    for (const Case& c : cases) {
        // A fresh store for each case, because every expected order is counted from ABCD.
        MemoStore store;
        std::vector<int> slotNumbers;
        for (int k = 0; k < 4; ++k) {
            store.Record[k].Tag = "D";
            store.Record[k].CategoryCode = "c";
            // The name is the slot's own digit, '0' to '3', while the text is the memo's letter.
            // After the rotation the two show apart what stayed with the slot and what travelled.
            store.Record[k].CategoryName = std::string(1, static_cast<char>('0' + k));
            store.Record[k].Text = std::string(1, static_cast<char>('A' + k));
            store.Record[k].Secret = k == 0 ? "*" : " ";
            slotNumbers.push_back(k);
        }
        RotateMemos(store, slotNumbers, c.S, c.D);
        std::string order;
        for (int k = 0; k < 4; ++k) {
            order += store.Record[k].Text;
            // The secret flag travels with A; names and codes stay in their slotNumbers.
            EXPECT_EQ(store.Record[k].Secret == "*", store.Record[k].Text == "A") << c.S << "->" << c.D;
            EXPECT_EQ(store.Record[k].CategoryName, std::string(1, static_cast<char>('0' + k)));
        }
        EXPECT_EQ(order, c.Order) << c.S << "->" << c.D;
    }
}

// Follows one move from start to end: the locked window, the look and place of the panel, then the
// result of moving A before D.
TEST_F(MoveTest, MoveStartsLockedAndThisPlaceMovesBeforeTheDestination)
{
    FormMoveMsg* panel = Start(0);
    ASSERT_NE(panel, nullptr);
    ExpectLocked(w.get(), true);
    EXPECT_EQ(w->Lists.MoveSource, 0);
    EXPECT_EQ(panel->Label1->text().toStdString(), "異動先を指定して下さい");
    EXPECT_EQ(panel->CmdOk->text().toStdString(), "この場所");
    EXPECT_EQ(panel->CmdCancel->text().toStdString(), "中止");
    // The panel must not take the keyboard from the list, where the destination is chosen. Hence
    // the window flag, the show attribute and the focus policies below are all checked.
    const Qt::WindowFlags f = panel->windowFlags();
    EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowDoesNotAcceptFocus));
    // The window type is a value held in several bits, not a single flag, so it is masked out and
    // compared as a whole.
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    // Over the text pane, two category rows below its top.
    const QPoint pane = w->Text1->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(panel->pos(), QPoint(pane.x(), pane.y() + 2 * w->Label2->height()));
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(panel->CmdOk->focusPolicy(), Qt::NoFocus);

    // Source row 0, destination row 3: B and C move up and A ends on row 2, just before D. The
    // selection follows A, and its visible position is 3 because "other" takes position 0.
    w->Lists.SelectListLine(3); // the user clicks D
    panel->CmdOk->click();
    TestSupport::Pump(50);

    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"B", "C", "A", "D"}));
    EXPECT_EQ(w->List1->currentRow(), 2);
    EXPECT_EQ(w->Text1->toPlainText().toStdString(), "A");
    EXPECT_EQ(w->Lists.CurrentPosition, 3);
    // B's secret flag went with B.
    EXPECT_EQ(Secrets(), (std::vector<std::string> {"*", " ", " ", " "}));
    EXPECT_TRUE(w->Dirty);
    ExpectLocked(w.get(), false);
    EXPECT_EQ(Panel(w.get()), nullptr);
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

// The upward case: D leaves row 3 for row 1 and pushes B and C down one row each. B's secret flag
// is then found on row 2.
TEST_F(MoveTest, MovingUpPutsTheMemoOnTheDestinationRow)
{
    FormMoveMsg* panel = Start(3);
    ASSERT_NE(panel, nullptr);
    w->Lists.SelectListLine(1);
    panel->CmdOk->click();
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"A", "D", "B", "C"}));
    EXPECT_EQ(w->List1->currentRow(), 1);
    EXPECT_EQ(Secrets(), (std::vector<std::string> {" ", " ", "*", " "}));
    // Every text is still there exactly once, and only in this category.
    EXPECT_EQ(TestSupport::VisibleTexts(0, 1), std::vector<std::string> {"other"});
}

// Covers three ways a move can end up changing nothing: the same row confirmed, CmdCancel, and the
// panel closed from outside. The first keeps the move going, the other two end it and unlock the
// window.
TEST_F(MoveTest, SameRowAsksAgainAndCancelChangesNothing)
{
    FormMoveMsg* panel = Start(2);
    ASSERT_NE(panel, nullptr);
    // Start left row 2 selected and no other row was picked, so source and destination are equal.
    // With messages being recorded, the click returns without waiting for an answer.
    panel->CmdOk->click(); // destination = source
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "移動元と異動先が同じです");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbQuestion);
    EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
    EXPECT_EQ(Panel(w.get()), panel); // still open, still moving
    ExpectLocked(w.get(), true);

    panel->CmdCancel->click();
    TestSupport::Pump(50);
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"A", "B", "C", "D"}));
    EXPECT_FALSE(w->Dirty);
    ExpectLocked(w.get(), false);
    EXPECT_EQ(Panel(w.get()), nullptr);

    // Closed by the window system (it has no close box, yet a key may close it): as "中止".
    panel = Start(1);
    ASSERT_NE(panel, nullptr);
    // A valid destination is picked before closing, so an unchanged order proves that closing does
    // not carry out the move.
    w->Lists.SelectListLine(3);
    panel->close();
    TestSupport::Pump(50);
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"A", "B", "C", "D"}));
    EXPECT_FALSE(w->Dirty);
    ExpectLocked(w.get(), false);
    EXPECT_EQ(Panel(w.get()), nullptr);
}

// The refusal has to come before anything is locked: one message, no panel, and the main window
// still usable.
TEST_F(MoveTest, SeveralSelectedRowsAreRefused)
{
    TestSupport::SelectRows(w.get(), {0, 2});
    ASSERT_TRUE(TestSupport::ChooseMenuItem(w->Menu_Move));
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "複数の移動は出来ません\n１件だけ選択してください");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbInformation);
    EXPECT_EQ(Panel(w.get()), nullptr);
    ExpectLocked(w.get(), false);
}

TEST_F(MoveTest, NoSelectedRowMovesTheCurrentRow)
{
    w->Lists.SelectListLine(1);
    // Clearing the selection leaves the current row in place, so row 1 is still current although
    // nothing is highlighted, and it becomes the source.
    w->List1->clearSelection();
    ASSERT_TRUE(TestSupport::ChooseMenuItem(w->Menu_Move));
    FormMoveMsg* panel = Panel(w.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(w->Lists.MoveSource, 1);
    panel->CmdCancel->click();
}

TEST_F(MoveTest, DoubleClickIsIgnoredWhileMoving)
{
    FormMoveMsg* panel = Start(0);
    ASSERT_NE(panel, nullptr);
    // The guard has to be set before the double click, because a modal dialog would run its own
    // event loop and hold up the test.
    TestSupport::FailOnModal(500);
    TestSupport::DoubleClickRow(w->List1, 2); // would open the memo entry dialog over the move
    TestSupport::Pump(500);
    EXPECT_EQ(w->List1->currentRow(), 2); // the click itself still picks the destination
    EXPECT_EQ(w->Lists.ListMode, ModeIndividualList);
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"A", "B", "C", "D"}));
    EXPECT_EQ(Panel(w.get()), panel);
    panel->CmdCancel->click();
}

TEST_F(MoveTest, FromTheKeyboardReturnIsThisPlaceAndEscIsCancel)
{
    struct Case
    {
        const char* what;
        int source;
        // Negative counts go up: source 3 with -2 ends on row 1.
        int downs; // arrow presses from the source row
        int key;
        std::vector<std::string> order;
        bool moved;
    };
    // One after another on the same list: A B C D at first.
    const std::vector<Case> cases = {
        {"Return on D moves A before it", 0, 3, Qt::Key_Return, {"B", "C", "A", "D"}, true},
        {"Enter on the keypad on C moves D before it", 3, -2, Qt::Key_Enter, {"B", "D", "C", "A"}, true},
        {"Esc leaves the order", 1, 2, Qt::Key_Escape, {"B", "D", "C", "A"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages and Dirty are reset for each case, so the checks at the end speak of this case
        // only.
        Platform::StartRecording();
        w->Dirty = false;
        FormMoveMsg* panel = Start(c.source);
        ASSERT_NE(panel, nullptr);
        // The keys go to the main window with the list focused, never to the panel; the check
        // below confirms that the panel has no focus while Return and Esc still reach the move.
        w->List1->setFocus();
        for (int k = 0; k < std::abs(c.downs); ++k) {
            TestSupport::WindowKey(w.get(), c.downs > 0 ? Qt::Key_Down : Qt::Key_Up);
        }
        ASSERT_EQ(w->List1->currentRow(), c.source + c.downs);
        EXPECT_FALSE(panel->hasFocus());
        TestSupport::WindowKey(w.get(), c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        TestSupport::Pump(50);
        EXPECT_EQ(TestSupport::ListLines(w.get()), c.order);
        EXPECT_EQ(w->Dirty, c.moved);
        ExpectLocked(w.get(), false);
        EXPECT_EQ(Panel(w.get()), nullptr);
        EXPECT_TRUE(Platform::RecordedMessages().empty());
        // The move over, Return is the default button's again.
        EXPECT_EQ(w->Lists.ListMode, ModeIndividualList);
    }
}

// The keyboard way to the same-row message: Return must leave the panel open and the window
// locked, and Esc must still be able to end the move afterwards.
TEST_F(MoveTest, ReturnOnTheSourceRowAsksAgainAndTheMoveGoesOn)
{
    FormMoveMsg* panel = Start(2);
    ASSERT_NE(panel, nullptr);
    w->List1->setFocus();
    TestSupport::WindowKey(w.get(), Qt::Key_Return);
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "移動元と異動先が同じです");
    EXPECT_EQ(Panel(w.get()), panel);
    ExpectLocked(w.get(), true);
    TestSupport::WindowKey(w.get(), Qt::Key_Escape);
    TestSupport::Pump(50);
    EXPECT_EQ(Panel(w.get()), nullptr);
    ExpectLocked(w.get(), false);
    EXPECT_FALSE(w->Dirty);
}

namespace {

// What the window system goes by: a window stays above the windows it is a
// transient of, and a window that stays on top above those that do not.
bool StacksAbove(const QWindow* upper, const QWindow* lower)
{
    // Follows the whole chain of transient parents, so an indirect owner counts as well.
    for (const QWindow* t = upper->transientParent(); t; t = t->transientParent()) {
        if (t == lower) {
            return true;
        }
    }
    // Without such a link only the hint decides, and only when one of the two has it. Two windows
    // that both stay on top give false here.
    return upper->flags().testFlag(Qt::WindowStaysOnTopHint) && !lower->flags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

TEST_F(MoveTest, TheSameRowMessageComesAboveThePanel)
{
    FormMoveMsg* panel = Start(2);
    ASSERT_NE(panel, nullptr);
    // The window handles are dereferenced in StacksAbove, so the panel must have its native window
    // by now.
    ASSERT_NE(panel->windowHandle(), nullptr);
    // The real box this time.
    Platform::StopRecording();
    Platform::InstallQtHandlers();
    QString text;
    bool above = false;
    bool inThePanelsLayer = false;
    bool shown = false;
    QTimer answer;
    answer.setInterval(20);
    // Clicking CmdOk does not return while the real box is open, so this timer looks at the box
    // from inside the box's event loop. It waits until the box has a window handle, notes what is
    // needed, and only then presses the first button, which ends the box.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle()) {
            return;
        }
        shown = box->isVisible();
        text = box->text();
        above = StacksAbove(box->windowHandle(), panel->windowHandle());
        inThePanelsLayer = box->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
        TestSupport::MouseClick(box->buttons().value(0), box->buttons().value(0)->rect().center());
    });
    answer.start();
    TestSupport::MouseClick(panel->CmdOk, panel->CmdOk->rect().center());
    answer.stop();
    // The handlers are global to the process; they are removed so that the real box does not stay
    // installed for later tests.
    Platform::SetMsgBoxHandler(nullptr);
    Platform::SetBeepHandler(nullptr);
    Platform::SetYieldHook(nullptr);
    Platform::SetBusyHooks(nullptr, nullptr);

    EXPECT_TRUE(shown);
    EXPECT_EQ(text.toStdString(), "移動元と異動先が同じです");
    EXPECT_TRUE(above);
    EXPECT_TRUE(inThePanelsLayer);
    // The panel still stays above the main window, and the move goes on.
    EXPECT_TRUE(StacksAbove(panel->windowHandle(), w->windowHandle()));
    EXPECT_EQ(Panel(w.get()), panel);
    panel->CmdCancel->click();
}

// The panel goes away while its own click handler is still waiting on the message box. The box
// must end, the click must return, and the move must count as cancelled.
TEST_F(MoveTest, ThePanelClosedWhileItsMessageWaitsTakesTheMessageAlong)
{
    FormMoveMsg* panel = Start(2);
    ASSERT_NE(panel, nullptr);
    Platform::StopRecording();
    Platform::InstallQtHandlers();
    bool closed = false;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The closed flag ensures that the panel is closed once only, since the pointer may dangle
        // afterwards. Later ticks close any modal window still open, so the test cannot hang on
        // it.
        if (!closed && qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            closed = true;
            panel->close(); // as the window system may close it; it deletes itself
        } else if (closed && QApplication::activeModalWidget()) {
            QApplication::activeModalWidget()->close();
        }
    });
    closer.start();
    panel->CmdOk->click();
    closer.stop();
    Platform::SetMsgBoxHandler(nullptr);
    Platform::SetBeepHandler(nullptr);
    Platform::SetYieldHook(nullptr);
    Platform::SetBusyHooks(nullptr, nullptr);
    TestSupport::Pump(50);
    EXPECT_TRUE(closed);
    // The panel is looked up again through the main window, because the old pointer may no longer
    // be used.
    EXPECT_EQ(Panel(w.get()), nullptr);
    ExpectLocked(w.get(), false);
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"A", "B", "C", "D"}));
}

// Goes through the menu by its keys alone: Alt+E opens Menu_Edit, O picks the move. Two steps down
// from A reach C, so Return puts A before C on row 1.
TEST_F(MoveTest, AKeyboardOnlyUserStartsAndFinishesAMove)
{
    w->Lists.SelectListLine(0);
    w->List1->setFocus();
    TestSupport::WindowKey(w.get(), Qt::Key_E, Qt::AltModifier);
    TestSupport::Pump(20);
    ASSERT_TRUE(w->Menu_Edit->isVisible());
    TestSupport::Key(w->Menu_Edit, Qt::Key_O, QStringLiteral("o")); // 移動(O)
    TestSupport::Pump(50);
    FormMoveMsg* panel = Panel(w.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(w->Lists.Moving);
    EXPECT_EQ(w->Lists.MoveSource, 0);
    // Focus is put back on the list after the menu has closed, so that the arrow keys change the
    // destination row.
    w->List1->setFocus();
    TestSupport::WindowKey(w.get(), Qt::Key_Down);
    TestSupport::WindowKey(w.get(), Qt::Key_Down);
    TestSupport::WindowKey(w.get(), Qt::Key_Return);
    TestSupport::Pump(50);
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"B", "A", "C", "D"}));
    EXPECT_EQ(w->List1->currentRow(), 1);
    EXPECT_EQ(Panel(w.get()), nullptr);
    ExpectLocked(w.get(), false);
    EXPECT_TRUE(w->Dirty);
}

// Runs the panel with a small owner in place of the main window, to show that the move depends on
// nothing else from FormMain.
TEST(MoveOwnerTest, NeedsOnlyItsOwnersListPositionAndMovingState)
{
    TestSupport::PutMemo({"あ", "仕事", "a1"});
    TestSupport::PutMemo({"あ", "仕事", "a2"});
    TestSupport::PutMemo({"あ", "仕事", "a3"});
    Store.RebuildIndex();
    TestSupport::ListOnlyOwner owner;
    owner.Lists.ShowMode(ModeIndividualList);
    // No menu command runs here, so the state it would have left, Moving and MoveSource, is set by
    // hand before the panel is created.
    owner.Lists.Moving = true;
    owner.Lists.MoveSource = 0;
    owner.Lists.SelectListLine(2);
    auto* panel = new FormMoveMsg(&owner); // deletes itself when it closes
    EXPECT_EQ(panel->parentWidget(), &owner.Window);
    panel->CmdOk->click();
    EXPECT_EQ(TestSupport::VisibleTexts(0, 3), (std::vector<std::string> {"a2", "a1", "a3"}));
    EXPECT_EQ(owner.Lists.CurrentPosition, 1);
    EXPECT_FALSE(owner.Lists.Moving);
    // The owner is told about the lock exactly once, to release it; creating the panel does not
    // lock anything by itself. The finished move is likewise reported as one change.
    EXPECT_EQ(owner.Locks, std::vector<bool> {false});
    EXPECT_EQ(owner.Changes, 1);
}
