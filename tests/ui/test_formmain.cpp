// The main window: start-up, list modes, clicks, resize, memo commands, shutdown.
#include "formats/linkstream.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "tests/support/state.h"
#include "text/password.h"
#include "text/sjistext.h"
#include "ui/formbunr.h"
#include "ui/formmain.h"
#include "ui/formmemo.h"
#include "ui/lineshape.h"
#include "ui/memocolumns.h"
#include "ui/twips.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <cmath>

using namespace TestSupport;

namespace {

// The subclass adds nothing; it only gives these tests their own suite name. Open(), the window
// and the settings path come from the shared fixture and test support. The tests that need memos
// put them in the store before Open(), because the window fills its list from the store when it
// starts.
class FormMainTest : public MainWindowTest
{
};

// The design coordinates and the line shapes are in twips, the widget geometry in pixels. A twip
// is 1/1440 inch, so at 96 dpi a pixel is 15 twips and Px(3000) is 200. Putting the expected value
// through the platform's own conversion gives it the same rounding as the window.
int Px(double twipsX)
{
    return Platform::TwipsToPixelsX(twipsX);
}

int Py(double twipsY)
{
    return Platform::TwipsToPixelsY(twipsY);
}

// Returns the index of the red marker among the four, or -1 when none is red. The tests below find
// 0 red in the category list, 1 in the individual list and 3 in the all list. It uses EXPECT
// because ASSERT cannot be used in a function that returns a value; with two red markers it
// records a failure and returns the later index.
int RedMarker(const FormMain* w)
{
    int red = -1;
    for (int i = 0; i < 4; ++i) {
        if (w->LineS[i]->Color() == QColor(255, 0, 0)) {
            EXPECT_EQ(red, -1) << "two red markers";
            red = i;
        } else {
            // A marker that is not red has to be exactly this grey, so a third colour fails as
            // well.
            EXPECT_EQ(w->LineS[i]->Color(), QColor(128, 128, 128));
        }
    }
    return red;
}

std::string IniValue(const std::string& ini, const char* section, const char* key)
{
    // The default text tells an absent key from a key that is there with an empty value.
    return GetPrivateProfileString(section, key, "<missing>", 200, ini);
}

} // namespace

TEST_F(FormMainTest, EveryControlAndMenuItemCarriesItsNameAndCaption)
{
    FormMain* f = Open();
    const std::vector<std::pair<const char*, const char*>> buttons
        = {{"Bunrui_Botn", "分類ﾘｽﾄ(&B)"}, {"KobetuBotn", "個別ﾘｽﾄ(&K)"}, {"ModifyBotn", "修正(&M)"},
           {"AddBotn", "新規(&A)"},        {"DelBotn", "削除(&D)"},       {"SeachBotn", "検索(&S)"},
           {"AllListBotn", "全ﾘｽﾄ(&I)"}};
    for (const auto& [name, caption] : buttons) {
        // The lookup goes by object name, so renaming a control in the window breaks this test
        // even when its caption stays the same.
        auto* b = f->findChild<QPushButton*>(QString::fromLatin1(name));
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), U8(caption)) << name;
    }
    // These are looked up as plain QWidget because they are of different classes; only their
    // presence under the name is checked.
    for (const char* name : {"List1", "Text1", "Label1", "Label2", "Label3", "LabelS"}) {
        EXPECT_NE(f->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    EXPECT_EQ(f->Label3->text(), U8("分類名"));
    const std::vector<std::pair<QAction*, const char*>> items = {{f->Menu_New, "新規作成(&N)"},
                                                                 {f->Menu_File_Read, "ファイル読込み(&R)"},
                                                                 {f->Menu_Add_File, "ファイル追加読込み(&I)"},
                                                                 {f->Menu_Save, "保存(&S)"},
                                                                 {f->Menu_Save_As, "ファイル名を付けて保存(&A)"},
                                                                 {f->Menu_TextRead, "一般テキストファイル(&T)"},
                                                                 {f->Menu_LogRead, "NIF会議室ログ(&L)"},
                                                                 {f->Menu_PLogRead, "People会議室ログ(&P)"},
                                                                 {f->Menu_Inp_BSet, "分類設定"},
                                                                 {f->Menu_Exit, "終了(&X)"},
                                                                 {f->Menu_Copy, "コピー(&C)"},
                                                                 {f->Menu_Add_Meno, "新規入力(&A)"},
                                                                 {f->Menu_Modify, "修正(&M)"},
                                                                 {f->Menu_Del, "削除(&D)"},
                                                                 {f->Menu_Move, "移動(&O)"},
                                                                 {f->Menu_CancelSecret, "シークレット解除(&S)"},
                                                                 {f->Menu_SetSecret, "パスワード設定"},
                                                                 {f->Menu_NewRec, "置換え受信(&R)"},
                                                                 {f->Menu_AddRec, "追加受信(&A)"},
                                                                 {f->Menu_AllSend, "全データー送信(&S)"},
                                                                 {f->Menu_SelectSend, "選択送信(&C)"},
                                                                 {f->Menu_DBZCom, "DB-Z通信条件(&O)"},
                                                                 {f->Menu_HelpIndex, "ヘルプ目次"},
                                                                 {f->Menu_HelpKeyword, "キーワードで検索(&S)"},
                                                                 {f->Menu_About, "…について"},
                                                                 {f->Menu_Export, "エクスポート(&E)..."},
                                                                 {f->Menu_JsonRead, "JSON ファイル(&J)"}};
    for (const auto& [action, caption] : items) {
        ASSERT_NE(action, nullptr) << caption;
        EXPECT_EQ(action->text(), U8(caption));
        // Only the presence of an object name is checked here, not its spelling.
        EXPECT_FALSE(action->objectName().isEmpty());
    }
    const QList<QAction*> top = f->menuBar()->actions();
    // The size has to be right before the entries are read by index; ASSERT ends the test
    // otherwise.
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0]->text(), U8("ﾌｧｲﾙ(&F)"));
    EXPECT_EQ(top[1]->text(), U8("編集(&E)"));
    EXPECT_EQ(top[2]->text(), U8("通信(&C)"));
    EXPECT_EQ(top[3]->text(), U8("ヘルプ(&H)"));
    EXPECT_EQ(f->Menu_Import->title(), U8("インポート(&M)"));
    // Separators in the File menu: after Export and after the import submenu.
    const QList<QAction*> file = f->Menu_File->actions();
    ASSERT_EQ(file.size(), 10);
    // Index 5 is Export, 6 a separator, 7 the import submenu's own action and 8 the second
    // separator. A new File menu item shifts these indexes and the count of 10 above.
    EXPECT_EQ(file[5], f->Menu_Export);
    EXPECT_TRUE(file[6]->isSeparator());
    EXPECT_TRUE(file[8]->isSeparator());
}

