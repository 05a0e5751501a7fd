// The transfer window on its own: modes, captions, counters, placement, the
// close box and the lifetime of the window.
#include "ui/formsr.h"

#include "commands/link.h"
#include "formats/linkstream.h"
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/serial/mscomm.h"
#include "store/memostore.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/organizer_sim.h"
#include "tests/support/qt_grab.h"
#include "tests/support/qt_modal.h"
#include "ui/formmain.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using TestSupport::PutMemo;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Tests FormSR without the menu commands that normally open it: each test sets the link state by
// hand and presses the window's own buttons.
class FormSRTest : public TestSupport::MainWindowTest
{
protected:
    // The order matters: first unload a transfer window that a test left open, then carry out its
    // deferred deletion, which would otherwise wait for an event loop. The link goes back to idle
    // before the base class tears down its part.
    void TearDown() override
    {
        if (FormSR* sr = FormSR::Current()) {
            sr->Form_Unload();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w->Link.LinkState = LinkIdle;
        MainWindowTest::TearDown();
    }

    // Opens the window in a mode, over the main window's (closed) port.
    QPointer<FormSR> OpenSR(int16_t mode)
    {
        // The mode has to be set before Form_Load, since captions and buttons follow from it. A
        // cancel left over from an earlier window is cleared too.
        w->Link.LinkState = mode;
        w->Link.CancelFlag = 0;
        // The window deletes itself, so the caller must not delete it. The QPointer turns null
        // when that happens, which the tests use to see it.
        QPointer<FormSR> sr = new FormSR(w.get(), w->Scale, w->Link);
        sr->Form_Load();
        return sr;
    }
};

TEST_F(FormSRTest, SendAllCountsEveryLiveMemoSecretOnesIncluded)
{
    for (int i = 0; i < 25; ++i) {
        PutMemo({"あ", "分類", "メモ", i < 3});
    }
    PutMemo({"あ", "分類", "消したメモ"});
    // An empty Tag takes the record out of the live ones, although it still occupies its place in
    // Store.
    Store.Record[Store.RecordCount - 1].Tag.clear();
    Open();
    // 26 records less the deleted one and the three secret ones leave 22. The caption below must
    // show 25 instead, since sending everything includes the secret memos.
    ASSERT_EQ(Store.VisibleCount, 22);
    QPointer<FormSR> sr = OpenSR(LinkSendingAll);
    EXPECT_EQ(sr->windowTitle(), U("電子手帳への送信"));
    EXPECT_EQ(sr->Label2->text(), U("機能→ｵﾌﾟｼｮﾝ→ｵﾌﾟｼｮﾝﾎﾟｰﾄ15での通信→受信"));
    EXPECT_EQ(sr->LabelK->text(), U("/ 25件"));
    EXPECT_EQ(sr->LabelSRCount->text(), QStringLiteral("0"));
    EXPECT_TRUE(sr->Label5->text().isEmpty());
    EXPECT_TRUE(sr->StartSendBotn->isVisible());
    EXPECT_EQ(sr->LabelSRCount->alignment() & Qt::AlignRight, Qt::AlignRight);
    TestSupport::GrabIfAsked(sr, "formsr-sendall.png");
}

TEST_F(FormSRTest, SendSelectedShowsTheSelectionCount)
{
    Open();
    // Element 0 holds the number of selected memos, and the caption takes its total from there: no
    // memo exists in this test.
    w->Link.SendSelection[0] = 7;
    QPointer<FormSR> sr = OpenSR(LinkSendingSelected);
    EXPECT_EQ(sr->windowTitle(), U("電子手帳への送信（選択アイテム）"));
    EXPECT_EQ(sr->LabelK->text(), U("/ 7件"));
    TestSupport::GrabIfAsked(sr, "formsr-selected.png");
}

TEST_F(FormSRTest, WindowOfItsOwnPlacedBelowTheMainWindow)
{
    Open();
    w->move(100, 80);
    // Lets the move take effect, so that the new window is placed from the current frame position.
    TestSupport::Pump();
    QPointer<FormSR> sr = OpenSR(LinkSendingAll);
    // Disabling a widget also disables its children in Qt. As a child of the main window, this one
    // would lose its buttons as soon as the main window is locked.
    EXPECT_EQ(sr->parentWidget(), nullptr);
    EXPECT_TRUE(sr->isWindow());
    EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(sr->isEnabled());
    EXPECT_TRUE(sr->CancelBotn->isEnabled());
    // The main window is kept from input by being disabled, not by a modal transfer window.
    EXPECT_FALSE(sr->isModal());
    const QRect m = w->frameGeometry();
    // The offset is measured from the frame, title bar included. At 15 twips to the pixel, 1500
    // twips are 100 pixels to the right.
    EXPECT_EQ(sr->pos(), QPoint(m.x() + Platform::TwipsToPixelsX(1500), m.y() + Platform::TwipsToPixelsY(2500)));
}

TEST_F(FormSRTest, WindowsInTurnDrawOnOneGreyPalette)
{
    Open();
    // The style keeps what it draws under the palette's key: a key of each window's own
    // would keep one more set of button pictures for every transfer.
    qint64 keys[2] = {};
    for (qint64& key : keys) {
        QPointer<FormSR> sr = OpenSR(LinkSendingAll);
        EXPECT_EQ(sr->palette().color(QPalette::Window), QColor(192, 192, 192));
        EXPECT_TRUE(sr->autoFillBackground());
        EXPECT_EQ(sr->CancelBotn->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(128, 128, 128));
        // Palettes that share their data have the same cache key. It is kept as a number because
        // the button is gone by the time of the comparison.
        key = sr->CancelBotn->palette().cacheKey();
        sr->CancelBotn->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The first window must be gone before the second opens, so that equal keys show the
        // palette outlives a single window.
        ASSERT_TRUE(sr.isNull());
    }
    EXPECT_EQ(keys[0], keys[1]);
}

TEST_F(FormSRTest, CancelBeforeStartClosesWindowAndPort)
{
    TestSupport::OrganizerSim sim;
    ASSERT_TRUE(sim.Ok());
    // The profile maps COM2 to the simulator's end of the line, so opening port 2 below reaches
    // the simulator.
    Open(QString(), ("[Ports]\nCOM2=" + sim.SlavePath() + "\n").c_str());
    w->Comm1->SetProfilePath(QString::fromStdString(Ini()));
    w->Comm1->SetCommPort(2);
    ASSERT_TRUE(w->Comm1->Open()) << w->Comm1->ErrorText();
    QPointer<FormSR> sr = OpenSR(LinkSendingSelected);
    sr->CancelBotn->click();
    EXPECT_EQ(w->Link.CancelFlag, 1);
    EXPECT_EQ(w->Link.LinkState, LinkIdle);
    EXPECT_FALSE(w->Comm1->IsOpen());
    EXPECT_EQ(FormSR::Current(), nullptr);
    // Right after the click the window may be hidden or already deleted, and both are accepted.
    // Sending the deferred deletions below settles it.
    EXPECT_FALSE(sr && sr->isVisible());
    EXPECT_TRUE(w->isEnabled());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sr.isNull());
}

