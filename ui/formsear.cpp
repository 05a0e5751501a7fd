/*
 * Searches the visible memos row by row and stops at one occurrence per press, keeping its place
 * in members instead of in a blocked call. CmdOk_Click prepares the pattern and calls Scan, which
 * tests the stored text of row i_; on a hit it loads that memo into the owner's pane, and
 * StopInMemo steps through the occurrences there. i_, start_ and inMemo_ carry the place to the
 * next press, and SearchBusy tells a search under way from a finished one. Since Scan lets events
 * run, the button handlers can be entered in the middle of it and reach it through flags.
 */
#include "ui/formsear.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/listlines.h"
#include "store/memostore.h"
#include "text/sjistext.h"
#include "ui/dialogowner.h"
#include "ui/lineshape.h"
#include "ui/listpresenter.h"
#include "ui/twips.h"

namespace {

// Pane characters of a piece of display text: CR LF is one line break there.
int PaneLength(const std::string& displayPart)
{
    // QString counts UTF-16 units, and so do QTextCursor positions, so the length can go straight
    // into setPosition.
    QString q = ToQ(displayPart);
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return static_cast<int>(q.size());
}

// Every pending event runs, clicks included: "終了" and "次検索" reach the scan
// through their flags (the shared yield holds user input back).
void LetEventsRun()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

// Measures the text before the occurrence and the occurrence itself in pane characters. For
// "ab\r\ncd" with charPos 5 and charLen 2, the part before is "ab\r\n", which the pane counts as
// 3, so Start is 3 and Length 2.
PaneSelection PaneSelectionFor(const std::string& displayText, std::size_t charPos, std::size_t charLen)
{
    PaneSelection sel;
    // Position 0 is the "not found" of the search; it gives an empty selection at the start of the
    // pane.
    if (charPos < 1) {
        return sel;
    }
    const std::size_t from = Sjis::ByteOffset(displayText, charPos);
    const std::size_t to = Sjis::ByteOffset(displayText, charPos + charLen);
    sel.Start = PaneLength(displayText.substr(0, from));
    sel.Length = PaneLength(displayText.substr(from, to - from));
    return sel;
}

FormSearch::FormSearch(SearchOwner* owner)
    : QDialog(owner->OwnerWindow())
    , owner_(owner)
    , scale_(owner->OwnerScale())
{
    setObjectName(QStringLiteral("FormSearch"));
    setWindowTitle(U8("検索"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    UseGreyDialogPalette(this);

    Label1 = new QLabel(U8("検索文字列"), this);
    Text1 = new QLineEdit(this);
    Label1->setBuddy(Text1);
    CmdOk = new QPushButton(U8("次検索(&F)"), this);
    CmdOk->setDefault(true);
    CmdCancel = new QPushButton(U8("終了"), this);
    const QColor light(255, 255, 255);
    const QColor dark(128, 128, 128);
    for (int k = 0; k < 4; ++k) {
        LineW[k] = new LineShape(this, QStringLiteral("LineW%1").arg(k), k < 2 ? light : dark);
    }
    setTabOrder(Text1, CmdOk);
    setTabOrder(CmdOk, CmdCancel);

    connect(Text1, &QLineEdit::textChanged, this, &FormSearch::Text1_Change);
    connect(CmdOk, &QPushButton::clicked, this, &FormSearch::CmdOk_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &FormSearch::CmdCancel_Click);

    // Must stay last: it scales the widgets made above, and Text1_Change inside it switches CmdOk.
    Form_Load();
}

void FormSearch::Form_Load()
{
    ScaleForm(scale_, this, {0, 0, 4860, 1140});
    ScaleWidget(scale_, Label1, {240, 180, 1500, 255});
    ScaleWidget(scale_, Text1, {240, 480, 2835, 360});
    ScaleWidget(scale_, CmdOk, {3300, 150, 1395, 375});
    ScaleWidget(scale_, CmdCancel, {3300, 615, 1395, 375});
    // A raised frame around the label and the search box.
    ScaleLineShape(scale_, LineW[0], {90, 75, 3180, 75});
    ScaleLineShape(scale_, LineW[1], {90, 75, 90, 1005});
    ScaleLineShape(scale_, LineW[2], {90, 1005, 3180, 1005});
    ScaleLineShape(scale_, LineW[3], {3180, 75, 3180, 1005});
    setFixedSize(size());

    const QRect screen = Platform::ScreenTwips();
    const TwipRect me = TwipsOf(this);
    // Centres the window: on a screen 19200 twips wide, a 4860 wide window gets its left edge at
    // 9600 - 2430 = 7170.
    PlaceTwips(this, {screen.width() / 2.0 - me.Width / 2, screen.height() / 2.0 - me.Height / 2, me.Width, me.Height});

    Text1->clear();
    // Clearing a box that is already empty emits no textChanged, so the button state is set by
    // hand.
    Text1_Change();
    NextRequested = false;
    SearchBusy = false;
    CloseRequested = false;
}

void FormSearch::Text1_Change()
{
    CmdOk->setEnabled(!Text1->text().isEmpty());
}

// An empty box also gives false, with out empty. CmdOk_Click compares both the text and the
// result, so unconvertible text that happens to equal the former pattern still counts as an edit.
bool FormSearch::FoldedSearchText(std::string& out) const
{
    std::string sjis;
    if (!FromQ(Text1->text(), sjis)) {
        out = Text1->text().toStdString(); // kept only to notice a later edit
        return false;
    }
    out = Sjis::LCaseAscii(sjis);
    return !out.empty();
}

void FormSearch::CmdOk_Click()
{
    NextRequested = true;
    if (scanning_) {
        return; // the running scan goes on by itself
    }
    if (!SearchBusy) {
        i_ = 0;
        previousRow_ = 0;
        SearchBusy = true;
        inMemo_ = false;
        patternValid_ = FoldedSearchText(pattern_);
        finder_ = Sjis::FoldedSearch(pattern_);
        Scan();
        return;
    }
    // Waiting at an occurrence: an edited string starts over from the first row.
    std::string now;
    const bool valid = FoldedSearchText(now);
    if (now != pattern_ || valid != patternValid_) {
        pattern_ = now;
        patternValid_ = valid;
        finder_ = Sjis::FoldedSearch(pattern_);
        // With inMemo_ still set, Scan would look for the new string in the old memo from start_
        // and then go on at the row after i_.
        inMemo_ = false;
        i_ = 0;
        LetEventsRun();
    }
    Scan();
}

void FormSearch::CmdCancel_Click()
{
    CloseRequested = true;
    // Named with its class because reject() is overridden to call this method; a plain call would
    // recurse without end.
    QDialog::reject();
}

void FormSearch::reject()
{
    CmdCancel_Click();
}

void FormSearch::YieldIfDue()
{
    // About once a frame: often enough for clicks and repaints, rare enough
    // that the scan itself is most of the work.
    constexpr qint64 FrameMs = 16;
    if (!sinceYield_.isValid() || sinceYield_.elapsed() >= FrameMs) {
        LetEventsRun();
        sinceYield_.start();
    }
}

// Each turn either looks for the next occurrence in the loaded memo or tests the stored text of
// row i_. A hit in the stored text does not return at once: the next turn enters StopInMemo with
// start_ 1, and if the display text holds no occurrence the scan moves on to the next row.
void FormSearch::Scan()
{
    scanning_ = true;
    // The first memo is followed by a yield, so that a click already queued counts at once.
    sinceYield_.invalidate();
    for (;;) {
        // Tested at the top because both paths with a yield come back here, so a close during the
        // yield ends the scan before the list or the pane is touched again.
        if (CloseRequested) {
            scanning_ = false;
            return;
        }
        if (inMemo_) {
            if (StopInMemo()) {
                scanning_ = false;
                NextRequested = false;
                return;
            }
            inMemo_ = false;
            ++i_;
            YieldIfDue();
            continue;
        }
        ListPresenter& lists = owner_->MemoList();
        QListWidget* list = lists.List();
        // Both bounds are read anew on each turn, since events run by a yield may have changed the
        // store or the list.
        if (i_ >= Store.VisibleCount || i_ >= list->count()) {
            break;
        }
        // i_ serves as list row and as position in VisibleIndex alike, which holds for a list with
        // one line per visible memo in index order, as ShowAllList builds it.
        const int slot = Store.VisibleIndex[i_];
        if (patternValid_ && finder_.In(1, Store.Record[slot].Text) > 0) {
            if (QListWidgetItem* prev = list->item(previousRow_)) {
                prev->setSelected(false);
            }
            previousRow_ = i_;
            lists.SelectListLine(i_);
            list->scrollToItem(list->item(i_));
            // Kept for later presses: occurrence positions are counted in this text and then
            // converted for the pane, so both must come from the same memo.
            display_ = DisplayText(Store.GetMemoText(slot));
            owner_->MemoPane()->setPlainText(PaneText(Store.GetMemoText(slot)));
            start_ = 1;
            inMemo_ = true;
            continue;
        }
        ++i_;
        YieldIfDue();
    }
    scanning_ = false;
    NotFound();
    // With SearchBusy down, the next press begins at the first row again, even with an unchanged
    // string.
    SearchBusy = false;
    NextRequested = false;
}

bool FormSearch::StopInMemo()
{
    const std::size_t p = finder_.In(start_, display_);
    if (p == 0) {
        return false;
    }
    const PaneSelection sel = PaneSelectionFor(display_, p, Sjis::CharCount(pattern_));
    QPlainTextEdit* pane = owner_->MemoPane();
    QTextCursor cursor(pane->document());
    // The first call moves anchor and position together, the second leaves the anchor behind;
    // swapped, nothing would be selected as meant.
    cursor.setPosition(sel.Start);
    cursor.setPosition(sel.Start + sel.Length, QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);
    pane->ensureCursorVisible();
    // Searching "aa" in "aaa" stops at 1 and, from start_ 2, at 2; from 3 there is none and the
    // scan leaves the memo.
    start_ = p + 1; // overlapping occurrences are stops too
    return true;
}

// Reached whenever a scan runs past the last row, so also after the last of several occurrences,
// not just when there was none.
void FormSearch::NotFound()
{
    Platform::Beep();
    const QString text = U8("「") + Text1->text() + U8("」は見つかりません");
    Platform::MsgBox(text.toStdString(), Platform::vbInformation);
}
