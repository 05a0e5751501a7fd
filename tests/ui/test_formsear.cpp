// The search: its stops, the pane selection, the restart rule, the end message.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QWindow>

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "ui/formmain.h"
#include "ui/formsear.h"
#include "ui/lineshape.h"
#include "ui/twips.h"

using TestSupport::MainWindow;
using TestSupport::S;
using TestSupport::WhenModal;

namespace {

// Where one press of the search button left the main window. Tests gather these inside the
// dialog's callback and compare them once the dialog is gone.
struct Stop
{
    // The current row of List1, counted from 0; Qt gives -1 when no row is current.
    int Row;
    // A text cursor position in Text1, counted from 0, where a line break takes one place.
    int Start;
    std::string Selected; // UTF-8
};

// Reads the live widgets, so it has to be called after a press and before the next one, which
// moves both row and selection. With nothing selected, Start is the cursor's own position and
// Selected is empty.
Stop StopOf(FormMain* w)
{
    const QTextCursor c = w->Text1->textCursor();
    return {w->List1->currentRow(), c.selectionStart(), c.selectedText().toStdString()};
}

// Returns the rows in ascending order. In Qt the current row and the selected rows are separate
// states, so checking currentRow alone would not notice an earlier stop that is still selected.
std::vector<int> SelectedRows(FormMain* w)
{
    std::vector<int> rows;
    for (int i = 0; i < w->List1->count(); ++i) {
        if (w->List1->item(i)->isSelected()) {
            rows.push_back(i);
        }
    }
    return rows;
}

// Opens the search through the button and presses "次検索" for each step;
// after each press records the stop (or -1 rows when the message came).
void RunSearch(MainWindow& w, const std::function<void(FormSearch*)>& steps)
{
    // Set inside the callback and checked at the end. Many expectations are made only within
    // steps, so without it a dialog that never opened would let them go by unnoticed.
    bool ran = false;
    WhenModal<FormSearch>([&](FormSearch* d) {
        ran = true;
        steps(d);
        // Ends the dialog, so that the click that opened it can return. In the test that presses
        // 終了 during the scan, the dialog is already hidden when this comes.
        d->CmdCancel->click();
    });
    // The callback has to be armed before this call, because steps run while it is still in
    // progress.
    w->SeachBotn_Click();
    EXPECT_TRUE(ran);
}

class SearchTest : public ::testing::Test
{
protected:
    // Starting the recording also empties the list of recorded messages, so the counts in each
    // test begin at zero.
    void SetUp() override { Platform::StartRecording(); }
};

} // namespace

// Pos is one-based and counts CR and LF separately, while Start is zero-based and counts the pair
// once. For "日本\r\n語ab" the a is character 6; taking off one for the base and one for the break
// gives Start 4.
TEST(PaneSelectionFor, CountsCrLfAsOneBreakAndDoubleByteAsOne)
{
    struct Case
    {
        const char* Display; // UTF-8, CR LF written out
        std::size_t Pos;
        std::size_t Len;
        int Start;
        int Length;
    } cases[] = {
        {"xABxab", 2, 2, 1, 2},       {"xABxab", 5, 2, 4, 2},       {"ab\r\nab", 5, 2, 3, 2},
        {"a\r\nb\r\ncd", 8, 1, 5, 1}, {"日本\r\n語ab", 6, 2, 4, 2}, {"ＡＢ\r\nあい", 5, 2, 3, 2},
    };
    for (const Case& c : cases) {
        const PaneSelection sel = PaneSelectionFor(S(c.Display), c.Pos, c.Len);
        EXPECT_EQ(sel.Start, c.Start) << c.Display << " @" << c.Pos;
        EXPECT_EQ(sel.Length, c.Length) << c.Display << " @" << c.Pos;
    }
}

