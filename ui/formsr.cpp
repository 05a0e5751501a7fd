/*
 * Shows one transfer and steers it through the fields of the link session. Form_Load locks the
 * main window, hooks up the progress callback and chooses texts by LinkState; for a send, the
 * start button then runs Commands::FinishSend, while a receive hides that button. Cancel button,
 * close box and Esc all meet in CancelBotn_Click, which sets CancelFlag and puts LinkState to
 * idle. Form_Unload takes back the lock and the callback. Events run inside several of these
 * steps, so unloaded_, link() or a QPointer to the window is tested after them.
 */
#include "ui/formsr.h"

#include "commands/link.h"
#include "formats/linkstream.h"
#include "platform/linkport.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "text/sjistext.h"
#include "ui/boxlabel.h"
#include "ui/lineshape.h"
#include "ui/twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>

namespace {

const TwipRect DesignForm {0, 0, 5430, 2235};
const char* const OrganizerSend = "機能→ｵﾌﾟｼｮﾝ→ｵﾌﾟｼｮﾝﾎﾟｰﾄ15での通信→送信";
const char* const OrganizerReceive = "機能→ｵﾌﾟｼｮﾝ→ｵﾌﾟｼｮﾝﾎﾟｰﾄ15での通信→受信";

// A QPointer, so it turns null by itself when the window is destroyed without passing through
// Form_Unload.
QPointer<FormSR> current;

QString TotalCaption(long n)
{
    return QStringLiteral("/") + QString::fromStdString(Sjis::NumText(n)) + U8("件");
}

} // namespace

FormSR::FormSR(QWidget* owner, const LayoutScale& scale, LinkSession& link)
    : QDialog(nullptr)
    , owner_(owner)
    , scale_(scale)
    , link_(&link)
{
    setObjectName(QStringLiteral("FormSR"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    UseGreyDialogPalette(this);

    Frame1 = new QGroupBox(U8("電子手帳操作"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label1 = new QLabel(U8("メモを選択"), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setPalette(blue);
    Label1->setTextFormat(Qt::PlainText);
    Label2 = new QLabel(Frame1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setPalette(blue);
    Label2->setTextFormat(Qt::PlainText);

    LabelSRCount = new BoxLabel(QStringLiteral("0"), this);
    LabelSRCount->setObjectName(QStringLiteral("LabelSRCount"));
    LabelSRCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelSRCount->setAutoFillBackground(true);
    QPalette white = LabelSRCount->palette();
    white.setColor(QPalette::Window, QColor(255, 255, 255));
    LabelSRCount->setPalette(white);
    LabelK = new QLabel(U8("件"), this);
    LabelK->setObjectName(QStringLiteral("LabelK"));
    LabelK->setTextFormat(Qt::PlainText);
    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));

    StartSendBotn = new QPushButton(U8("送信開始"), this);
    StartSendBotn->setObjectName(QStringLiteral("StartSendBotn"));
    StartSendBotn->setDefault(true);
    CancelBotn = new QPushButton(U8("中止"), this);
    CancelBotn->setObjectName(QStringLiteral("CancelBotn"));
    setTabOrder(StartSendBotn, CancelBotn);
    connect(StartSendBotn, &QPushButton::clicked, this, &FormSR::StartSendBotn_Click);
    connect(CancelBotn, &QPushButton::clicked, this, &FormSR::CancelBotn_Click);
    // The captions carry no mnemonic, so the keys are bound here. click() does nothing on a
    // disabled button, which keeps Alt+S quiet during a send, but a hidden button still answers
    // it; StartSendBotn_Click therefore checks the mode itself.
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_S), this), &QShortcut::activated, StartSendBotn,
            &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_C), this), &QShortcut::activated, CancelBotn,
            &QPushButton::click);

    for (int i = 0; i < 4; ++i) {
        LineW[i] = new LineShape(this, QStringLiteral("LineW_%1").arg(i),
                                 i < 2 ? QColor(255, 255, 255) : QColor(128, 128, 128));
    }
}

FormSR::~FormSR()
{
    // After Form_Unload all of this has been done already, and a second round could cancel a later
    // transfer or unlock the main window under it.
    if (!unloaded_) {
        // Destroyed without closing (program end): end the transfer so no wait goes on,
        // and give the main window back.
        unloaded_ = true;
        if (LinkSession* l = link()) {
            if (l->LinkState != LinkIdle) {
                l->CancelFlag = 1;
                l->LinkState = LinkIdle;
            }
            l->Progress = nullptr;
        }
        if (owner_) {
            owner_->setEnabled(true);
        }
    }
}

FormSR* FormSR::Current()
{
    return current.data();
}

LinkSession* FormSR::link() const
{
    // link_ is a plain pointer and cannot tell when its session is gone. The session lives as long
    // as the owner, and the QPointer owner_ turns null with it, so that one test covers both.
    return owner_ ? link_ : nullptr;
}

void FormSR::placeNearMainWindow()
{
    if (!owner_) {
        return;
    }
    const QRect m = owner_->frameGeometry();
    // The offset is in twips: at 15 twips a pixel, 1500 are 100 pixels to the right of the main
    // window's frame.
    move(m.x() + Platform::TwipsToPixelsX(1500), m.y() + Platform::TwipsToPixelsY(2500));
}