TEST_F(FormMainTest, StartsWithDefaultsWithoutSettingsFile)
{
    FormMain* f = Open();
    EXPECT_EQ(f->windowTitle(), U8("MEMO (無題)"));
    EXPECT_EQ(f->pos(), QPoint(0, 0));
    EXPECT_EQ(f->Link.PortNumber, 2);
    EXPECT_EQ(f->Link.PortSpeed, "9600");
    EXPECT_EQ(f->Link.PortHandshaking, 2);
    EXPECT_TRUE(f->Password.empty());
    // The default is one full-width space, not an empty string, while the two names next to it
    // start empty.
    EXPECT_EQ(f->Log_C, S("　"));
    EXPECT_EQ(f->Text_C, S("　"));
    EXPECT_TRUE(f->Log_M.empty());
    EXPECT_TRUE(f->Text_M.empty());
    EXPECT_EQ(f->Lists.ListMode, ModeAllList);
    EXPECT_EQ(RedMarker(f), 3);
    // The store is empty, so there is no line to modify or delete. KobetuBotn is off for another
    // reason: it is disabled in the all list whether or not there are memos.
    EXPECT_FALSE(f->ModifyBotn->isEnabled());
    EXPECT_FALSE(f->DelBotn->isEnabled());
    EXPECT_FALSE(f->KobetuBotn->isEnabled());
    EXPECT_TRUE(f->Text1->isReadOnly());
    EXPECT_EQ(f->SettingsPath, QString::fromStdString(Ini()));
    EXPECT_FALSE(Store.SecretShown);
    // The scaled design size, never smaller.
    EXPECT_EQ(f->size(), f->minimumSize());
    // 7125 twips is the design width before scaling. The window is a whole number of pixels wide,
    // so converting back is not exact; 30 twips allows two pixels at 96 dpi.
    EXPECT_NEAR(Platform::PixelsToTwipsX(f->width()), 7125 * f->Scale.ScaleX, 30);
}

TEST_F(FormMainTest, ReadsSettingsFile)
{
    FormMain* f = Open(QString(),
                       "[Position]\r\nTop=1500\r\nLeft=3000\r\nHeight=9000\r\nWidth=12000\r\nRight=plain\r\n"
                       "[Option]\r\nPort=3\r\nSpeed=19200\r\nHandshaking=1\r\n"
                       "[Import]\r\nLog_C=あ\r\nLog_M=ログ\r\nText_C=か\r\nText_M=文書\r\n");
    // Left is the x value and Top the y value, although Top comes first in the file. At 96 dpi
    // this is the point (200, 100), and the size below is 800 by 600.
    EXPECT_EQ(f->pos(), QPoint(Px(3000), Py(1500)));
    EXPECT_EQ(f->size(), QSize(Px(12000), Py(9000)));
    EXPECT_EQ(f->Link.PortNumber, 3);
    EXPECT_EQ(f->Link.PortSpeed, "19200");
    EXPECT_EQ(f->Link.PortHandshaking, 1);
    // The password is kept in the key Right of the position section. A value that is not a hash is
    // taken over as it stands and flagged, and closing the window then stores it hashed, as
    // SettingsWrittenAtClose checks.
    EXPECT_EQ(f->Password, "plain");
    EXPECT_TRUE(f->PasswordNeedsUpgrade);
    EXPECT_EQ(f->Log_C, S("あ"));
    EXPECT_EQ(f->Log_M, S("ログ"));
    EXPECT_EQ(f->Text_C, S("か"));
    EXPECT_EQ(f->Text_M, S("文書"));
}

TEST_F(FormMainTest, PositionOffTheScreenAndZeroSizeFallBack)
{
    const QRect screen = Platform::ScreenTwips();
    // Both coordinates lie 15 twips beyond the screen, one pixel at 96 dpi. A screen 1920 pixels
    // wide is 28800 twips there, which gives Left=28815. The values are computed so that the test
    // holds on a screen of any size.
    const std::string ini = "[Position]\r\nTop=" + std::to_string(screen.height() + 15)
        + "\r\nLeft=" + std::to_string(screen.width() + 15) + "\r\nHeight=0\r\nWidth=100\r\n";
    FormMain* f = Open(QString(), ini.c_str());
    EXPECT_EQ(f->pos(), QPoint(0, 0));
    // Height 0 keeps the design height; a width below the design width snaps back.
    EXPECT_EQ(f->size(), f->minimumSize());
}

TEST_F(FormMainTest, OpensTheCommandLineFile)
{
    const std::string file = dir.File("memo one.txt");
    // The か memo comes first in the file but あ is listed first, so the list follows the category
    // code and not the file order. The byte 0x1f inside a memo is a line break: the list shows
    // only 会議, the text before it, and the pane shows both lines.
    WriteBytes(file, MemoFileBytes({{"か", "買い物", "牛乳"}, {"あ", "仕事", "会議\x1f資料"}}));
    FormMain* f = Open(QString::fromStdString(file));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("MEMO (") + QString::fromStdString(file) + QStringLiteral(")"));
    EXPECT_EQ(f->CurrentFileName, QString::fromStdString(file));
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("会議"), U8("牛乳")}));
    EXPECT_EQ(f->List1->currentRow(), 0);
    EXPECT_EQ(f->Text1->toPlainText(), U8("会議\n資料"));
    EXPECT_EQ(f->Label1->text(), U8("仕事"));
    EXPECT_EQ(f->Label2->text(), U8("あ"));
    // Loading a file fills the store but must not count as a change by the user.
    EXPECT_FALSE(f->Dirty);
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