// Searching for "ab" has three stops: row 0 at 1 and at 4, then row 2 at 0. Row 1 holds no match
// and is passed over. The fourth press brings the message and the fifth starts over.
TEST_F(SearchTest, StopsAtEveryOccurrenceThenSaysNotFound)
{
    MainWindow w;
    w.AddMemo("あ", "A", "xABxab");
    w.AddMemo("あ", "A", "zzz");
    w.AddMemo("か", "K", "AB");
    w.Refresh();

    std::vector<Stop> stops;
    std::vector<Platform::ShownMessage> afterEnd;
    // Starts as true so that the final check for false can pass only if the flag was really read
    // after the message.
    bool busyAtEnd = true;
    RunSearch(w, [&](FormSearch* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "検索");
        const QRect screen = Platform::ScreenTwips();
        const TwipRect me = TwipsOf(d);
        // Positions are whole pixels and the halves are rounded, so a difference of up to 30 twips
        // is let through.
        EXPECT_NEAR(me.Left, screen.width() / 2.0 - me.Width / 2, 30); // centred
        EXPECT_NEAR(me.Top, screen.height() / 2.0 - me.Height / 2, 30);
        EXPECT_FALSE(d->CmdOk->isEnabled()); // empty string: nothing to search
        // Ready for typing, once the activation (which a busy machine delays) has given the focus.
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->focusWidget() == d->Text1; }, 2000));
        d->Text1->setText(U8("ab"));
        EXPECT_TRUE(d->CmdOk->isEnabled());
        for (int k = 0; k < 3; ++k) {
            d->CmdOk->click();
            stops.push_back(StopOf(w.get()));
        }
        // Reaching the last occurrence is not yet the end: the message comes only when a further
        // press finds nothing more.
        EXPECT_TRUE(Platform::RecordedMessages().empty());
        d->CmdOk->click();
        // Copied before the next press, so that the count belongs to the first pass through the
        // memos alone.
        afterEnd = Platform::RecordedMessages();
        busyAtEnd = d->SearchBusy;
        // Pressed again after the message: a new search from the first row.
        d->CmdOk->click();
        stops.push_back(StopOf(w.get()));
    });

    // Asserted, not just expected, since the lines below index the vector.
    ASSERT_EQ(stops.size(), 4u);
    EXPECT_EQ(stops[0].Row, 0);
    EXPECT_EQ(stops[0].Start, 1);
    EXPECT_EQ(stops[0].Selected, "AB");
    EXPECT_EQ(stops[1].Row, 0);
    EXPECT_EQ(stops[1].Start, 4);
    EXPECT_EQ(stops[1].Selected, "ab");
    EXPECT_EQ(stops[2].Row, 2);
    EXPECT_EQ(stops[2].Start, 0);
    EXPECT_EQ(stops[2].Selected, "AB");
    EXPECT_EQ(stops[3].Row, 0);
    EXPECT_EQ(stops[3].Start, 1);
    ASSERT_EQ(afterEnd.size(), 1u);
    EXPECT_EQ(afterEnd[0].Text, "「ab」は見つかりません");
    EXPECT_EQ(afterEnd[0].Flags, Platform::vbInformation);
    EXPECT_EQ(afterEnd[0].Title, "PALNOTE");
    EXPECT_TRUE(afterEnd[0].Beeped);
    EXPECT_FALSE(busyAtEnd);
    // Only the memo of the last stop is selected; the mode stays the search result.
    EXPECT_EQ(SelectedRows(w.get()), std::vector<int> {0});
    EXPECT_EQ(w->Lists.ListMode, ModeSearchResult);
}

// In "aaa" the string "aa" occurs at 0 and at 1. The search has to go on one character after the
// last start; going on after the end of the match would miss the second stop.
TEST_F(SearchTest, OverlappingOccurrencesAreStopsToo)
{
    MainWindow w;
    w.AddMemo("あ", "A", "aaa");
    w.Refresh();
    std::vector<int> starts;
    std::size_t messages = 0;
    RunSearch(w, [&](FormSearch* d) {
        d->Text1->setText(U8("aa"));
        d->CmdOk->click();
        starts.push_back(w->Text1->textCursor().selectionStart());
        d->CmdOk->click();
        starts.push_back(w->Text1->textCursor().selectionStart());
        // Nothing starts after 1 that is long enough, so the third press gives the message.
        d->CmdOk->click();
        messages = Platform::RecordedMessages().size();
    });
    EXPECT_EQ(starts, (std::vector<int> {0, 1}));
    EXPECT_EQ(messages, 1u);
}

