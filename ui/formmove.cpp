#include "ui/formmove.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "ui/dialogowner.h"
#include "ui/lineshape.h"
#include "ui/listpresenter.h"
#include "ui/twips.h"

// The memo lands before row d, so moving down ends at d - 1 and moving up at d. For A B C D E, s =
// 1 and d = 4 give A C D B E, while s = 3 and d = 1 give A D B C E. With d = s + 1 the order stays
// the same. Indexes out of range or equal change nothing; slotNumbers may hold at most MaxMemos
// entries.
void RotateMemos(MemoStore& store, const std::vector<int>& slotNumbers, int s, int d)
{
    const int n = static_cast<int>(slotNumbers.size());
    if (s < 0 || d < 0 || s >= n || d >= n || s == d) {
        return;
    }
    MemoRecord* r[MaxMemos];
    for (int k = 0; k < n; ++k) {
        r[k] = &store.Record[slotNumbers[k]];
    }
    // Copies, because the first step of either loop overwrites r[s].
    const std::string t = r[s]->Text;
    const std::string f = r[s]->Secret;
    if (s < d) {
        for (int k = s; k <= d - 2; ++k) {
            r[k]->Text = r[k + 1]->Text;
            r[k]->Secret = r[k + 1]->Secret;
        }
        r[d - 1]->Text = t;
        r[d - 1]->Secret = f;
    } else {
        for (int k = s; k >= d + 1; --k) {
            r[k]->Text = r[k - 1]->Text;
            r[k]->Secret = r[k - 1]->Secret;
        }
        r[d]->Text = t;
        r[d]->Secret = f;
    }
}

FormMoveMsg::FormMoveMsg(MoveOwner* owner)
    : QWidget(owner->OwnerWindow())
    , owner_(owner)
    , scale_(owner->OwnerScale())
{
    setObjectName(QStringLiteral("FormMoveMsg"));
    if (Platform::CompositorPlacesWindows()) {
        // The compositor would put a window of its own anywhere and may stack the main
        // window over it: drawn inside the main window instead, over its text pane.
        setAutoFillBackground(true);
    } else {
        // Borderless and above the main window, yet the main list keeps the focus.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    setAttribute(Qt::WA_DeleteOnClose);
    UseGreyDialogPalette(this);

    Label1 = new QLabel(this);
    CmdCancel = new QPushButton(U8("中止"), this);
    CmdOk = new QPushButton(U8("この場所"), this);
    for (QPushButton* b : {CmdCancel, CmdOk}) {
        b->setFocusPolicy(Qt::NoFocus);
    }
    const QColor light(255, 255, 255);
    const QColor dark(128, 128, 128);
    for (int k = 0; k < 4; ++k) {
        // LineW: the light top and left edges, LineS: the dark bottom and right ones.
        LineW[k] = new LineShape(this, QStringLiteral("LineW%1").arg(k), light);
        LineS[k] = new LineShape(this, QStringLiteral("LineS%1").arg(k), dark);
    }
    connect(CmdOk, &QPushButton::clicked, this, &FormMoveMsg::CmdOk_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &FormMoveMsg::CmdCancel_Click);

    Form_Load();
}

void FormMoveMsg::Form_Load()
{
    ScaleForm(scale_, this, {0, 0, 3255, 1140});
    ScaleWidget(scale_, Label1, {150, 120, 2955, 285});
    ScaleWidget(scale_, CmdCancel, {150, 540, 1395, 435});
    ScaleWidget(scale_, CmdOk, {1710, 540, 1395, 435});
    ScaleLineShape(scale_, LineW[0], {15, 15, 3225, 15});
    ScaleLineShape(scale_, LineW[1], {15, 15, 15, 1110});
    ScaleLineShape(scale_, LineW[2], {60, 60, 3180, 60});
    ScaleLineShape(scale_, LineW[3], {60, 60, 60, 1065});
    ScaleLineShape(scale_, LineS[0], {15, 1110, 3225, 1110});
    ScaleLineShape(scale_, LineS[1], {3225, 15, 3225, 1110});
    ScaleLineShape(scale_, LineS[2], {60, 1065, 3180, 1065});
    ScaleLineShape(scale_, LineS[3], {3180, 60, 3180, 1065});

    move(owner_->MovePanelPlace(isWindow()));

    Label1->setText(U8("異動先を指定して下さい"));
    show();
    raise();
}

void FormMoveMsg::CmdOk_Click()
{
    ListPresenter& lists = owner_->MemoList();
    QListWidget* list = lists.List();
    const int d = list->currentRow();
    const int s = lists.MoveSource;
    if (d == s) {
        Platform::Beep();
        Platform::MsgBox("移動元と異動先が同じです", Platform::vbQuestion);
        return;
    }
    const int rows = list->count();
    if (d < 0 || s < 0 || d >= rows || s >= rows) {
        Platform::Beep(); // no destination row: the user picks one or cancels
        return;
    }
    // Row k shows visible position first + k of one category.
    const int first = list->item(0)->data(Qt::UserRole).toInt();
    std::vector<int> slotNumbers;
    for (int k = 0; k < rows && first + k < Store.VisibleCount; ++k) {
        slotNumbers.push_back(Store.VisibleIndex[first + k]);
    }
    if (d >= static_cast<int>(slotNumbers.size()) || s >= static_cast<int>(slotNumbers.size())) {
        Platform::Beep();
        return;
    }
    RotateMemos(Store, slotNumbers, s, d);
    const int moved = first + (s < d ? d - 1 : d);
    lists.CurrentPosition = static_cast<int16_t>(moved);
    lists.ShowCategoryOf(Store.VisibleIndex[moved]);
    Leave();
    owner_->MemosChanged();
}

void FormMoveMsg::CmdCancel_Click()
{
    Leave();
}

void FormMoveMsg::Leave()
{
    RestoreMain();
    close();
}

void FormMoveMsg::closeEvent(QCloseEvent* event)
{
    if (owner_->MemoList().Moving) {
        RestoreMain(); // the main window must not stay locked
    }
    QWidget::closeEvent(event);
}

void FormMoveMsg::RestoreMain()
{
    owner_->MemoList().Moving = false;
    owner_->LockForMove(false);
}
