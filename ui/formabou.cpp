/*
 * Builds the about dialog from child widgets and answers clicks on its button and picture. The
 * constructor creates the widgets first and then calls Form_Load, which places them by twip
 * coordinates under the caller's scale. The scale is held by reference, so it must outlive the
 * dialog. Presses on the picture come in through eventFilter, because a QLabel has no clicked
 * signal.
 */
#include "ui/formabou.h"

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "ui/lineshape.h"
#include "ui/twips.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace {

// Twips, like the rectangles in Form_Load. The frame lines there run from 120 to 4440, which
// leaves a margin of 120 on both sides of the 4560.
const TwipRect DesignForm {0, 0, 4560, 1860};

} // namespace

FormAbout::FormAbout(QWidget* parent, const LayoutScale& scale)
    : QDialog(parent)
    , scale_(scale)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(U8("PALNOTEについて"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    UseGreyDialogPalette(this);

    InitPalnoteResources();
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(PalnotePicture());
    Image1->setFixedSize(32, 32);
    Image1->installEventFilter(this);

    Label1 = new QLabel(QStringLiteral("PALNOTE for Windows v1.01"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignCenter);
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label1->setPalette(blue);

    Label3 = new QLabel(U8("SHARPのDBｰZとリンクできます"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setTextFormat(Qt::PlainText);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setFont(MemoFont());
    QPalette green = Label3->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    Label3->setPalette(green);

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &FormAbout::Command1_Click);

    // Raised frame: top and left white, bottom and right grey.
    for (int i = 0; i < 4; ++i) {
        LineW[i] = new LineShape(this, QStringLiteral("LineW_%1").arg(i),
                                 i < 2 ? QColor(255, 255, 255) : QColor(128, 128, 128));
    }
    Form_Load();
}

void FormAbout::Form_Load()
{
    ScaleForm(scale_, this, DesignForm);
    setFixedSize(size());
    // A twip is 1/1440 inch, so at 96 dpi 480 twips make 32 pixels, the fixed size the constructor
    // gave the picture.
    ScaleWidgetKeepSize(scale_, Image1, {240, 300, 480, 480});
    ScaleWidget(scale_, Label1, {840, 240, 3480, 330});
    ScaleWidget(scale_, Label3, {840, 660, 3480, 330});
    ScaleWidget(scale_, Command1, {1740, 1320, 1095, 375});
    ScaleLineShape(scale_, LineW[0], {120, 120, 4440, 120});
    ScaleLineShape(scale_, LineW[1], {120, 120, 120, 1140});
    ScaleLineShape(scale_, LineW[2], {120, 1140, 4440, 1140});
    ScaleLineShape(scale_, LineW[3], {4440, 120, 4440, 1140});
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        // Adding g.x() and g.y() keeps this right when the primary screen does not start at 0,0. A
        // dialog 304 pixels wide on a 1920 pixel screen at x 0 lands at 960 - 152 = 808.
        move(g.x() + g.width() / 2 - width() / 2, g.y() + g.height() / 2 - height() / 2);
    }
}

void FormAbout::Command1_Click()
{
    accept();
}

void FormAbout::Image1_Click()
{
    Platform::Beep();
    Platform::MsgBox("94/12/1作成  あぁー　眠い(-_-;)", Platform::vbExclamation);
}

bool FormAbout::eventFilter(QObject* watched, QEvent* event)
{
    // A single press counts, and so does each press of a double-click.
    if (watched == Image1
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        Image1_Click();
        // True ends the event here, so the label never handles the press itself. The mouse button
        // is not checked, so the right one counts too.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