TEST_F(SearchTest, HighlightStaysOnTheOccurrenceInMultiLineMemos)
{
    MainWindow w;
    // Line breaks before the hit, double-byte characters and folding of A-Z only.
    w.AddMemo("あ", "A", "一行目\n二行目 Abc\n三行目 ABC ＡＢＣ abc");
    w.Refresh();
    std::vector<Stop> stops;
    RunSearch(w, [&](FormSearch* d) {
        d->Text1->setText(U8("aBc"));
        for (int k = 0; k < 3; ++k) {
            d->CmdOk->click();
            stops.push_back(StopOf(w.get()));
        }
    });
    ASSERT_EQ(stops.size(), 3u);
    const QString pane = w->Text1->toPlainText();
    EXPECT_EQ(stops[0].Selected, "Abc");
    // The expected place is looked up in the pane's own text, case-sensitively, so it tells the
    // three spellings apart. With one place for each line break, Abc is at 8, ABC at 16 and the
    // final abc at 24.
    EXPECT_EQ(stops[0].Start, pane.indexOf(U8("Abc")));
    EXPECT_EQ(stops[1].Selected, "ABC");
    EXPECT_EQ(stops[1].Start, pane.indexOf(U8("ABC")));
    // The full-width ＡＢＣ is no match; the last stop is the final abc.
    EXPECT_EQ(stops[2].Selected, "abc");
    EXPECT_EQ(stops[2].Start, pane.lastIndexOf(U8("abc")));
}

TEST_F(SearchTest, EditingTheStringWhileWaitingRestartsFromTheFirstRow)
{
    MainWindow w;
    w.AddMemo("あ", "A", "ab zz");
    w.AddMemo("あ", "A", "ab");
    w.AddMemo("か", "K", "zz");
    w.Refresh();
    std::vector<Stop> stops;
    RunSearch(w, [&](FormSearch* d) {
        d->Text1->setText(U8("ab"));
        // Stops at row 0; the press after it goes on to row 1.
        d->CmdOk->click();
        d->CmdOk->click(); // row 1
        stops.push_back(StopOf(w.get()));
        // The new string differs from the one being searched for, so the next press must not go on
        // from row 1. If it did, the first stop would be row 2 and the "zz" at position 3 of row 0
        // would be missed.
        d->Text1->setText(U8("ZZ"));
        d->CmdOk->click(); // starts again at row 0
        stops.push_back(StopOf(w.get()));
        d->CmdOk->click();
        stops.push_back(StopOf(w.get()));
    });
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0].Row, 1);
    EXPECT_EQ(stops[1].Row, 0);
    EXPECT_EQ(stops[1].Start, 3);
    EXPECT_EQ(stops[1].Selected, "zz");
    EXPECT_EQ(stops[2].Row, 2);
    // Each stop has to drop the selection of the one before, or rows 0 and 1 would show up here as
    // well.
    EXPECT_EQ(SelectedRows(w.get()), std::vector<int> {2});
}

TEST_F(SearchTest, NotFoundAtOnceSelectsNothingAndHiddenSecretMemosAreNotSearched)
{
    MainWindow w;
    w.AddMemo("あ", "A", "first");
    w.AddMemo("あ", "A", "secret needle", true);
    w.AddMemo("か", "K", "last");
    w.Refresh();
    std::vector<Platform::ShownMessage> shown;
    // A value that currentRow cannot return, so a callback that never ran is not mistaken for "no
    // current row".
    int row = -2;
    RunSearch(w, [&](FormSearch* d) {
        d->Text1->setText(U8("needle"));
        d->CmdOk->click();
        shown = Platform::RecordedMessages();
        row = w->List1->currentRow();
    });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "「needle」は見つかりません");
    EXPECT_EQ(row, 0); // still the line the search list started with
    // The secret memo is left out of the list, so its "needle" can be neither a stop nor a row.
    EXPECT_EQ(w->List1->count(), 2);
    EXPECT_EQ(w->Text1->toPlainText().toStdString(), "first");
}