bool FormSR::Form_Load()
{
    ScaleForm(scale_, this, DesignForm);
    setFixedSize(size());
    ScaleWidget(scale_, Frame1, {120, 60, 5190, 1035});
    ScaleWidget(scale_, Label1, {240, 300, 4815, 270});
    ScaleWidget(scale_, Label2, {240, 630, 4815, 270});
    ScaleWidget(scale_, LabelSRCount, {1200, 1260, 1095, 315});
    ScaleWidget(scale_, LabelK, {2400, 1290, 1455, 270});
    ScaleWidget(scale_, Label5, {3960, 1290, 240, 270});
    ScaleWidget(scale_, StartSendBotn, {1320, 1740, 1335, 375});
    ScaleWidget(scale_, CancelBotn, {2775, 1740, 1335, 375});
    ScaleLineShape(scale_, LineW[0], {120, 1170, 5310, 1170});
    ScaleLineShape(scale_, LineW[1], {120, 1170, 120, 1650});
    ScaleLineShape(scale_, LineW[2], {120, 1650, 5310, 1650});
    ScaleLineShape(scale_, LineW[3], {5310, 1170, 5310, 1650});

    // From here on a failing step does not stop the others.
    current = this;
    if (LinkSession* l = link()) {
        // The callback holds a QPointer rather than this, so a count that arrives after the window
        // is gone is dropped.
        l->Progress = [self = QPointer<FormSR>(this)](const std::string& count) {
            if (self) {
                self->LabelSRCount->setText(QString::fromStdString(count));
            }
        };
    }
    if (owner_) {
        owner_->setEnabled(false);
        // Kept above the main window by the window manager, without a widget parent
        // whose disabling would lock this window too.
        create();
        // windowHandle() is null until the native window exists, hence create() before this test;
        // the owner may have none yet either.
        if (windowHandle() && owner_->windowHandle()) {
            windowHandle()->setTransientParent(owner_->windowHandle());
        }
    }
    placeNearMainWindow();
    Label2->clear();
    QCoreApplication::processEvents();
    // The events just run may have closed the window. Going on to show() would bring it back after
    // the main window was already unlocked.
    if (unloaded_) {
        return false;
    }

    // Read after the events above, which may have ended the transfer. Without a session it counts
    // as idle, and the window shows itself with no mode texts.
    const int16_t state = link() ? link()->LinkState : static_cast<int16_t>(LinkIdle);
    switch (state) {
    case LinkReceiving: {
        StartSendBotn->hide();
        setWindowTitle(U8("電子手帳からの受信"));
        Label2->setText(U8(OrganizerSend));
        show();
        QCoreApplication::processEvents();
        // A cancel while receiving sets LinkState to idle but leaves the window open, so unloaded_
        // alone would miss it. False tells the caller that the receive is already over.
        if (unloaded_ || !link() || link()->LinkState != LinkReceiving) {
            return false;
        }
        break;
    }
    case LinkSendingAll: {
        setWindowTitle(U8("電子手帳への送信"));
        Label2->setText(U8(OrganizerReceive));
        LabelK->setText(TotalCaption(Store.LiveCount()));
        show();
        break;
    }
    case LinkSendingSelected:
        setWindowTitle(U8("電子手帳への送信（選択アイテム）"));
        Label2->setText(U8(OrganizerReceive));
        // Element 0 of the selection is taken as the number of memos to send.
        LabelK->setText(TotalCaption(link()->SendSelection[0]));
        show();
        break;
    default:
        show();
        break;
    }
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
    return true;
}

void FormSR::Form_Unload()
{
    if (unloaded_) {
        return;
    }
    // Set before anything else, so that a close event or a second call arising from the steps
    // below finds the work taken.
    unloaded_ = true;
    if (LinkSession* l = link()) {
        l->Progress = nullptr;
    }
    // Cleared only if it still points here; a newer window may have put itself in its place.
    if (current == this) {
        current = nullptr;
    }
    hide();
    if (owner_) {
        owner_->setEnabled(true);
    }
    deleteLater();
}

void FormSR::StartSendBotn_Click()
{
    LinkSession* l = link();
    if (!l || l->SendInProgress == 1 || unloaded_) {
        return; // a second press while sending
    }
    // Alt+S can get here in a receive, where the button is merely hidden.
    if (l->LinkState != LinkSendingAll && l->LinkState != LinkSendingSelected) {
        return;
    }
    // Raised before the send because CancelBotn_Click reads it: while it is 1, a cancel leaves the
    // closing of the window to the end of this method.
    l->SendInProgress = 1;
    StartSendBotn->setEnabled(false);
    // The send lets events run: nothing of this window is touched after it unless it still exists.
    QPointer<FormSR> self(this);
    Commands::FinishSend(*l, Store);
    l->SendInProgress = 0;
    if (self) {
        // Runs after a finished and a cancelled send alike; if the window was unloaded meanwhile,
        // the call returns at once.
        self->Form_Unload();
    }
}

// Before a send has started no transfer code is running that could react to the flag, so this
// method closes window and port itself. During a send or a receive it just sets CancelFlag and the
// idle state, and the window stays until the running transfer has returned.
void FormSR::CancelBotn_Click()
{
    LinkSession* l = link();
    if (!l) {
        return;
    }
    l->CancelFlag = 1;
    if (l->SendInProgress == 0 && (l->LinkState == LinkSendingAll || l->LinkState == LinkSendingSelected)) {
        Form_Unload();
        if (l->Port) {
            l->Port->Close();
        }
    }
    // Set last, since the test above still needs the mode that is being cancelled.
    l->LinkState = LinkIdle;
}

void FormSR::closeEvent(QCloseEvent* event)
{
    if (unloaded_) {
        event->accept();
        return;
    }
    // The close box is "中止": the transfer ends, and whoever owns the window closes it.
    event->ignore();
    CancelBotn_Click();
}

// Esc arrives here. The base method is not called, because it would hide the dialog while the
// transfer is still running and the main window still locked.
void FormSR::reject()
{
    if (!unloaded_) {
        CancelBotn_Click();
    }
}