TEST_F(FormMainTest, ListModesSwitchListMarkersAndCategoryRow)
{
    PutStandardMemos();
    FormMain* f = Open();
    EXPECT_EQ(f->List1->count(), 5);
    for (int i = 0; i < 5; ++i) {
        // Each line carries the memo's position in the index as its user data. In the all list
        // that equals the row; in the category list below it is the position of the category's
        // first memo, so the two differ.
        EXPECT_EQ(f->List1->item(i)->data(Qt::UserRole).toInt(), i);
    }

    f->Bunrui_Botn->click();
    EXPECT_EQ(f->Lists.ListMode, ModeCategoryList);
    EXPECT_EQ(RedMarker(f), 0);
    // KobetuBotn works from the category list because a category is selected there.
    EXPECT_TRUE(f->KobetuBotn->isEnabled());
    EXPECT_FALSE(f->Text1->isVisible());
    EXPECT_FALSE(f->Label1->isVisible());
    EXPECT_FALSE(f->Label3->isVisible());
    // The code starts at column 20 whatever the name. 電話 takes 4 columns, so 16 spaces follow; 買い物
    // takes 6, so 14 follow. A full-width character counts as two columns.
    const QString pad = QString(16, QLatin1Char(' '));
    EXPECT_EQ(ListTexts(f->List1),
              QStringList({U8("電話") + pad + U8("[１]"), U8("仕事") + pad + U8("[あ]"),
                           U8("買い物") + QString(14, QLatin1Char(' ')) + U8("[か]")}));
    // Position 0 is the 電話 memo, 1 and 2 belong to 仕事, 3 and 4 to 買い物, so the three lines carry 0,
    // 1 and 3.
    EXPECT_EQ(f->List1->item(1)->data(Qt::UserRole).toInt(), 1);
    EXPECT_EQ(f->List1->item(2)->data(Qt::UserRole).toInt(), 3);
    EXPECT_EQ(f->List1->currentRow(), 0);
    EXPECT_EQ(f->Label1->text(), U8("電話"));
    EXPECT_TRUE(f->ModifyBotn->isEnabled());
    EXPECT_TRUE(f->DelBotn->isEnabled());

    ClickRow(f->List1, 2);
    // The click stores the position of the category's first memo. KobetuBotn reads it next, which
    // is why positions 3 and 4 make up the individual list.
    EXPECT_EQ(f->Lists.CategoryStart, 3);
    EXPECT_EQ(f->Label2->text(), U8("か"));

    f->KobetuBotn->click();
    EXPECT_EQ(f->Lists.ListMode, ModeIndividualList);
    EXPECT_EQ(RedMarker(f), 1);
    EXPECT_TRUE(f->KobetuBotn->isEnabled());
    EXPECT_TRUE(f->Text1->isVisible());
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("牛乳"), U8("卵")}));
    EXPECT_EQ(f->Text1->toPlainText(), U8("牛乳"));
    EXPECT_EQ(f->Label1->text(), U8("買い物"));

    f->AllListBotn->click();
    EXPECT_EQ(f->Lists.ListMode, ModeAllList);
    EXPECT_EQ(RedMarker(f), 3);
    EXPECT_FALSE(f->KobetuBotn->isEnabled());
    EXPECT_EQ(f->List1->count(), 5);
}

// With no memo there is no line to select. The category row and the pane have to end up blank
// instead of showing the texts of a line that does not exist.
TEST_F(FormMainTest, EmptyStoreInEveryMode)
{
    FormMain* f = Open();
    f->Bunrui_Botn->click();
    EXPECT_EQ(f->List1->count(), 0);
    EXPECT_FALSE(f->ModifyBotn->isEnabled());
    f->KobetuBotn->click();
    EXPECT_EQ(f->List1->count(), 0);
    EXPECT_TRUE(f->Label1->text().isEmpty());
    EXPECT_TRUE(f->Label2->text().isEmpty());
    EXPECT_TRUE(f->Text1->toPlainText().isEmpty());
}

TEST_F(FormMainTest, ClickShowsTheLineOncePerClickAndForCodeSelections)
{
    PutStandardMemos();
    Store.Record[2].Secret = "*";
    Store.SecretShown = true;
    FormMain* f = Open();
    Store.SecretShown = true; // Form_Load hides them; show them again for the mark
    Store.RebuildIndex();
    f->AllListBotn_Click();
    int changes = 0;
    // Each filling of the pane raises textChanged, even when the text is the same, so the counter
    // shows how many clicks were handled. It is connected after the list was filled so that the
    // start does not count.
    QObject::connect(f->Text1, &QPlainTextEdit::textChanged, [&changes] { ++changes; });

    ClickRow(f->List1, 3);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f->Lists.CurrentPosition, 3);
    EXPECT_EQ(f->Text1->toPlainText(), U8("牛乳"));
    EXPECT_EQ(f->LabelS->text(), QStringLiteral("*"));
    EXPECT_EQ(f->Label1->text(), U8("買い物"));

    ClickRow(f->List1, 3); // again on the same line: VB raises Click again
    EXPECT_EQ(changes, 2);

    Key(f->List1, Qt::Key_Down);
    EXPECT_EQ(f->Lists.CurrentPosition, 4);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(f->LabelS->text(), QStringLiteral(" "));

    changes = 0;
    // A selection made from code runs the same click handling, exactly once.
    f->Lists.SelectListLine(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f->Lists.CurrentPosition, 1);
    f->Lists.SelectListLine(-1); // never a click for no line
    f->Lists.SelectListLine(99);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f->Lists.CurrentPosition, 1);

    // A double-click is one click, then the double-click (which does nothing in the search result).
    f->Lists.ListMode = ModeSearchResult;
    changes = 0;
    // The first double-click lands on a line that was not selected, the second on the line already
    // selected. Both must fill the pane exactly once, so neither the change of selection nor the
    // second press may add a click.
    DoubleClickRow(f->List1, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f->Lists.CurrentPosition, 0);
    changes = 0;
    DoubleClickRow(f->List1, 0);
    EXPECT_EQ(changes, 1);
}

TEST_F(FormMainTest, ClickInIndividualListShowsTextOnly)
{
    PutStandardMemos();
    FormMain* f = Open();
    f->Bunrui_Botn->click();
    ClickRow(f->List1, 1);
    f->KobetuBotn->click();
    ClickRow(f->List1, 1);
    // Row 1 of a category that starts at position 1 is position 2. CategoryStart stays at 1,
    // because a click in this list picks a memo and not another category.
    EXPECT_EQ(f->Lists.CurrentPosition, 2);
    EXPECT_EQ(f->Text1->toPlainText(), U8("出張\n精算"));
    EXPECT_EQ(f->Lists.CategoryStart, 1);
}