TEST_F(FormSRTest, ReceiveModeLeavesClosingToTheCommand)
{
    // The path does not exist, so opening port 2 is bound to fail.
    Open(QString(), "[Ports]\nCOM2=/nonexistent/tty\n");
    w->Comm1->SetProfilePath(QString::fromStdString(Ini()));
    w->Comm1->SetCommPort(2);
    QPointer<FormSR> sr = OpenSR(LinkReceiving);
    // What the receive does once its window shows: the port, told in a box when it fails.
    Commands::TransferHooks hooks;
    hooks.Message = [](const std::string& text) { Platform::MsgBox(text, Platform::vbExclamation); };
    EXPECT_FALSE(Commands::OpenTransferPort(w->Link, std::string(), hooks));
    EXPECT_EQ(sr->windowTitle(), U("電子手帳からの受信"));
    EXPECT_FALSE(sr->StartSendBotn->isVisible());
    EXPECT_EQ(Platform::RecordedMessages().size(), 1u); // the port could not be opened
    TestSupport::GrabIfAsked(sr, "formsr-receive.png");
    sr->close(); // the close box: as "中止"
    EXPECT_EQ(w->Link.CancelFlag, 1);
    EXPECT_EQ(w->Link.LinkState, LinkIdle);
    // Unlike a send that has not started, a receive only gets the cancel flag and the idle state
    // here. The window stays, and the main window stays locked, until Form_Unload is called.
    EXPECT_TRUE(sr->isVisible());
    EXPECT_FALSE(w->isEnabled());
    sr->Form_Unload();
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(FormSR::Current(), nullptr);
}

TEST_F(FormSRTest, ClosingDuringASendWaitsForTheSendToReturn)
{
    TestSupport::OrganizerSim sim;
    ASSERT_TRUE(sim.Ok());
    // Enough memos that the send is still under way when the timer below fires.
    for (int i = 0; i < 80; ++i) {
        PutMemo({"あ", "分類", "送信中に閉じられるメモの本文"});
    }
    Open(QString(), ("[Ports]\nCOM2=" + sim.SlavePath() + "\n").c_str());
    w->Comm1->SetProfilePath(QString::fromStdString(Ini()));
    w->Comm1->SetCommPort(2);
    ASSERT_TRUE(w->Comm1->Open());
    QPointer<FormSR> sr = OpenSR(LinkSendingAll);
    bool visibleAfterClose = false;
    // Fires at the first chance for events, which comes inside the send started by the click
    // further down. With sr as context, the call is dropped if the window is gone.
    QTimer::singleShot(0, sr, [&] {
        sr->close(); // inside the send's wait
        // Forces out any deletion already requested. The window must survive it, because the send
        // that is still running was started from its button.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        visibleAfterClose = !sr.isNull() && sr->isVisible();
        EXPECT_EQ(w->Link.SendInProgress, 1);
    });
    // Returns only when the send has ended. After that the window is free to go, and the checks
    // below find it closed.
    sr->StartSendBotn->click();
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(w->Link.SendInProgress, 0);
    EXPECT_EQ(w->Link.LinkState, LinkIdle);
    EXPECT_FALSE(w->Comm1->IsOpen());
    EXPECT_EQ(FormSR::Current(), nullptr);
    EXPECT_TRUE(w->isEnabled());
    // Even a broken-off send has to get this byte to the other side, here within five seconds.
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
}

TEST_F(FormSRTest, StartOnAClosedPortEndsWithOneMessage)
{
    for (int i = 0; i < 50; ++i) {
        PutMemo({"あ", "分類", "閉じたポートへの送信"});
    }
    Open();
    QPointer<FormSR> sr = OpenSR(LinkSendingAll);
    // The port was never opened. The failure has to end the whole send, giving one message rather
    // than one for each of the 50 memos.
    sr->StartSendBotn->click();
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].Flags, Platform::vbExclamation);
    EXPECT_NE(msgs[0].Text.find("開いていない"), std::string::npos) << msgs[0].Text;
    EXPECT_EQ(w->Link.LinkState, LinkIdle);
    EXPECT_EQ(FormSR::Current(), nullptr);
    EXPECT_TRUE(w->isEnabled());
    // Sending everything takes in secret memos, but an early end must not leave them shown.
    EXPECT_FALSE(Store.SecretShown);
}

} // namespace