TEST_F(SearchTest, SearchModeMarkersAndTheCloseBoxEndTheSearch)
{
    MainWindow w;
    w.AddMemo("あ", "A", "one ab");
    w.AddMemo("か", "K", "two ab");
    w.Refresh();
    w->Bunrui_Botn_Click();
    bool modeSeen = false;
    bool closeFlag = false;
    // RunSearch is not used here, because it ends the dialog with CmdCancel and this test has to
    // end it through close().
    WhenModal<FormSearch>([&](FormSearch* d) {
        // Looked at before the first press: opening the dialog alone must already have switched
        // the list, the markers and the buttons.
        modeSeen = w->Lists.ListMode == ModeSearchResult && !w->KobetuBotn->isEnabled()
            && w->LineS[2]->Color() == QColor(255, 0, 0) && w->LineS[0]->Color() == QColor(128, 128, 128)
            && w->List1->count() == 2 && w->List1->currentRow() == 0 && w->Text1->isVisibleTo(w.get());
        d->Text1->setText(U8("ab"));
        d->CmdOk->click();
        d->close(); // the close box: as "終了"
        // Read inside the callback, so that nothing depends on the dialog after the click has
        // returned.
        closeFlag = d->CloseRequested;
    });
    w->SeachBotn_Click();
    EXPECT_TRUE(modeSeen);
    EXPECT_TRUE(closeFlag);
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    // Closing the dialog does not bring back the earlier list; the search result and its row stay.
    EXPECT_EQ(w->Lists.ListMode, ModeSearchResult);
    EXPECT_EQ(w->List1->currentRow(), 0);
}

TEST_F(SearchTest, NothingHappensWithoutVisibleMemos)
{
    MainWindow w;
    // The only memo is secret and not shown, so the store is not empty but the visible list is.
    w.AddMemo("あ", "A", "hidden", true);
    w.Refresh();
    // Armed before the click, because a modal dialog would hold the click until something closed
    // it.
    TestSupport::FailOnModal(300);
    w->SeachBotn_Click();
    TestSupport::Pump(300);
    // The mode is unchanged, so the check for visible memos has to come before the switch to the
    // search list.
    EXPECT_EQ(w->Lists.ListMode, ModeAllList);
}

TEST_F(SearchTest, ButtonsPressedWhileScanningEndOrJoinTheRunningSearch)
{
    // The same setup runs twice, once with 終了 and once with 次検索 pressed during the scan.
    for (bool close : {true, false}) {
        SCOPED_TRACE(close ? "終了" : "次検索");
        MainWindow w;
        w.AddMemo("あ", "A", "x");
        w.AddMemo("あ", "A", "y");
        // Two matches in a row, so that a press wrongly taken as a further step would be seen as a
        // stop at row 3 instead of row 2.
        w.AddMemo("か", "K", "ab");
        w.AddMemo("か", "K", "ab");
        w.Refresh();
        Stop stop;
        bool closed = false;
        RunSearch(w, [&](FormSearch* d) {
            d->Text1->setText(U8("ab"));
            // Runs at the scan's first yield, before any occurrence is reached.
            QMetaObject::invokeMethod(close ? d->CmdCancel : d->CmdOk, "click", Qt::QueuedConnection);
            // The press queued above is delivered from inside this call, when the scan lets events
            // run. Queuing it after this line would be too late, as the scan is over when the call
            // returns.
            d->CmdOk->click();
            stop = StopOf(w.get());
            closed = !d->isVisible();
        });
        // A search that is broken off must not claim that the string was not found.
        EXPECT_TRUE(Platform::RecordedMessages().empty());
        EXPECT_EQ(closed, close);
        if (close) {
            // Stopped at once: nothing shown beyond the first line of the list.
            EXPECT_EQ(stop.Row, 0);
            EXPECT_EQ(w->Text1->toPlainText().toStdString(), "x");
        } else {
            // No second search: one stop, at the first occurrence, waiting there.
            EXPECT_EQ(stop.Row, 2);
            EXPECT_EQ(stop.Selected, "ab");
        }
    }
}