TEST_F(FormMainTest, DoubleClickByMode)
{
    PutStandardMemos();
    FormMain* f = Open();
    f->Bunrui_Botn->click();
    // A double-click in the category list does what a click and then KobetuBotn do: it enters the
    // category and selects its first memo.
    DoubleClickRow(f->List1, 1);
    EXPECT_EQ(f->Lists.ListMode, ModeIndividualList);
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("会議は月曜"), U8("出張")}));
    EXPECT_EQ(f->List1->currentRow(), 0);

    // In the individual and all lists it opens the memo for modify.
    for (int mode : {ModeIndividualList, ModeAllList}) {
        // The first pass runs in the individual list that the double-click above opened, so only
        // the second pass has to switch.
        if (mode == ModeAllList) {
            f->AllListBotn->click();
        }
        QString shown;
        int dialogMode = -1;
        // The action is queued before the double-click because a modal dialog runs its own event
        // loop, and DoubleClickRow returns only after the dialog has closed. What the checks need
        // is copied out while the dialog is still there.
        OnNextModal([&](QWidget* d) {
            auto* memo = qobject_cast<FormMemo*>(d);
            // ASSERT inside the lambda leaves only the lambda. The outer test goes on and then
            // also fails on the values that were not filled in.
            ASSERT_NE(memo, nullptr);
            shown = memo->Text1->toPlainText();
            dialogMode = f->MemoDialogMode;
            memo->Command2->click();
        });
        DoubleClickRow(f->List1, 1);
        EXPECT_TRUE(ModalWasHandled());
        // MemoDialogMode is 1 for modify and 0 for add.
        EXPECT_EQ(dialogMode, 1);
        // The same row means different memos: row 1 is position 1 in the all list but position 2
        // in the 仕事 list.
        EXPECT_EQ(shown, mode == ModeAllList ? U8("会議は月曜") : U8("出張\n精算"));
    }

    // In the search result it does nothing.
    f->Lists.ListMode = ModeSearchResult;
    const QStringList before = ListTexts(f->List1);
    DoubleClickRow(f->List1, 2);
    // Gives a dialog that wrongly opens time to appear before the check.
    Pump(50);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(ListTexts(f->List1), before);
}

TEST_F(FormMainTest, ResizeKeepsTheRule)
{
    PutStandardMemos();
    FormMain* f = Open();
    const QSize min = f->size();
    // The geometry at the design size is the reference for the checks below.
    const QRect list0 = f->List1->geometry();
    const int modify0 = f->ModifyBotn->x();
    const int bunrui0 = f->Bunrui_Botn->x();

    // Never smaller than the scaled design size.
    f->resize(min.width() - 100, min.height() - 80);
    // The layout is done when the resize event is handled, so the events have to run before the
    // geometry is read.
    Pump();
    EXPECT_EQ(f->size(), min);
    EXPECT_EQ(f->List1->geometry(), list0);

    f->resize(min.width() + 150, min.height() + 120);
    Pump();
    const QRect list = f->List1->geometry();
    const QRect text = f->Text1->geometry();
    // The list takes all of the added height. Each conversion between twips and pixels may round,
    // hence the tolerance of 2 here and of up to 3 for values that combine several conversions.
    EXPECT_NEAR(list.height(), list0.height() + 120, 2);
    EXPECT_EQ(text.height(), list.height());
    // List and pane have the same height but may start at different heights, so their bottoms
    // differ by as much as their tops do.
    EXPECT_EQ(text.bottom(), list.bottom() + (text.top() - list.top()));
    // The buttons on the right move with the window's right edge and keep their spacing of 1020
    // scaled twips, while Bunrui_Botn stays where it is.
    EXPECT_NEAR(f->ModifyBotn->x(), modify0 + 150, 2);
    EXPECT_NEAR(f->AddBotn->x() - f->ModifyBotn->x(), Px(1020 * f->Scale.ScaleX), 2);
    EXPECT_EQ(f->Bunrui_Botn->x(), bunrui0);
    EXPECT_NEAR(Py(f->Line23->Y1), list.y() + list.height() - Py(15 * f->Scale.ScaleY), 3);
    EXPECT_NEAR(Px(f->Line00->X2), f->width(), 1);
    EXPECT_NEAR(Px(f->Line31->X1), f->Text1->geometry().right() + Px(15 * f->Scale.ScaleX), 3);
    // Both values are in twips and must be equal without a pixel tolerance: the lower frame lines
    // of list and pane are at one height.
    EXPECT_DOUBLE_EQ(f->Line33->Y1, f->Line23->Y2);

    // Never smaller than the scaled design size.
    f->Form_Resize();
    // Clearing the widget's minimum stops Qt from limiting the size itself. The window's own
    // resize code now has to bring it back to the design size.
    f->setMinimumSize(0, 0);
    f->resize(min.width() - 100, min.height() - 100);
    Pump();
    EXPECT_EQ(f->size(), min);
    EXPECT_EQ(f->Text1->height(), f->List1->height());
}

TEST_F(FormMainTest, DeleteInAllListSelectsTheFollowingMemo)
{
    PutStandardMemos();
    FormMain* f = Open();
    // Non-adjacent lines 1 and 3: the memo after line 3 follows.
    ClickRow(f->List1, 1);
    ClickRow(f->List1, 3, Qt::ControlModifier);
    f->DelBotn->click();
    EXPECT_TRUE(f->Dirty);
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("山田 03-1234-5678"), U8("出張"), U8("卵")}));
    EXPECT_EQ(f->List1->currentRow(), 2);
    EXPECT_EQ(f->Text1->toPlainText(), U8("卵"));
    // Deleting empties the slot's Tag and leaves the slot in place, so RecordCount stays at 5 and
    // the other memos keep their slots.
    EXPECT_TRUE(Store.Record[0].Tag.empty());
    EXPECT_TRUE(Store.Record[2].Tag.empty());
    EXPECT_EQ(Store.RecordCount, 5);

    // The last line: the new last line is selected.
    ClickRow(f->List1, 2);
    f->DelBotn->click();
    EXPECT_EQ(f->List1->count(), 2);
    // Nothing follows the deleted line, so the selection falls back to the new last line, row 1 of
    // two.
    EXPECT_EQ(f->List1->currentRow(), 1);

    // Everything: list, pane and row empty, buttons off.
    ClickRow(f->List1, 0);
    ClickRow(f->List1, 1, Qt::ShiftModifier);
    f->DelBotn->click();
    EXPECT_EQ(f->List1->count(), 0);
    EXPECT_TRUE(f->Text1->toPlainText().isEmpty());
    EXPECT_TRUE(f->Label1->text().isEmpty());
    EXPECT_TRUE(f->Label2->text().isEmpty());
    EXPECT_FALSE(f->DelBotn->isEnabled());
    EXPECT_FALSE(f->ModifyBotn->isEnabled());
    // Deleting memos in the all list asks nothing and reports nothing, not even when the list
    // becomes empty.
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

