/*
 * Refiles memos under a new category code and name, either a whole run of one category or the
 * lines selected in the owner's list. Form_Load notes the current position and the code found
 * there and fills the combo boxes from it. Command1_Click checks both texts before it touches the
 * store, changes the records, brings the index up to date and then tells the owner.
 */
#include "ui/formbunr.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/memos.h"
#include "store/memostore.h"
#include "text/sjistext.h"
#include "ui/categoryboxes.h"
#include "ui/dialogowner.h"
#include "ui/lineshape.h"
#include "ui/listpresenter.h"
#include "ui/twips.h"

namespace {

// The parent owns the panel. It has no border of its own, since the Line1 and Line2 shapes draw
// the edges.
QFrame* MakePanel(QWidget* parent, const char* name)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

} // namespace

// The owner is used at once to find the parent window and must not be null. The owner and its
// scale are kept without being copied, so both must outlive the dialog.
FormBunrui::FormBunrui(MemoListOwner* owner, bool forCategory)
    : QDialog(owner->OwnerWindow())
    , owner_(owner)
    , scale_(owner->OwnerScale())
    , forCategory_(forCategory)
{
    setObjectName(QStringLiteral("FormBunrui"));
    setWindowTitle(U8("分類変更"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    UseGreyDialogPalette(this);

    Picture1 = MakePanel(this, "Picture1");
    Picture2 = MakePanel(this, "Picture2");
    Label2 = new QLabel(U8("分類コード"), Picture1);
    Label3 = new QLabel(U8("分類名"), Picture2);
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo2 = new QComboBox(this);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Command1 = new QPushButton(U8("OK(&O)"), this);
    Command2 = new QPushButton(U8("Cancel(&C)"), this);
    // Enter in a combo box must not press a button behind the user's back.
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);
    const QColor dark(128, 128, 128);
    const QColor light(255, 255, 255);
    Line9 = new LineShape(this, QStringLiteral("Line9"), light);
    for (int k = 0; k < 4; ++k) {
        // Elements 0 and 1 become the top and left edges in Form_Load, 2 and 3 the bottom and
        // right ones; dark before light makes the box look sunken.
        Line1[k] = new LineShape(this, QStringLiteral("Line1_%1").arg(k), k < 2 ? dark : light);
        Line2[k] = new LineShape(this, QStringLiteral("Line2_%1").arg(k), k < 2 ? dark : light);
    }
    setTabOrder(Combo1, Combo2);
    setTabOrder(Combo2, Command1);
    setTabOrder(Command1, Command2);

    Boxes = new CategoryBoxes(Combo1, Combo2, &Store, this);
    connect(Command1, &QPushButton::clicked, this, &FormBunrui::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FormBunrui::Command2_Click);

    // Comes last because it places the widgets and uses Boxes, which must exist by then.
    Form_Load();
}

void FormBunrui::Form_Load()
{
    ScaleForm(scale_, this, {0, 0, 4230, 1560});
    ScaleWidget(scale_, Picture1, {60, 90, 1215, 330});
    ScaleWidget(scale_, Label2, {0, 30, 1215, 270});
    ScaleWidget(scale_, Picture2, {1380, 90, 2775, 330});
    ScaleWidget(scale_, Label3, {0, 30, 2775, 270});
    ScaleWidgetKeepHeight(scale_, Combo1, {60, 480, 1215, 0});
    ScaleWidgetKeepHeight(scale_, Combo2, {1380, 480, 2775, 0});
    ScaleWidget(scale_, Command1, {1260, 1020, 1395, 420});
    ScaleWidget(scale_, Command2, {2760, 1020, 1395, 420});
    ScaleLineShape(scale_, Line9, {0, 15, 4230, 15});
    // Sunken boxes around the two panels.
    ScaleLineShape(scale_, Line1[0], {45, 75, 1290, 75});
    ScaleLineShape(scale_, Line1[1], {45, 75, 45, 435});
    ScaleLineShape(scale_, Line1[2], {45, 435, 1290, 435});
    ScaleLineShape(scale_, Line1[3], {1290, 75, 1290, 435});
    ScaleLineShape(scale_, Line2[0], {1365, 75, 4170, 75});
    ScaleLineShape(scale_, Line2[1], {1365, 75, 1365, 435});
    ScaleLineShape(scale_, Line2[2], {1365, 435, 4170, 435});
    ScaleLineShape(scale_, Line2[3], {4170, 75, 4170, 435});
    setFixedSize(size());

    Store.BuildCategoryTable();
    Boxes->Clear();

    const QRect screen = Platform::ScreenTwips();
    const TwipRect me = TwipsOf(this);
    // Sits right of and below the centre by 900 and 500 twips. On a screen 28800 twips wide the
    // left edge is 14400 - 2115 + 900 = 13185.
    PlaceTwips(
        this,
        {screen.width() / 2.0 - me.Width / 2 + 900, screen.height() / 2.0 - me.Height / 2 + 500, me.Width, me.Height});

    s_ = owner_->MemoList().CurrentPosition;
    c0_.clear();
    // With no valid position, as in an empty list, c0_ stays empty and the boxes are filled from
    // an empty code.
    if (s_ >= 0 && s_ < Store.VisibleCount) {
        c0_ = Store.Record[Store.VisibleIndex[s_]].CategoryCode;
    }
    Boxes->Fill(c0_);
}

void FormBunrui::Command1_Click()
{
    std::string code;
    std::string name;
    QString bad;
    // The name is not read when the code already failed, so bad then tells of the code alone. The
    // dialog stays open and no record has changed.
    if (!Boxes->Code(code, &bad) || !Boxes->Name(name, &bad)) {
        Platform::Beep();
        Platform::MsgBox((U8("次の文字は分類に使えないため変更できません：\n") + bad).toStdString(),
                         Platform::vbExclamation);
        return;
    }
    code = Memos::FilingCode(code);
    if (forCategory_) {
        if (s_ >= 0 && s_ < Store.VisibleCount) {
            // Relies on equal keys standing next to each other. With keys 01, 02, 02, 03 and s_ at
            // 1, positions 1 and 2 change and the loop stops at 3. Each key is compared before it
            // is overwritten, so the new code does not end the run early.
            for (int p = s_; p < Store.VisibleCount && Store.SortKey[p] == c0_; ++p) {
                MemoRecord& r = Store.Record[Store.VisibleIndex[p]];
                r.CategoryCode = code;
                r.CategoryName = name;
                Store.SortKey[p] = code;
            }
            Store.SortIndex();
        }
    } else {
        for (const int p : SelectedPositions(owner_->MemoList().List())) {
            if (p < 0 || p >= Store.VisibleCount) {
                continue;
            }
            MemoRecord& r = Store.Record[Store.VisibleIndex[p]];
            r.CategoryCode = code;
            r.CategoryName = name;
        }
        // Only after the loop: the selected positions refer to the present order, and a rebuild
        // halfway could make the remaining ones point at other memos.
        Store.RebuildIndex();
    }
    owner_->MemosChanged();
    accept();
}

void FormBunrui::Command2_Click()
{
    cancelled_ = true;
    // The qualified call matters: a plain reject() would reach the override below, which calls
    // this method again without end.
    QDialog::reject();
}

// Qt sends Esc and the close box through this virtual method, so they set cancelled_ just as the
// button does.
void FormBunrui::reject()
{
    Command2_Click();
}