TEST_F(SearchTest, TheScanLetsEventsRunAboutOnceAFrameNotAfterEveryMemo)
{
    MainWindow w;
    // Fills the store to its limit with texts that lack "needle", so the scan has to read the
    // longest list there can be.
    for (int i = 0; i < MaxMemos; ++i) {
        w.AddMemo("あ", "A", ("memo " + std::to_string(i)).c_str());
    }
    w.Refresh();
    int passes = 0;
    RunSearch(w, [&](FormSearch* d) {
        d->Text1->setText(U8("needle"));
        // The dispatcher emits awake as it processes events, so each emission stands for a pass.
        // Connected just before the press and cut right after, it leaves out the passes of opening
        // the dialog.
        const QMetaObject::Connection counting = QObject::connect(QAbstractEventDispatcher::instance(),
                                                                  &QAbstractEventDispatcher::awake, [&] { ++passes; });
        d->CmdOk->click();
        QObject::disconnect(counting);
    });
    EXPECT_EQ(Platform::RecordedMessages().size(), 1u); // read to the end: not found
    // One pass right after the first memo, then one per 16 ms of scanning: the
    // whole list would have to take seconds to need one per memo.
    EXPECT_GE(passes, 1);
    EXPECT_LT(passes, MaxMemos);
}

TEST_F(SearchTest, LettersInsideDoubleByteCharactersAreNoMatch)
{
    // ア and イ end in the bytes of A and C: neither folding nor matching may see them.
    MainWindow w;
    w.AddMemo("あ", "A", "アイ");
    w.AddMemo("あ", "A", "xアc");
    w.Refresh();
    std::vector<Stop> stops;
    std::size_t messages = 0;
    RunSearch(w, [&](FormSearch* d) {
        d->Text1->setText(U8("C"));
        d->CmdOk->click();
        // Row 0 ends in イ, so a comparison by bytes would stop there. The real match is the c in
        // "xアc", at 2 because ア counts as one character.
        stops.push_back(StopOf(w.get()));
        d->CmdOk->click();
        messages = Platform::RecordedMessages().size();
    });
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].Row, 1);
    EXPECT_EQ(stops[0].Start, 2);
    EXPECT_EQ(stops[0].Selected, "c");
    EXPECT_EQ(messages, 1u);
}

TEST_F(SearchTest, AltWithALetterThatIsNoAccessKeyTypesNothingInTheSearchBox)
{
    MainWindow w;
    w.AddMemo("あ", "仕事", "abc");
    w.Refresh();
    std::string typed;
    bool searched = false;
    RunSearch(w, [&](FormSearch* d) {
        d->activateWindow();
        // Waits up to 200 times 10 ms for the dialog to become active, and goes on at once when it
        // does.
        for (int k = 0; k < 200 && QApplication::activeWindow() != d; ++k) {
            TestSupport::Pump(10);
        }
        d->Text1->setFocus();
        TestSupport::Type(d->Text1, QStringLiteral("abc"));
        for (char letter : {'d', 'm', 'x'}) {
            // Qt's letter keys have consecutive codes, so 'd' gives Key_A + 3, which is Key_D.
            const int key = Qt::Key_A + (letter - 'a');
            TestSupport::WindowKey(d, key, Qt::AltModifier);
            TestSupport::Pump(0);
        }
        typed = d->Text1->text().toStdString();
        // "次検索(F)" still answers to its access key, given the same way.
        TestSupport::WindowKey(d, Qt::Key_F, Qt::AltModifier);
        TestSupport::Pump(250);
        // Row 0 is current from the moment the search list opens, so it is the selected text that
        // shows a search took place.
        searched = w->List1->currentRow() == 0 && w->Text1->textCursor().selectedText() == QStringLiteral("abc");
    });
    EXPECT_EQ(typed, "abc");
    EXPECT_TRUE(searched);
}