TEST_F(FormMainTest, DeleteInIndividualList)
{
    PutStandardMemos();
    PutMemo({"か", "買い物", "パン"}); // slot 5, position 5
    FormMain* f = Open();
    f->Bunrui_Botn->click();
    ClickRow(f->List1, 2);
    f->KobetuBotn->click();
    ASSERT_EQ(ListTexts(f->List1), QStringList({U8("牛乳"), U8("卵"), U8("パン")}));

    // The middle memo: the one after it follows.
    ClickRow(f->List1, 1);
    f->DelBotn->click();
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("牛乳"), U8("パン")}));
    // パン moves up from row 2 into the row of the deleted memo and is selected there.
    EXPECT_EQ(f->List1->currentRow(), 1);
    EXPECT_TRUE(Platform::RecordedMessages().empty());

    // The category's last memo: the next memo belongs elsewhere, the new last is selected.
    f->Dirty = false;
    ClickRow(f->List1, 1);
    f->DelBotn->click();
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("牛乳")}));
    EXPECT_EQ(f->List1->currentRow(), 0);
    // The flag was set back before this deletion, so it shows that each deletion marks the data as
    // changed, not just the first.
    EXPECT_TRUE(f->Dirty);

    // The category's only memo: the message, then the all list.
    ClickRow(f->List1, 0);
    f->DelBotn->click();
    // Checks the count before the first message is read by index. Neither of the two deletions
    // before this one gave a message.
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    const auto& m = Platform::RecordedMessages()[0];
    EXPECT_EQ(m.Text,
              "分類名：買い物［か］\nのメモが全て削除されました\n個別リストが表示できないため、全リストに変えます");
    EXPECT_EQ(m.Flags, Platform::vbInformation);
    EXPECT_TRUE(m.Beeped);
    EXPECT_EQ(f->Lists.ListMode, ModeAllList);
    // Six memos less the three deleted here. An individual list cannot be shown for a category
    // without memos, hence the change of mode.
    EXPECT_EQ(f->List1->count(), 3);
}

TEST_F(FormMainTest, DeleteCategoryAsksAndKeepsHiddenSecretMemos)
{
    PutStandardMemos();
    PutMemo({"あ", "仕事", "秘密", true}); // slot 5, hidden
    FormMain* f = Open();
    f->Bunrui_Botn->click();
    ClickRow(f->List1, 1);

    // The answer has to be set before the click, because the message box takes it while the click
    // is being handled.
    Platform::SetNextAnswer(Platform::vbCancel);
    f->DelBotn->click();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text,
              "分類名：仕事［あ］\n\n上記の全てのメモを削除します\nよろしいですか？");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbOKCancel | Platform::vbQuestion);
    EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
    // Cancel has to leave both the store and the changed flag as they were.
    EXPECT_EQ(f->List1->count(), 3);
    EXPECT_FALSE(f->Dirty);

    Platform::SetNextAnswer(Platform::vbOK);
    f->DelBotn->click();
    EXPECT_TRUE(f->Dirty);
    EXPECT_EQ(f->Lists.ListMode, ModeCategoryList);
    EXPECT_EQ(f->List1->count(), 2);
    EXPECT_TRUE(Store.Record[0].Tag.empty());
    EXPECT_TRUE(Store.Record[1].Tag.empty());
    // The hidden memo keeps its Tag, so only the memos that the user could see are deleted. 仕事
    // still disappears from the list, since the index has no visible memo left for it.
    EXPECT_EQ(Store.Record[5].Tag, "D");
}

TEST_F(FormMainTest, CopyPutsTheSelectedPaneTextOnTheClipboard)
{
    PutStandardMemos();
    FormMain* f = Open();
    ClickRow(f->List1, 2);
    QTextCursor c = f->Text1->textCursor();
    // The pane holds 出張, a line break and 精算. Positions 1 to 4 cover 張, the break and 精. In a
    // QTextCursor selection the break is a paragraph separator, and it has to reach the clipboard
    // as a plain newline.
    c.setPosition(1);
    c.setPosition(4, QTextCursor::KeepAnchor);
    f->Text1->setTextCursor(c);
    f->Menu_Copy->trigger();
    EXPECT_EQ(Platform::Clipboard::QText(), U8("張\n精"));

    c.clearSelection();
    f->Text1->setTextCursor(c);
    f->Menu_Copy->trigger();
    // Copying without a selection empties the clipboard; the text of the first copy must not
    // remain there.
    EXPECT_TRUE(Platform::Clipboard::QText().isEmpty());
}

TEST_F(FormMainTest, AddRefusedWhenEverySlotIsUsed)
{
    for (int i = 0; i < MaxMemos; ++i) {
        PutMemo({"あ", "仕事", "x"});
    }
    for (int i = 0; i < 10; ++i) {
        // Ten memos are taken out again and the add is still refused. The limit is on slots that
        // have been used, not on memos still in them, which fits RecordCount staying the same
        // after a deletion.
        Store.Record[i].Tag.clear();
    }
    FormMain* f = Open();
    f->AddBotn->click();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "メモの件数が最大のため追加できません");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
    EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
    // The refusal has to come before the memo dialog is opened.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FormMainTest, AddFromCategoryListEntersThatCategory)
{
    PutStandardMemos();
    FormMain* f = Open();
    f->Bunrui_Botn->click();
    ClickRow(f->List1, 2);
    OnNextModal([&](QWidget* d) {
        auto* memo = qobject_cast<FormMemo*>(d);
        ASSERT_NE(memo, nullptr);
        // Checked from inside the dialog, because the list must already have changed to the
        // individual list when the dialog opens, not only after it closes.
        EXPECT_EQ(f->Lists.ListMode, ModeIndividualList);
        EXPECT_EQ(f->MemoDialogMode, 0);
        memo->Combo1->setEditText(U8("か"));
        memo->Combo2->setEditText(U8("買い物"));
        memo->Text1->setPlainText(U8("バター"));
        memo->Command1->click();
    });
    f->AddBotn->click();
    EXPECT_TRUE(ModalWasHandled());
    // The new memo goes behind the others of its category and is selected on row 2, in the list
    // that was opened for the add.
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("牛乳"), U8("卵"), U8("バター")}));
    EXPECT_EQ(f->List1->currentRow(), 2);
    EXPECT_TRUE(f->Dirty);
    // A line must be clicked again before modify or delete.
    EXPECT_FALSE(f->ModifyBotn->isEnabled());
    EXPECT_FALSE(f->DelBotn->isEnabled());
}

