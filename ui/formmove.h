#pragma once
// The move panel: a small borderless window kept above the main window (on
// Wayland, drawn inside it) while the user picks, in the individual list, the
// row before which the memo of row MoveSource of the owner's list shall go.
// "この場所" moves it, "中止" leaves the order; both give the main window its
// buttons, menus and labels back.

#include <QWidget>
#include <vector>

class QCloseEvent;
class QLabel;
class QPushButton;
class MoveOwner;
struct LayoutScale;
class LineShape;
class MemoStore;

// Takes text and secret flag of slotNumbers[s] out and puts them before those of
// slotNumbers[d]; the ones in between move by one. Slots, codes, names and tags stay.
void RotateMemos(MemoStore& store, const std::vector<int>& slotNumbers, int s, int d);

class FormMoveMsg : public QWidget
{
    Q_OBJECT

public:
    // Lays itself out over the main window's text pane and shows itself without
    // taking the focus; deletes itself when it closes.
    explicit FormMoveMsg(MoveOwner* owner);

    QLabel* Label1 = nullptr;
    QPushButton* CmdCancel = nullptr;
    QPushButton* CmdOk = nullptr;
    LineShape* LineW[4] = {};
    LineShape* LineS[4] = {};

public slots:
    void Form_Load();
    void CmdOk_Click();
    void CmdCancel_Click();

protected:
    // Closed by the window system rather than a button: as "中止".
    void closeEvent(QCloseEvent* event) override;

private:
    // Undoes the moving state of the main window and closes.
    void Leave();
    void RestoreMain();

    MoveOwner* owner_;
    const LayoutScale& scale_;
};
