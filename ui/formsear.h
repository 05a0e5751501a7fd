#pragma once
// The search dialog: walks the main list from the top and stops at every
// occurrence of the search string (A-Z folded), selecting the memo's row and
// highlighting the occurrence in the main text pane. "次検索" goes on to the
// next occurrence, "終了" (or the close box) ends the search.
//
// The search keeps its place between button presses instead of waiting in a
// nested loop: each "次検索" scans on to the next stop and returns.

#include <QDialog>
#include <QElapsedTimer>
#include <cstddef>
#include <string>

#include "text/sjistext.h"

class QLabel;
class QLineEdit;
class QPushButton;
class SearchOwner;
struct LayoutScale;
class LineShape;

// Where an occurrence lies in a text pane showing displayText (CR LF shown as
// one line break): charPos is the 1-based character position in displayText,
// charLen its length in characters. Start and Length count the pane's characters.
struct PaneSelection
{
    int Start = 0;
    int Length = 0;
};
PaneSelection PaneSelectionFor(const std::string& displayText, std::size_t charPos, std::size_t charLen);

class FormSearch : public QDialog
{
    Q_OBJECT

public:
    explicit FormSearch(SearchOwner* owner);

    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* CmdOk = nullptr;
    QPushButton* CmdCancel = nullptr;
    LineShape* LineW[4] = {};

    bool NextRequested = false;
    bool SearchBusy = false;
    bool CloseRequested = false;

public slots:
    void Form_Load();
    void Text1_Change();
    void CmdOk_Click();
    void CmdCancel_Click();

protected:
    void reject() override; // Esc and the close box end the search as "終了"

private:
    // Scans from the current place to the next stop or the end of the list.
    void Scan();
    // The next occurrence in the current memo at or after start_; false when none.
    bool StopInMemo();
    void NotFound();
    // Lets events run when the last yield is about a frame ago (or there was none yet).
    void YieldIfDue();
    // Folded Shift-JIS of the search box; false when it holds a character no memo can hold.
    bool FoldedSearchText(std::string& out) const;

    SearchOwner* owner_;
    const LayoutScale& scale_;
    int i_ = 0;
    int previousRow_ = 0;
    std::string pattern_;
    bool patternValid_ = false;
    Sjis::FoldedSearch finder_; // pattern_ as it is looked for
    std::string display_; // display text of the memo at row i_, as typed
    QElapsedTimer sinceYield_;
    std::size_t start_ = 1; // character position for the next look in the memo
    bool inMemo_ = false; // waiting at an occurrence of row i_
    bool scanning_ = false;
};