TEST_F(FormMainTest, ModifyWithSeveralLinesGoesToTheCategoryChange)
{
    PutStandardMemos();
    FormMain* f = Open();
    // Category list, two categories: refused.
    f->Bunrui_Botn->click();
    ClickRow(f->List1, 0);
    // Ctrl adds the second category to the selection. A category change works on the memos of one
    // category line, so two lines are refused before a dialog opens.
    ClickRow(f->List1, 1, Qt::ControlModifier);
    f->ModifyBotn->click();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "分類変更の複数選択はできません");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbInformation);

    // All list, two memos, the change cancelled: nothing happens, no message.
    Platform::StartRecording();
    f->AllListBotn->click();
    ClickRow(f->List1, 0);
    ClickRow(f->List1, 1, Qt::ControlModifier);
    // Starts as false, so the test also fails when no dialog appears or when it is of another
    // class.
    bool cancelled = false;
    OnNextModal([&cancelled](QWidget* d) {
        // The slot is called by name, so this works whatever the dialog's class is. The dialog
        // object still exists here, which lets Cancelled() be read right after it.
        QMetaObject::invokeMethod(d, "reject");
        auto* dialog = qobject_cast<FormBunrui*>(d);
        cancelled = dialog && dialog->Cancelled();
    });
    f->ModifyBotn->click();
    // Drops an action that was not used, so that it cannot act on a dialog opened later.
    ClearModalActions();
    EXPECT_EQ(cancelled, true);
    // Recording was started again before this part, so the refusal from the category list is not
    // counted.
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_EQ(f->Lists.ListMode, ModeAllList);
    // The mode is set to modify although the memo dialog itself is not opened on this path.
    EXPECT_EQ(f->MemoDialogMode, 1);
}

TEST_F(FormMainTest, ComMenuFollowsModeAndVisibleMemos)
{
    FormMain* f = Open();
    // The items are enabled or disabled when the menu opens. With an empty store receiving is
    // possible, but there is nothing to send.
    ASSERT_TRUE(OpenMenu(f->Menu_Com));
    EXPECT_TRUE(f->Menu_NewRec->isEnabled());
    EXPECT_TRUE(f->Menu_AddRec->isEnabled());
    EXPECT_FALSE(f->Menu_AllSend->isEnabled());
    EXPECT_FALSE(f->Menu_SelectSend->isEnabled());
    f->Menu_Com->hide();
    PutMemo({"あ", "仕事", "x"});
    Store.RebuildIndex();
    // The mode is set directly and no list is refilled, so the change can only come from opening
    // the menu again. In the search result receiving is off, while sending depends on visible
    // memos.
    f->Lists.ListMode = ModeSearchResult;
    ASSERT_TRUE(OpenMenu(f->Menu_Com));
    EXPECT_FALSE(f->Menu_NewRec->isEnabled());
    EXPECT_FALSE(f->Menu_AddRec->isEnabled());
    EXPECT_TRUE(f->Menu_AllSend->isEnabled());
    EXPECT_TRUE(f->Menu_SelectSend->isEnabled());
    EXPECT_TRUE(f->Menu_DBZCom->isEnabled());
    f->Menu_Com->hide();
}

TEST_F(FormMainTest, SettingsWrittenAtClose)
{
    FormMain* f = Open(QString(), "[Position]\r\nRight=secret\r\n[Import]\r\nLog_C=あ\r\n");
    f->move(Px(600), Py(450));
    f->resize(f->width() + 30, f->height() + 45);
    f->Link.PortNumber = 4;
    f->Link.PortSpeed = "2400";
    f->Link.PortHandshaking = 3;
    EXPECT_TRUE(f->close());
    const std::string ini = Ini();
    // The raw bytes are compared, since reading a value through the profile functions would not
    // show exactly how it was written.
    const std::string bytes = ReadBytes(ini);
    // Numbers are written by NumText, which puts a space before a positive number: port 4 becomes
    // "Port= 4". The speed is text and has no space, so it is checked separately below.
    auto written = [&](const char* key, long value) {
        EXPECT_NE(bytes.find(std::string(key) + "=" + Sjis::NumText(value) + "\r\n"), std::string::npos)
            << key << " in " << bytes;
    };
    // The window's real pixel position is converted back, not the 450 twips passed to move(),
    // because rounding to whole pixels may have changed it.
    written("Top", std::lround(Platform::PixelsToTwipsY(f->y())));
    written("Left", std::lround(Platform::PixelsToTwipsX(f->x())));
    written("Height", std::lround(Platform::PixelsToTwipsY(f->height())));
    written("Width", std::lround(Platform::PixelsToTwipsX(f->width())));
    written("Port", 4);
    written("Handshaking", 3);
    EXPECT_NE(bytes.find("Speed=2400\r\n"), std::string::npos);
    // The plain password of an earlier version is stored hashed now, and still matches.
    const std::string stored = IniValue(ini, "Position", "Right");
    EXPECT_TRUE(IsPasswordHash(stored));
    std::string entered = "secret";
    // The hash has to accept the same password the user had before, or the upgrade would lock the
    // user out.
    EXPECT_EQ(CheckPassword(entered, stored), PasswordCheck::Right);
    EXPECT_EQ(IniValue(ini, "Import", "Log_C"), S("あ"));

    // The next start gets the same size and place: nothing creeps.
    const QRect before = f->geometry();
    // The first window is destroyed before the second one opens, and f is invalid from here on;
    // that is why its geometry was copied. The store outlives the window and is reset separately.
    w.reset();
    ResetStore();
    FormMain* g = Open();
    // Pixels to twips and back must give the same pixels. A loss of one pixel per start would make
    // the window shrink or wander over time.
    EXPECT_EQ(g->size(), before.size());
    EXPECT_EQ(g->pos(), QPoint(Px(600), Py(450)));
}

TEST_F(FormMainTest, FreshSettingsFileGetsTheKeysInOrder)
{
    FormMain* f = Open();
    std::string plain = "pw";
    // A password is set so that the key Right is written too and its place can be checked.
    f->Password = MakePasswordHash(plain);
    EXPECT_TRUE(f->close());
    const std::string bytes = ReadBytes(Ini());
    // The position, the link settings, then the password into the position section; no import keys.
    size_t at = 0;
    // Each search starts where the last key was found, so a key that is present but too early
    // counts as not found. Right has to come after Width and before the option section.
    for (const char* key : {"[Position]\r\n", "Top= ", "Left= ", "Height= ", "Width= ", "Right=", "[Option]\r\n",
                            "Port= 2\r\n", "Speed=9600\r\n", "Handshaking= 2\r\n"}) {
        const size_t next = bytes.find(key, at);
        EXPECT_NE(next, std::string::npos) << key << " in order in " << bytes;
        // When a key is not found, the search goes on from the last good place, so one failure
        // does not hide the result for the keys after it.
        at = next == std::string::npos ? at : next;
    }
    EXPECT_EQ(bytes.find("[Import]"), std::string::npos);
}

TEST_F(FormMainTest, LowWindowKeepsTheSavedPosition)
{
    FormMain* f = Open(QString(), "[Position]\r\nTop=300\r\nLeft=450\r\nHeight=6000\r\nWidth=9000\r\n");
    // Both limits have to go, Qt's minimum and the design minimum that the resize code enforces,
    // or the window could not become this low.
    f->setMinimumSize(0, 0);
    f->Design.MinHeight = 1; // let the window be 1000 twips or lower
    f->resize(f->width(), Py(900));
    f->close();
    // The window was 900 twips high at closing. The saved height and top have to stay as they
    // were, so the next start does not open a window reduced to almost nothing.
    EXPECT_EQ(IniValue(Ini(), "Position", "Height"), "6000");
    EXPECT_EQ(IniValue(Ini(), "Position", "Top"), "300");
    EXPECT_NE(ReadBytes(Ini()).find("Port= 2"), std::string::npos); // the rest is still written
}

TEST_F(FormMainTest, IndividualListAlwaysShowsAWholeCategory)
{
    PutStandardMemos();
    FormMain* f = Open();
    // Shown from code (as the receive and the dialogs do): the start is remembered.
    f->Lists.ShowCategoryMemos(3, 1);
    EXPECT_EQ(f->Lists.CategoryStart, 3);
    f->AllListBotn_Click();
    // The handlers are called directly because KobetuBotn is disabled in the all list, and click()
    // does nothing on a disabled button.
    f->KobetuBotn_Click();
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("牛乳"), U8("卵")}));
    EXPECT_EQ(f->List1->currentRow(), 0);
    // A start inside a category shows it from its first memo, the same memo selected.
    f->Lists.ShowCategoryMemos(4, 0);
    // Position 4 is the second memo of か. The start moves back to 3, and the selection moves from
    // row 0 to row 1 so that it stays on 卵.
    EXPECT_EQ(f->Lists.CategoryStart, 3);
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("牛乳"), U8("卵")}));
    EXPECT_EQ(f->List1->currentRow(), 1);
    EXPECT_EQ(f->Text1->toPlainText(), U8("卵"));
    // A start past the end (after deletions) falls back to the first category.
    f->Lists.ShowCategoryMemos(40, 0);
    EXPECT_EQ(f->Label2->text(), U8("１"));
}

TEST_F(FormMainTest, EnterInTheListIsTheDefaultButton)
{
    PutStandardMemos();
    FormMain* f = Open();
    f->Bunrui_Botn->click();
    ClickRow(f->List1, 2);
    // The list does not use Enter itself; the key runs the default button, which in the category
    // list opens the selected category.
    Key(f->List1, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(f->Lists.ListMode, ModeIndividualList);
    EXPECT_EQ(f->Label2->text(), U8("か"));

    // In the read-only pane too; a focused button takes Enter for itself.
    f->Bunrui_Botn->click();
    Key(f->Text1, Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier);
    EXPECT_EQ(f->Lists.ListMode, ModeIndividualList);
    // With a focused button Enter runs that button, not the default one: the result is the all
    // list.
    Key(f->AllListBotn, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(f->Lists.ListMode, ModeAllList);
    Key(f->KobetuBotn, Qt::Key_Return, QStringLiteral("\r")); // disabled in the all list
    EXPECT_EQ(f->Lists.ListMode, ModeAllList);
}

TEST_F(FormMainTest, EnableMainWindowLocksInput)
{
    FormMain* f = Open();
    f->EnableMainWindow(false);
    EXPECT_FALSE(f->isEnabled());
    EXPECT_FALSE(f->List1->isEnabled());
    f->EnableMainWindow(true);
    EXPECT_TRUE(f->List1->isEnabled());
}

TEST_F(FormMainTest, AltAccessKeysRunTheButtonsAndOpenTheMenus)
{
    PutStandardMemos();
    FormMain* f = Open();
    // The order matters: KobetuBotn is disabled in the all list the window starts in, so its key
    // works only after B has opened the category list.
    const std::vector<std::pair<int, int>> buttons
        = {{Qt::Key_B, ModeCategoryList}, {Qt::Key_K, ModeIndividualList}, {Qt::Key_I, ModeAllList}};
    for (const auto& [key, mode] : buttons) {
        WindowKey(f, key, Qt::AltModifier);
        Pump(250); // a button's access key clicks it the way a short press does
        EXPECT_EQ(f->Lists.ListMode, mode) << key;
    }
    for (QMenu* menu : {f->Menu_File, f->Menu_Edit, f->Menu_Com, f->Menu_Help}) {
        const QString title = menu->title();
        // The access key is read from the title, the letter after the ampersand: F in the File
        // menu's title. The ASSERT makes sure that there is one before the next character is read.
        const int amp = title.indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << title.toStdString();
        WindowKey(f, title.at(amp + 1).toUpper().unicode(), Qt::AltModifier);
        Pump(20);
        EXPECT_TRUE(menu->isVisible()) << title.toStdString();
        // An open menu takes the keyboard, so it has to be closed before the next access key is
        // sent to the window.
        menu->close();
        Pump(20);
    }
}

TEST_F(FormMainTest, LongLinesAreCutNotElidedAndThePaneSelectsByKeyboard)
{
    PutMemo({"あ", "仕事", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"});
    Store.RebuildIndex();
    FormMain* f = Open();
    ASSERT_EQ(f->List1->count(), 1);
    EXPECT_EQ(f->List1->item(0)->text(), QStringLiteral("0123456789ABCDEFGHIJKLMNOPQR"));
    EXPECT_EQ(f->List1->textElideMode(), Qt::ElideNone); // no "…" in place of the last columns
    EXPECT_EQ(f->List1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    f->Text1->setFocus();
    f->Text1->moveCursor(QTextCursor::Start);
    // Qt's read-only mode alone allows selecting with the mouse but not with the keyboard, so the
    // window has to permit this in addition.
    Key(f->Text1, Qt::Key_End, QString(), Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(f->Text1->textCursor().selectedText(), QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_TRUE(f->Text1->isReadOnly());
    // The whole text is selected at this point, so a pane that accepted input would replace all of
    // it with the x.
    Key(f->Text1, Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(f->Text1->toPlainText(), QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

// A list with more lines than it shows takes the room of its scroll bar beside
// itself, so a list line keeps all 28 columns; a list that fits is as designed.
TEST_F(FormMainTest, ListLinesKeepTheirColumnsBesideTheScrollBar)
{
    // Fifteen full-width characters take 30 columns, two more than a line has, so the text fills
    // the line to its last column.
    const MemoSpec longest {"　", "未分類", "分類コードを決めずに書いたメモ"};
    PutMemo(longest);
    FormMain* f = Open();
    Pump();
    QListWidget* list = f->List1;
    ASSERT_EQ(list->verticalScrollBar()->maximum(), 0);
    const QRect plain = list->geometry();
    const QRect text = f->Text1->geometry();
    // The distance from the list to the right line of its frame. It has to stay the same when the
    // list becomes wider.
    const int frameGap = Px(f->Line21->X1) - plain.right();
    const int viewport = list->viewport()->width();
    EXPECT_GE(viewport, std::ceil(28 * ColumnWidth(list->font())));
    // A picture of the first line without a scroll bar, compared later pixel by pixel; a column
    // lost at the right edge would show up.
    const QImage line = list->viewport()->grab(list->visualItemRect(list->item(0))).toImage();

    for (int i = 0; i < 20; ++i) {
        PutMemo(longest);
    }
    // The index has to be rebuilt before the list is filled from it, or the new memos would not
    // appear.
    Store.RebuildIndex();
    f->AllListBotn_Click();
    Pump();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    // The room for the text is unchanged, so the list itself has grown by what the scroll bar
    // takes.
    EXPECT_EQ(list->viewport()->width(), viewport);
    EXPECT_TRUE(list->viewport()->grab(list->visualItemRect(list->item(0))).toImage() == line)
        << "the line is drawn as in a list without a scroll bar";
    // The frame goes round the wider list and stays clear of the text pane's.
    const QRect wide = list->geometry();
    EXPECT_EQ(wide.topLeft(), plain.topLeft());
    EXPECT_EQ(Px(f->Line21->X1) - wide.right(), frameGap);
    EXPECT_EQ(Px(f->Line22->X2), Px(f->Line21->X1));
    EXPECT_EQ(Px(f->Line23->X2), Px(f->Line21->X1));
    // From left to right the order is the list's frame, the pane's frame, then the pane, without
    // touching or crossing.
    EXPECT_LT(Px(f->Line21->X1), Px(f->Line30->X1));
    EXPECT_LT(Px(f->Line30->X1), f->Text1->x());
    EXPECT_EQ(f->Text1->geometry().right(), text.right());

    // A window tall enough for every line puts the list back as designed.
    const QSize small = f->size();
    // The store now holds 21 memos, so adding the height of 21 lines makes them fit whatever the
    // list showed before.
    f->resize(small.width(), small.height() + 21 * list->sizeHintForRow(0));
    Pump();
    ASSERT_FALSE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(list->width(), plain.width());
    EXPECT_EQ(Px(f->Line21->X1) - list->geometry().right(), frameGap);
    EXPECT_EQ(f->Text1->x(), text.x());
}

// A scroll bar wider than the gap beside the list (another style): the text
// pane gives up the rest of the room on its left and keeps its right edge.
TEST_F(FormMainTest, AWideScrollBarPushesTheTextPaneAside)
{
    FormMain* f = Open();
    Pump();
    QListWidget* list = f->List1;
    const int viewport = list->viewport()->width();
    const QRect text = f->Text1->geometry();
    const int textFrame = Px(f->Line30->X1);
    // The free room between the two frames. A scroll bar wider than this cannot be taken up by the
    // gap alone.
    const int gap = textFrame - Px(f->Line21->X1);
    // Ten pixels more than the gap, whatever the platform's style uses, so that the pane is forced
    // to move.
    list->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: %1px; }").arg(gap + 10));
    for (int i = 0; i < 30; ++i) {
        PutMemo({"　", "未分類", "分類コードを決めずに書いたメモ"});
    }
    Store.RebuildIndex();
    f->AllListBotn_Click();
    Pump();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    ASSERT_GT(list->verticalScrollBar()->width(), gap);
    // The columns of the list come first: they keep their full width and the pane pays for the
    // extra room.
    EXPECT_EQ(list->viewport()->width(), viewport);
    EXPECT_LT(Px(f->Line21->X1), Px(f->Line30->X1));
    EXPECT_LT(Px(f->Line30->X1), f->Text1->x());
    // The pane's other frame lines start where its left line is, so they have to move with it.
    EXPECT_EQ(Px(f->Line32->X1), Px(f->Line30->X1));
    EXPECT_EQ(Px(f->Line33->X1), Px(f->Line30->X1));
    EXPECT_GT(f->Text1->x(), text.x());
    EXPECT_EQ(f->Text1->geometry().right(), text.right());

    // A wider window moves the text pane's right edge only.
    const int shifted = f->Text1->x();
    f->resize(f->width() + 100, f->height());
    Pump();
    // The shift depends on the scroll bar and not on the window's width, so the left edge stays
    // and the pane takes all the added width at its right.
    EXPECT_EQ(f->Text1->x(), shifted);
    EXPECT_NEAR(f->Text1->geometry().right(), text.right() + 100, 1);

    // Without a scroll bar the text pane is back where it was designed.
    f->resize(f->width(), f->height() + 31 * list->sizeHintForRow(0));
    Pump();
    ASSERT_FALSE(list->verticalScrollBar()->isVisible());
    // The pane's place is worked out from the design again and not from the shifted position, so
    // nothing remains of the shift.
    EXPECT_EQ(f->Text1->x(), text.x());
    EXPECT_EQ(Px(f->Line30->X1), textFrame);
}
