// Receive and send through the real windows over a pty: the main window's
// commands, the transfer window and the organizer simulator (or palnote-cli
// organizer) on the other side.
#include "formats/linkstream.h"
#include "formats/memofile.h"
#include "platform/messagebox.h"
#include "platform/serial/mscomm.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/memos.h"
#include "tests/support/messagebox.h"
#include "tests/support/organizer_sim.h"
#include "tests/support/pty.h"
#include "tests/support/qt_modal.h"
#include "tests/support/state.h"
#include "text/sjistext.h"
#include "ui/formmain.h"
#include "ui/formsr.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (its header is not installed with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using TestSupport::MemoSpec;
using TestSupport::OrganizerSim;
using TestSupport::PutMemo;
using TestSupport::S;

namespace {

// Ends whatever transfer a test left running: "中止" on the transfer window,
// and every main window's link back to idle.
void EndEveryTransfer()
{
    // Current() is null when no transfer window exists, so this does nothing after a test that
    // ended well. The handler is called directly instead of clicking the button, because a click
    // on a disabled button would have no effect.
    if (FormSR* sr = FormSR::Current()) {
        sr->CancelBotn_Click();
    }
    // Searches all top-level widgets instead of taking one form, because a free function has no
    // access to the fixture's window. qobject_cast gives null for menus, boxes and other windows,
    // and those are skipped.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<FormMain*>(top)) {
            form->Link.LinkState = LinkIdle;
        }
    }
}

// Runs fn from the event loop once ready() holds (polled every 10 ms). If it
// never does within timeoutMs, a failure is recorded and any transfer ended.
void When(std::function<bool()> ready, std::function<void()> fn, int timeoutMs = 10000)
{
    // Timer and clock live on the heap because When returns long before the wait is over;
    // whichever branch ends the wait frees both. Callers set the wait up before the call that runs
    // the transfer. Their callbacks may hold references to locals of the test, so the wait has to
    // end before the test body returns.
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (ready()) {
            // The timer stops before fn runs: fn may spin an event loop of its own, for example by
            // clicking a button that runs a whole send, and a live timer would then call fn again.
            // deleteLater is needed because the running lambda, with ready and fn in it, belongs
            // to this timer's connection.
            timer->stop();
            timer->deleteLater();
            delete clock;
            fn();
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            // ADD_FAILURE does not leave the function, so the test is still inside the menu
            // handler at this point. Ending the transfer lets that handler return, and the test
            // fails instead of hanging.
            ADD_FAILURE() << "the awaited state never came";
            EndEveryTransfer();
        }
    });
    timer->start();
}

std::vector<std::string> Received3()
{
    // Three memos in two categories, with one trap each for the tests: a \x1f that must survive
    // inside the text, a category the standard memos already have, and a secret memo with double
    // quotes that are stored as single quotes. Added to the five standard memos they make 8
    // records, of which 7 are visible.
    return {OrganizerSim::DataLine(" ", "さ", "趣味", "釣り\x1f日曜"),
            OrganizerSim::DataLine(" ", "か", "買い物", "パン"),
            OrganizerSim::DataLine("*", "さ", "趣味", "内緒の \"話\"")};
}

// The simulator holds one end of a pty and the window opens the other end as COM2. The fixture
// fails a test that leaves a transfer, an open port or the receive file behind, then cleans up so
// that the next test starts idle.
class ReceiveSendTest : public TestSupport::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body but still run TearDown,
        // which therefore must cope with a watchdog that was never started.
        ASSERT_TRUE(sim.Ok());
        // However a test goes wrong, no transfer outlives this.
        watchdog.setSingleShot(true);
        // Twice the 10 s a single When waits by default, so a state that never comes is normally
        // reported by its own wait first. The timer is single-shot; a test that runs many
        // transfers has to start it again itself.
        watchdog.setInterval(20000);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "transfer still running after 20 s";
            EndEveryTransfer();
        });
        watchdog.start();
    }
    void TearDown() override
    {
        watchdog.stop();
        // The expectations come before the cleaning below. In the other order the cleaning would
        // close the window and the port and hide that the test had left them open.
        EXPECT_EQ(FormSR::Current(), nullptr);
        if (w) {
            EXPECT_EQ(w->Link.LinkState, LinkIdle);
            EXPECT_TRUE(w->isEnabled());
            EXPECT_FALSE(w->Comm1->IsOpen());
        }
        EXPECT_FALSE(TestSupport::FileExists(dir.File("ReadData.$$$")));
        // Leave nothing behind for the next test, whatever went wrong.
        if (FormSR* sr = FormSR::Current()) {
            sr->Form_Unload();
        }
        if (w) {
            w->Comm1->Close();
            CloseReceiveFile(w->Link);
            w->Link.LinkState = LinkIdle;
        }
        // No event loop runs between tests, so objects given to deleteLater, such as the timers of
        // When, would stay until a later test. A null receiver covers the objects of every class,
        // and it is done before the base class takes its own things down.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindowTest::TearDown();
    }

    FormMain* OpenLinked(const std::string& extraIni = std::string())
    {
        // extraIni is added after the [Ports] section, so it has to bring its own section header,
        // as in "[Option]\nPort=7\n". Without one its keys would land among the ports.
        const std::string ini = "[Ports]\nCOM2=" + sim.SlavePath() + "\n" + extraIni;
        return Open(QString(), ini.c_str());
    }

    static bool PortOpenAndShown(FormMain* f)
    {
        // Both conditions are needed: the window shows itself before a port that fails to open is
        // reported, so a visible window does not mean an open port. Current() is tested before it
        // is used because it is null between transfers.
        return f->Comm1->IsOpen() && FormSR::Current() && FormSR::Current()->isVisible();
    }
    // For tests where the port may never open, and for sends, where the test presses a button
    // instead of feeding the line.
    static bool Shown() { return FormSR::Current() && FormSR::Current()->isVisible(); }

    // The organizer sends the stream once the window has opened the port.
    void OrganizerSendsWhenReady(FormMain* f, const std::string& stream, std::vector<std::size_t> cut = {7, 50, 1})
    {
        // Returns at once; the bytes go out later, from inside the receive that the caller starts
        // next. Stream and cut are therefore copied into the callback, since the parameters are
        // gone by then. The cut sizes pay no heed to line ends, so the window must join lines from
        // pieces.
        When([f] { return PortOpenAndShown(f); },
             [this, stream, cut] { sim.SendChunks(OrganizerSim::Chop(stream, cut), 5); });
    }

    // What the organizer must receive for a send of the given slots.
    static std::string StreamOf(const std::vector<int>& memoSlots)
    {
        // The numbers are record slots in the expected sending order, not list positions. Lines
        // are built from the Store as it is at the time of the call, so call this while the memos
        // still sit in those slots. An empty list gives just the header and the end byte.
        std::string s = TestSupport::MemoFileHeader();
        for (int r : memoSlots) {
            s += MemoDataLine(Store, r);
        }
        return s + "\x1A";
    }

    OrganizerSim sim;
    QTimer watchdog;
};

// ---------------------------------------------------------------- receive

TEST_F(ReceiveSendTest, ReceiveAppendsAndShowsProgress)
{
    // Fills slots 0 to 4, shown in the order １ (slot 4), あ (0, 1), か (2, 3). They are put in
    // before the window opens; a test that adds a memo later has to rebuild the index itself.
    PutStandardMemos();
    FormMain* f = OpenLinked();
    const std::string stream = OrganizerSim::Stream(Received3());
    std::vector<QString> seen;
    // The wait is set up before the menu handler is called, because that handler returns only when
    // the receive is over. Whatever has to happen during the receive must come from the event
    // loop, and the checks on the result stand after the call.
    When([f] { return PortOpenAndShown(f); },
         [&, f] {
             FormSR* sr = FormSR::Current();
             EXPECT_FALSE(f->isEnabled());
             EXPECT_TRUE(sr->isEnabled()); // a window of its own, not locked with the main window
             EXPECT_EQ(sr->parentWidget(), nullptr);
             EXPECT_EQ(sr->windowTitle(), QString::fromUtf8("電子手帳からの受信"));
             EXPECT_EQ(sr->Frame1->title(), QString::fromUtf8("電子手帳操作"));
             EXPECT_EQ(sr->Label1->text(), QString::fromUtf8("メモを選択"));
             EXPECT_EQ(sr->Label2->text(), QString::fromUtf8("機能→ｵﾌﾟｼｮﾝ→ｵﾌﾟｼｮﾝﾎﾟｰﾄ15での通信→送信"));
             EXPECT_FALSE(sr->StartSendBotn->isVisible());
             EXPECT_EQ(sr->CancelBotn->text(), QString::fromUtf8("中止"));
             EXPECT_EQ(sr->LabelSRCount->text(), QStringLiteral("0"));
             EXPECT_EQ(sr->LabelK->text(), QString::fromUtf8("件"));
             // Everything but the end byte, then the end byte once all three were counted.
             sim.SendChunks(OrganizerSim::Chop(stream.substr(0, stream.size() - 1), {3, 90, 11}), 5);
             // The count has a leading space once memos arrive (" 3"), while the window starts
             // with a plain "0". Holding back the end byte until the text is seen keeps the window
             // open; sent along with the rest, it could end the receive before a poll looked at
             // the label.
             When([] { return FormSR::Current() && FormSR::Current()->LabelSRCount->text() == " 3"; },
                  [&] {
                      seen.push_back(FormSR::Current()->LabelSRCount->text());
                      sim.SendChunks({"\x1A"});
                  });
         });
    f->Menu_AddRec_Click();
    EXPECT_EQ(seen, std::vector<QString> {QStringLiteral(" 3")});
    // Five standard memos and three received. The new ones are appended in the order they came, so
    // they take slots 5, 6 and 7.
    ASSERT_EQ(Store.RecordCount, 8);
    EXPECT_EQ(Store.Record[5].Text, S("釣り\x1f日曜"));
    EXPECT_EQ(Store.Record[6].CategoryCode, S("か"));
    EXPECT_EQ(Store.Record[7].Text, S("内緒の '話'"));
    EXPECT_EQ(Store.Record[7].Secret, "*");
    EXPECT_TRUE(f->Dirty);
    EXPECT_EQ(f->Lists.ListMode, ModeAllList);
    EXPECT_EQ(f->List1->count(), 7); // the secret memo stays hidden
    EXPECT_TRUE(TestSupport::MessageTexts().empty());
}

TEST_F(ReceiveSendTest, ReplaceAsksFirstAndEmptiesTheMemory)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    f->CurrentFileName = QStringLiteral("memo.txt");
    // The answer has to be in place before the handler runs, since the question comes up inside it
    // and the test has no other chance to reply.
    Platform::SetNextAnswer(Platform::vbYes);
    OrganizerSendsWhenReady(f, OrganizerSim::Stream(Received3(), true));
    f->Menu_NewRec_Click();
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].Text, "現在のデーターは消去されます\nよろしいですね？");
    EXPECT_EQ(msgs[0].Flags, Platform::vbYesNo | Platform::vbQuestion);
    EXPECT_TRUE(msgs[0].Beeped);
    // 3 and not 8: the old memos are gone and the received ones start at slot 0. The file name
    // goes with them, so the new memos are not tied to memo.txt.
    ASSERT_EQ(Store.RecordCount, 3);
    EXPECT_EQ(Store.Record[0].Text, S("釣り\x1f日曜"));
    EXPECT_TRUE(f->CurrentFileName.isEmpty());
    EXPECT_TRUE(f->Dirty);
}

TEST_F(ReceiveSendTest, ReplaceAnsweredNoChangesNothing)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    f->CurrentFileName = QStringLiteral("memo.txt");
    const QStringList before = TestSupport::ListTexts(f->List1);
    Platform::SetNextAnswer(Platform::vbNo);
    // No sender is prepared, because "No" must return before any port is opened. If a transfer
    // started all the same, the watchdog would end it.
    f->Menu_NewRec_Click();
    EXPECT_EQ(Store.RecordCount, 5);
    EXPECT_EQ(f->CurrentFileName, QStringLiteral("memo.txt"));
    EXPECT_EQ(TestSupport::ListTexts(f->List1), before);
    EXPECT_FALSE(f->Dirty);
    EXPECT_FALSE(f->Comm1->IsOpen());
}

TEST_F(ReceiveSendTest, CancelledReceiveKeepsTheMemoryAndTheNextReceiveIsClean)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    // A partial line is on its way when the user gives up.
    const std::string partial = OrganizerSim::Stream(Received3()).substr(0, 130);
    // f is captured by reference on purpose. The inner lambdas then refer to the test's own
    // variable; with a copy they would refer to a member of this closure, which is freed together
    // with the first timer while the inner wait may still be polling.
    When([f] { return PortOpenAndShown(f); },
         [&] {
             sim.SendChunks({partial}, 5);
             When([&] { return sim.WaitSent(0) && !f->Link.LinkLine.empty(); },
                  [] { FormSR::Current()->CancelBotn->click(); });
         });
    f->Menu_AddRec_Click();
    EXPECT_EQ(f->Link.CancelFlag, 1);
    EXPECT_EQ(Store.RecordCount, 5);
    EXPECT_FALSE(f->Dirty);
    EXPECT_FALSE(TestSupport::FileExists(dir.File("ReadData.$$$")));

    // The same window receives again. Had the unfinished line of the first attempt been kept, it
    // would stand in front of the new stream's first line and spoil it.
    OrganizerSendsWhenReady(f, OrganizerSim::Stream(Received3()));
    f->Menu_AddRec_Click();
    ASSERT_EQ(Store.RecordCount, 8);
    EXPECT_EQ(f->Link.ReceivedCount, 3); // the stale partial line did not lead the item line
    EXPECT_TRUE(TestSupport::MessageTexts().empty());
}

TEST_F(ReceiveSendTest, CancelledReplaceLeavesTheMemoryEmpty)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    Platform::SetNextAnswer(Platform::vbYes);
    When([f] { return PortOpenAndShown(f); }, [] { FormSR::Current()->close(); }); // the close box is "中止"
    f->Menu_NewRec_Click();
    EXPECT_EQ(f->Link.CancelFlag, 1);
    // Answering yes empties the memory whether or not the receive is completed, so cancelling does
    // not bring the five memos back.
    EXPECT_EQ(Store.RecordCount, 0);
    EXPECT_EQ(f->List1->count(), 0);
}

TEST_F(ReceiveSendTest, ReceiveReturnsToTheCategoryShown)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    f->Bunrui_Botn_Click();
    // Lines count from 0: １, あ, か, so 2 is か. The next call opens that category's own list, which
    // is the state the receive must return to.
    f->Lists.SelectListLine(2); // か 買い物
    f->KobetuBotn_Click();
    ASSERT_EQ(f->Lists.ListMode, ModeIndividualList);
    ASSERT_EQ(f->Label2->text(), QString::fromUtf8("か"));
    OrganizerSendsWhenReady(f, OrganizerSim::Stream(Received3()));
    f->Menu_AddRec_Click();
    EXPECT_EQ(f->Lists.ListMode, ModeIndividualList);
    EXPECT_EQ(f->Label2->text(), QString::fromUtf8("か"));
    EXPECT_EQ(f->List1->count(), 3); // 牛乳, 卵 and the received パン
    // CategoryStart is a position in display order and VisibleIndex turns it into a slot. The
    // receive adds memos and so changes the index; a stale start could point into a neighbouring
    // category although the label still reads か.
    EXPECT_EQ(Store.Record[Store.VisibleIndex[f->Lists.CategoryStart]].CategoryCode, S("か"));
}

TEST_F(ReceiveSendTest, ReceiveInTheCategoryListShowsItAgain)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    f->Bunrui_Botn_Click();
    OrganizerSendsWhenReady(f, OrganizerSim::Stream(Received3()));
    f->Menu_AddRec_Click();
    EXPECT_EQ(f->Lists.ListMode, ModeCategoryList);
    // Two of the received memos are in さ, one of them secret, but a category takes one line
    // however many memos it has: 3 + 1 = 4.
    EXPECT_EQ(f->List1->count(), 4); // １, あ, か and the new さ
}

TEST_F(ReceiveSendTest, PortThatCannotBeOpenedIsReportedAndCancelEnds)
{
    PutStandardMemos();
    // The path names a file that does not exist. The ini text is a temporary that lives until the
    // end of this statement, long enough for the call to read it through c_str().
    FormMain* f = Open(QString(), ("[Ports]\nCOM2=" + dir.File("no-tty") + "\n").c_str());
    // The window shows itself first, then reports the port it could not open.
    When([] { return Shown() && !Platform::RecordedMessages().empty(); },
         [] { FormSR::Current()->CancelBotn->click(); });
    f->Menu_AddRec_Click();
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].Text.find("no-tty"), std::string::npos) << msgs[0].Text;
    EXPECT_NE(msgs[0].Text.find("COM2"), std::string::npos) << msgs[0].Text;
    EXPECT_EQ(msgs[0].Flags, Platform::vbExclamation);
    EXPECT_TRUE(msgs[0].Beeped); // a warning, so the beep comes first
    EXPECT_EQ(Platform::RecordedBeeps(), 1);
    EXPECT_EQ(Store.RecordCount, 5);
    EXPECT_FALSE(f->Dirty);
}

TEST_F(ReceiveSendTest, PortNumberOutsideTheMappingIsReported)
{
    // The ini maps COM2 alone, and 7 lies outside the COM1 to COM4 range the message names. The
    // window still comes up and stays, so the test has to cancel it.
    FormMain* f = OpenLinked("[Option]\nPort=7\n");
    ASSERT_EQ(f->Link.PortNumber, 7);
    When([] { return Shown() && !Platform::RecordedMessages().empty(); },
         [] { FormSR::Current()->CancelBotn->click(); });
    f->Menu_AddRec_Click();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_NE(Platform::RecordedMessages()[0].Text.find("COM1〜COM4"), std::string::npos);
    f->Link.PortNumber = 2;
}

TEST_F(ReceiveSendTest, OverrunIsShownAndOkLetsTheReceiveGoOn)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    const std::string stream = OrganizerSim::Stream(Received3());
    When([f] { return PortOpenAndShown(f); },
         [&, f] {
             Platform::SetNextAnswer(Platform::vbOK);
             // The event is raised by hand on the control instead of being provoked on the line.
             // The box is answered inside this call, so the next line already sees the result of
             // OK: the port is still open and the whole stream can follow.
             f->Comm1->RaiseEvent(MSComm::comEventOverrun);
             EXPECT_TRUE(f->Comm1->IsOpen());
             sim.SendChunks({stream}, 5);
         });
    f->Menu_AddRec_Click();
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].Text, "Overrun Error");
    EXPECT_EQ(msgs[0].Title, "Press Cancel to Quit, Ok to ignore.");
    EXPECT_EQ(msgs[0].Flags, Platform::vbOKCancel);
    EXPECT_TRUE(msgs[0].Beeped);
    EXPECT_EQ(Store.RecordCount, 8);
}

TEST_F(ReceiveSendTest, SerialErrorsAndCancelClosingThePort)
{
    FormMain* f = OpenLinked();
    struct Case
    {
        int Code;
        const char* Text;
    };
    const Case cases[] = {{1002, "CTS Timeout"},
                          {1003, "DSR Timeout"},
                          {1007, "Carrier Detect Timeout"},
                          {1008, "Receive Buffer Overflow"},
                          {1010, "Transmit Buffer Full"},
                          {1234, "Unknown error or event"}};
    // No receive is running here; the handler has to report these codes on an idle link too. The
    // last code is not a known one and gets the general text.
    for (const Case& c : cases) {
        Platform::SetNextAnswer(Platform::vbOK);
        f->Comm1->RaiseEvent(c.Code);
    }
    for (int quiet : {1, 3, 4, 5, 6, 7, 1001, 1004, 1009}) {
        f->Comm1->RaiseEvent(quiet);
    }
    const auto& msgs = Platform::RecordedMessages();
    // Exactly six messages, so the codes raised in the second loop must have added none. The check
    // is fatal because the loop below indexes msgs by the number of cases.
    ASSERT_EQ(msgs.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(msgs[i].Text, cases[i].Text);
    }

    When([f] { return PortOpenAndShown(f); },
         [f] {
             Platform::SetNextAnswer(Platform::vbCancel);
             f->Comm1->RaiseEvent(MSComm::comEventOverrun);
             EXPECT_FALSE(f->Comm1->IsOpen()); // Cancel closes the port; the receive waits for "中止"
             EXPECT_EQ(f->Link.LinkState, LinkReceiving);
             // With the port closed no end byte can arrive any more, so without this click the
             // receive would run on until the watchdog ended it.
             FormSR::Current()->CancelBotn->click();
         });
    f->Menu_AddRec_Click();
    EXPECT_EQ(f->Link.CancelFlag, 1);
}

TEST_F(ReceiveSendTest, LineHangingUpMidReceiveIsReportedAndCancelEnds)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    const std::string stream = OrganizerSim::Stream(Received3());
    When([f] { return PortOpenAndShown(f); },
         [&] {
             sim.SendChunks({stream.substr(0, 120)}, 5);
             // Waits for two things: the simulator has written all its bytes, and the window holds
             // the start of an unfinished line. That makes sure the line fails in the middle of a
             // memo and not before the receive got going.
             When([&] { return sim.WaitSent(0) && !f->Link.LinkLine.empty(); },
                  [&] {
                      sim.Hangup();
                      // The window does not close when the line fails. The user sees the message
                      // first and then ends the receive, which is why a third wait is needed to
                      // press the button.
                      When([] { return !Platform::RecordedMessages().empty(); },
                           [] { FormSR::Current()->CancelBotn->click(); });
                  });
         });
    f->Menu_AddRec_Click();
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].Text.find("COM2"), std::string::npos) << msgs[0].Text;
    EXPECT_NE(msgs[0].Text.find("接続が切れました"), std::string::npos) << msgs[0].Text;
    EXPECT_EQ(msgs[0].Flags, Platform::vbExclamation);
    EXPECT_TRUE(msgs[0].Beeped);
    EXPECT_EQ(Store.RecordCount, 5);
    EXPECT_FALSE(f->Dirty);
}

TEST_F(ReceiveSendTest, ReceiveFileThatIsALinkIsRefused)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    const std::string victim = dir.File("victim");
    TestSupport::WriteBytes(victim, "keep");
    // The link is planted before the receive under the name of the receive file. Opening that name
    // for writing would follow the link and overwrite the target, so "keep" must still be in it
    // afterwards. The link is removed at the end because TearDown expects nothing under that name.
    ASSERT_EQ(::symlink(victim.c_str(), dir.File("ReadData.$$$").c_str()), 0);
    f->Menu_AddRec_Click();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_NE(Platform::RecordedMessages()[0].Text.find("ReadData.$$$"), std::string::npos);
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
    EXPECT_EQ(TestSupport::ReadBytes(victim), "keep");
    EXPECT_EQ(Store.RecordCount, 5);
    EXPECT_FALSE(f->Comm1->IsOpen());
    ::unlink(dir.File("ReadData.$$$").c_str());
}

// Heap in use: the sanitizer's allocator where it replaces malloc, else glibc's.
std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks counts the bytes of blocks in use in malloc's arenas. Large blocks that glibc maps
    // one by one are counted in another field, so growth in those would not show here.
    return mallinfo2().uordblks;
#endif
}

TEST_F(ReceiveSendTest, ReceivesOneAfterAnotherLeaveNothingBehind)
{
    FormMain* f = OpenLinked();
    const std::string stream = OrganizerSim::Stream(Received3(), true);
    auto receive = [&] {
        Platform::StartRecording();
        Platform::SetNextAnswer(Platform::vbYes);
        OrganizerSendsWhenReady(f, stream);
        f->Menu_NewRec_Click();
        // The click handler has returned and no event loop follows, so objects waiting for
        // deletion are freed by hand. Otherwise they would count as left behind in the figures
        // below.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The 65 receives of this test share one watchdog, so its 20 s start again after each.
        watchdog.start();
        // A fatal assertion inside a lambda leaves the lambda, not the test: the loops go on with
        // the next receive.
        ASSERT_EQ(Store.RecordCount, 3);
    };
    // The first receives fill what is made once (fonts, the style's pictures of a button).
    for (int i = 0; i < 5; ++i) {
        receive();
    }
    const qsizetype children = f->findChildren<QObject*>().size();
    const qsizetype windows = QApplication::topLevelWidgets().size();
    const std::size_t heap = HeapInUse();
    const int more = 60;
    for (int i = 0; i < more; ++i) {
        receive();
    }
    EXPECT_EQ(f->findChildren<QObject*>().size(), children);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    // What a receive would keep (a transfer window, the pictures drawn for it) is several KB
    // each time; the caches that are still filling up (glyphs) add a few tens of KB in all.
    const long long grown = static_cast<long long>(HeapInUse()) - static_cast<long long>(heap);
    // The limit is 60 * 4 * 1024 = 245760 bytes. That leaves room for caches that grow by tens of
    // KB in all, but not for several KB kept at every receive. The difference is taken in signed
    // numbers because the heap may also have shrunk, which would wrap around in size_t.
    EXPECT_LT(grown, more * 4 * 1024LL) << grown / more << " bytes per receive";
}

// ---------------------------------------------------------------- send

TEST_F(ReceiveSendTest, SendAllIncludesHiddenSecretsAndHidesThemAgain)
{
    PutStandardMemos();
    // The sixth memo takes slot 5 and is secret, so the list shows 5 while the window must
    // announce 6.
    PutMemo({"あ", "仕事", "極秘", true});
    FormMain* f = OpenLinked();
    ASSERT_EQ(Store.VisibleCount, 5);
    When([] { return Shown(); },
         [f] {
             FormSR* sr = FormSR::Current();
             EXPECT_FALSE(f->isEnabled());
             EXPECT_TRUE(f->Comm1->IsOpen());
             EXPECT_EQ(sr->windowTitle(), QString::fromUtf8("電子手帳への送信"));
             EXPECT_EQ(sr->Label2->text(), QString::fromUtf8("機能→ｵﾌﾟｼｮﾝ→ｵﾌﾟｼｮﾝﾎﾟｰﾄ15での通信→受信"));
             EXPECT_EQ(sr->LabelK->text(), QString::fromUtf8("/ 6件"));
             EXPECT_TRUE(sr->StartSendBotn->isVisible());
             EXPECT_EQ(sr->StartSendBotn->text(), QString::fromUtf8("送信開始"));
             EXPECT_TRUE(sr->StartSendBotn->isDefault());
             sr->StartSendBotn->click();
         });
    f->Menu_AllSend_Click();
    // Display order with the secret memo: １ (slot 4), あ (0, 1, 5), か (2, 3).
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    EXPECT_EQ(sim.Received(), StreamOf({4, 0, 1, 5, 2, 3}));
    EXPECT_FALSE(Store.SecretShown);
    // The hidden memo had to be made visible to be sent. Back at 5, the index shows that the
    // secret memos are hidden again after the send.
    EXPECT_EQ(Store.VisibleCount, 5);
    EXPECT_TRUE(TestSupport::MessageTexts().empty());
}

TEST_F(ReceiveSendTest, SendSelectedCategoriesFromTheCategoryList)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    f->Bunrui_Botn_Click();
    ASSERT_EQ(f->List1->count(), 3); // １, あ, か
    f->List1->clearSelection();
    // The lines are selected in reverse, か before １, to show that the order of selecting does not
    // matter: the stream starts with slot 4 for １ and goes on with 2 and 3 for か.
    f->List1->item(2)->setSelected(true);
    f->List1->item(0)->setSelected(true);
    f->Menu_SelectSend_Click(); // returns at once; the window runs the send
    FormSR* sr = FormSR::Current();
    ASSERT_NE(sr, nullptr);
    EXPECT_EQ(sr->windowTitle(), QString::fromUtf8("電子手帳への送信（選択アイテム）"));
    EXPECT_EQ(sr->LabelK->text(), QString::fromUtf8("/ 3件"));
    EXPECT_FALSE(f->isEnabled());
    std::vector<QString> counts;
    sr->StartSendBotn->click();
    // The send runs inside the click, so the window is already gone when the click returns. The
    // bytes may still be on their way through the pty, hence the wait for the end byte.
    EXPECT_EQ(FormSR::Current(), nullptr);
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    EXPECT_EQ(sim.Received(), StreamOf({4, 2, 3})); // category by category, in list order
}

TEST_F(ReceiveSendTest, SendSelectedLinesFromTheAllList)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    ASSERT_EQ(f->Lists.ListMode, ModeAllList);
    f->List1->clearSelection();
    for (int row : {4, 0, 2}) {
        f->List1->item(row)->setSelected(true);
    }
    f->Menu_SelectSend_Click();
    ASSERT_NE(FormSR::Current(), nullptr);
    EXPECT_EQ(FormSR::Current()->LabelK->text(), QString::fromUtf8("/ 3件"));
    FormSR::Current()->StartSendBotn->click();
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    // Positions 0, 2, 4: slots 4, 1, 3.
    EXPECT_EQ(sim.Received(), StreamOf({4, 1, 3}));
}

TEST_F(ReceiveSendTest, CancelBeforeStartSendsNothing)
{
    PutStandardMemos();
    FormMain* f = OpenLinked();
    When([] { return Shown(); }, [] { FormSR::Current()->CancelBotn->click(); });
    f->Menu_AllSend_Click();
    EXPECT_EQ(f->Link.CancelFlag, 1);

    f->List1->item(1)->setSelected(true);
    f->Menu_SelectSend_Click();
    ASSERT_NE(FormSR::Current(), nullptr);
    FormSR::Current()->close(); // the close box before the start
    EXPECT_EQ(FormSR::Current(), nullptr);
    // Gives bytes sent by mistake time to arrive; checked at once, an empty buffer would prove
    // little.
    TestSupport::Pump(100);
    EXPECT_TRUE(sim.Received().empty());
}

TEST_F(ReceiveSendTest, PressingStartTwiceSendsOnce)
{
    // The memos alternate between two categories, so display order differs from slot order and the
    // expected stream has to be built from VisibleIndex.
    for (int i = 0; i < 60; ++i) {
        PutMemo({i % 2 ? "あ" : "い", "分類", "二度押しでも一度だけ送られるメモの本文"});
    }
    FormMain* f = OpenLinked();
    std::vector<int> order;
    for (int p = 0; p < Store.VisibleCount; ++p) {
        order.push_back(Store.VisibleIndex[p]);
    }
    const std::string want = StreamOf(order);
    // The stream must be long enough that the send is still running when the second press comes.
    ASSERT_GT(want.size(), 3000u);
    int secondPresses = 0;
    When([] { return Shown(); },
         [&] {
             FormSR* sr = FormSR::Current();
             // Queued before the first click, it fires once that send lets the event loop run. The
             // handler is called directly because a click on a disabled button would do nothing
             // and the guard in the handler would go untested. With sr as context the call is
             // dropped if the window is destroyed first.
             QTimer::singleShot(0, sr, [sr, &secondPresses] {
                 ++secondPresses;
                 sr->StartSendBotn_Click(); // while the first press is still sending
             });
             sr->StartSendBotn->click();
         });
    f->Menu_AllSend_Click();
    // Proves that the second press really happened; without it the test would also pass if the
    // queued call had never run.
    EXPECT_EQ(secondPresses, 1);
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    TestSupport::Pump(100);
    EXPECT_EQ(sim.Received(), want);
}

TEST_F(ReceiveSendTest, CancelDuringTheSendStopsAndStillEndsTheStream)
{
    for (int i = 0; i < 120; ++i) {
        PutMemo({"あ", "分類", "途中で中止されるメモの本文です。それなりに長い。"});
    }
    FormMain* f = OpenLinked();
    QString countAtCancel;
    When([] { return Shown(); },
         [&] {
             FormSR* sr = FormSR::Current();
             // This wait comes before the click on the start button, because that click does not
             // return until the send is over. At 1024 bytes the send is well under way, with most
             // of the 120 memos still to go.
             When([&] { return sim.Received().size() >= 1024; },
                  [sr, &countAtCancel] {
                      countAtCancel = sr->LabelSRCount->text();
                      sr->CancelBotn->click();
                  });
             sr->StartSendBotn->click();
         });
    f->Menu_AllSend_Click();
    EXPECT_EQ(f->Link.CancelFlag, 1);
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000)) << sim.Received().size() << " blocks " << sim.Blocks().size();
    const std::string got = sim.Received();
    EXPECT_EQ(got.back(), '\x1A');
    // All memos have the same content, so the line of slot 0 gives the length of each. Fewer bytes
    // than 120 such lines, even with header and end byte counted in, means that some memos were
    // not sent.
    EXPECT_LT(got.size(), 120 * MemoDataLine(Store, 0).size());
    // The counter showed the memos queued so far, as " n".
    EXPECT_TRUE(countAtCancel.startsWith(QLatin1Char(' '))) << countAtCancel.toStdString();
    EXPECT_GT(countAtCancel.trimmed().toInt(), 0);
}

TEST_F(ReceiveSendTest, CancelEndsASendTheOrganizerHoldsBackWithXoff)
{
    for (int i = 0; i < 120; ++i) {
        PutMemo({"あ", "分類", "止められた送信のメモの本文です。それなりに長い。"});
    }
    // Software flow control has to be on for this test; without it the XOFF would be an ordinary
    // received byte and the send would run through.
    FormMain* f = OpenLinked("[Option]\nHandshaking=1\n");
    ASSERT_EQ(f->Link.PortHandshaking, 1);
    When([] { return Shown(); },
         [&] {
             FormSR* sr = FormSR::Current();
             sim.SendChunks({"\x13"}, 0); // XOFF: the organizer stops taking bytes
             // The XOFF has to be out, and the window's side given time to take it in, before the
             // start button is pressed. Otherwise the first blocks could leave before the line is
             // held.
             ASSERT_TRUE(sim.WaitSent(2000));
             TestSupport::Pump(50);
             When([&] { return f->Link.SendInProgress == 1 && f->Comm1->OutBufferCount() > 0; },
                  [sr] {
                      // A port that was still draining would get rid of its bytes in this time, so
                      // the cancel below meets output that is really stuck. Unlike the cancel on a
                      // free line, this test expects no end byte, since nothing can pass.
                      TestSupport::Pump(300); // held back, not draining
                      sr->CancelBotn->click();
                  });
             sr->StartSendBotn->click();
         });
    f->Menu_AllSend_Click();
    EXPECT_EQ(f->Link.CancelFlag, 1);
    EXPECT_EQ(f->Link.SendInProgress, 0);
    EXPECT_LT(sim.Received().size(), 1024u);
    TestSupport::Pump(200); // nothing left over to report once the window is gone
    // googletest evaluates the streamed part only when the expectation fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(TestSupport::MessageTexts().empty()) << TestSupport::MessageTexts().front();
    EXPECT_FALSE(Store.SecretShown);
}

TEST_F(ReceiveSendTest, LineHangingUpMidSendEndsItWithOneMessage)
{
    for (int i = 0; i < 120; ++i) {
        PutMemo({"あ", "分類", "回線が切れる送信のメモの本文です。それなりに長い。"});
    }
    FormMain* f = OpenLinked();
    When([] { return Shown(); },
         [&] {
             When([&] { return sim.Received().size() >= 1024; }, [&] { sim.Hangup(); });
             FormSR::Current()->StartSendBotn->click();
         });
    // Nobody presses "中止" in this test: a send whose line has failed must end by itself, with a
    // single message however many memos were still waiting.
    f->Menu_AllSend_Click();
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].Text.find("接続が切れました"), std::string::npos) << msgs[0].Text;
    EXPECT_EQ(msgs[0].Flags, Platform::vbExclamation);
    EXPECT_LT(sim.Received().size(), 120 * MemoDataLine(Store, 0).size());
    EXPECT_FALSE(Store.SecretShown);
}

TEST_F(ReceiveSendTest, RefusedLinkSettingsAreReported)
{
    FormMain* f = OpenLinked("[Option]\nSpeed=fast\n");
    When([] { return Shown() && !Platform::RecordedMessages().empty(); },
         [] { FormSR::Current()->CancelBotn->click(); });
    f->Menu_AddRec_Click();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_NE(Platform::RecordedMessages()[0].Text.find("fast"), std::string::npos);
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
    // Puts a usable speed back in place of the refused "fast" before the window is taken down.
    f->Link.PortSpeed = "9600";
}

TEST_F(ReceiveSendTest, SendOnAPortThatCannotBeOpenedGivesOneMessage)
{
    PutStandardMemos();
    FormMain* f = Open(QString(), ("[Ports]\nCOM2=" + dir.File("no-tty") + "\n").c_str());
    When([] { return Shown(); },
         [] {
             // The callback waits for the window alone, yet the open failure must already be on
             // record, so the report comes before the user can press start. Pressing it then ends
             // the send without a cancel.
             EXPECT_EQ(Platform::RecordedMessages().size(), 1u); // the open failure
             FormSR::Current()->StartSendBotn->click();
         });
    f->Menu_AllSend_Click();
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 2u); // and one for the refused write, not one per memo
    EXPECT_NE(msgs[0].Text.find("no-tty"), std::string::npos);
    EXPECT_EQ(msgs[1].Flags, Platform::vbExclamation);
    EXPECT_FALSE(msgs[1].Text.empty());
    // Each warning with its own beep.
    EXPECT_TRUE(msgs[0].Beeped);
    EXPECT_TRUE(msgs[1].Beeped);
    EXPECT_EQ(Platform::RecordedBeeps(), 2);
}

TEST_F(ReceiveSendTest, MenuOffersReceiveAndSendOnlyWhereTheyWork)
{
    FormMain* f = OpenLinked();
    // What can be chosen is read after the menu has been opened, and the menu is closed and opened
    // again after the state changes, so that its items are brought up to date each time.
    ASSERT_TRUE(TestSupport::OpenMenu(f->Menu_Com));
    EXPECT_TRUE(f->Menu_AddRec->isEnabled());
    EXPECT_TRUE(f->Menu_NewRec->isEnabled());
    EXPECT_FALSE(f->Menu_AllSend->isEnabled()); // no visible memo
    EXPECT_FALSE(f->Menu_SelectSend->isEnabled());
    f->Menu_Com->hide();
    PutMemo({"あ", "仕事", "会議"});
    // The memo was added behind the window's back, so the index has to be rebuilt before the memo
    // counts as visible and the send commands can be offered.
    Store.RebuildIndex();
    f->Lists.ListMode = ModeSearchResult;
    ASSERT_TRUE(TestSupport::OpenMenu(f->Menu_Com));
    EXPECT_FALSE(f->Menu_AddRec->isEnabled());
    EXPECT_FALSE(f->Menu_NewRec->isEnabled());
    EXPECT_TRUE(f->Menu_AllSend->isEnabled());
    EXPECT_TRUE(f->Menu_SelectSend->isEnabled());
    f->Menu_Com->hide();
    f->Lists.ListMode = ModeAllList;
}
TEST_F(ReceiveSendTest, ReceiveFileThatCouldNotTakeEveryLineIsReportedAndLoadsNothing)
{
    struct Case
    {
        const char* Name;
        bool Replace;
        // Both rounds start with 5 memos. A failed append keeps them all, while a replace has
        // already emptied the memory when the failure shows, so 0 are left.
        int Memos; // in memory afterwards
    };
    const Case cases[] = {
        {"追加受信", false, 5},
        {"置換え受信", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSupport::ResetStore();
        PutStandardMemos();
        FormMain* f = OpenLinked();
        f->Dirty = false;
        const QStringList before = TestSupport::ListTexts(f->List1);
        Platform::StartRecording();
        if (c.Replace) {
            Platform::SetNextAnswer(Platform::vbYes);
        }
        // Once the port is open (its lock file written): room for the item line, the title
        // line and part of the first memo.
        std::optional<TestSupport::FileSizeLimit> limit;
        const std::string stream = OrganizerSim::Stream(Received3());
        When([f] { return PortOpenAndShown(f); },
             [&] {
                 // With the limit at the item line, the title line and 10 more bytes, writing
                 // stops inside the first memo with EFBIG. It is set from the callback because it
                 // would hit any other file written earlier too, such as the port's lock file.
                 limit.emplace(MemoItemLine().size() + MemoTitleLine().size() + 10);
                 EXPECT_TRUE(limit->Ok());
                 sim.SendChunks(OrganizerSim::Chop(stream, {7, 50, 1}), 5);
             });
        if (c.Replace) {
            f->Menu_NewRec_Click();
        } else {
            f->Menu_AddRec_Click();
        }
        // Lifted before the checks, so that nothing written later runs into the limit. If the
        // callback never ran, the optional is empty and reset does nothing.
        limit.reset();
        // A failed write does not stop the receive: the lines are still counted up to the end byte
        // and the loss is reported once, afterwards.
        EXPECT_EQ(f->Link.ReceivedCount, 3) << "the receive ran to the organizer's end byte";
        const std::vector<std::string> texts = TestSupport::MessageTexts();
        // A replace asks its question first, so the report is the second message there and the
        // first one in an append; back() finds it in both.
        ASSERT_EQ(texts.size(), c.Replace ? 2u : 1u);
        EXPECT_EQ(texts.back(),
                  "受信ファイル \"ReadData.$$$\" に書き込めなかったため受信したデーターを読み込めません: "
                      + std::string(std::strerror(EFBIG)));
        EXPECT_EQ(Platform::RecordedMessages().back().Flags, Platform::vbExclamation);
        EXPECT_EQ(Store.RecordCount, c.Memos);
        EXPECT_FALSE(f->Dirty);
        if (!c.Replace) {
            EXPECT_EQ(TestSupport::ListTexts(f->List1), before);
        }
        EXPECT_FALSE(TestSupport::FileExists(dir.File("ReadData.$$$")));
    }
}

TEST_F(ReceiveSendTest, AdapterThatIsNotPluggedInIsSaidToBeNotConnected)
{
    const std::string device = dir.File("ttyUSB0");
    FormMain* f = Open(QString(), ("[Ports]\nCOM2=" + device + "\n").c_str());
    When([] { return Shown() && !Platform::RecordedMessages().empty(); },
         [] { FormSR::Current()->CancelBotn->click(); });
    f->Menu_AddRec_Click();
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].Text, "COM2 (" + device + ") を開けません: 機器が接続されていません (デバイスがありません)");
    EXPECT_EQ(msgs[0].Flags, Platform::vbExclamation);
}

// A pulled USB adapter takes its /dev/serial/by-id name with it as the line fails.
TEST_F(ReceiveSendTest, AdapterPulledOutMidReceiveEndsLikeAHangUp)
{
    PutStandardMemos();
    const std::string byId = dir.File("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    std::filesystem::create_symlink(sim.SlavePath(), byId);
    FormMain* f = Open(QString(), ("[Ports]\nCOM2=" + byId + "\n").c_str());
    const std::string stream = OrganizerSim::Stream(Received3());
    // Noted at the moment the message is there. After the cancel the port is closed in any case,
    // so a check at the end of the test could not tell whether the failure itself had closed it.
    bool closedWhenTold = false;
    When([f] { return PortOpenAndShown(f); },
         [&] {
             sim.SendChunks({stream.substr(0, 120)}, 5);
             When([&] { return sim.WaitSent(0) && !f->Link.LinkLine.empty(); },
                  [&] {
                      // The name goes first and the line fails after it, so the window cannot
                      // count on finding the device by its path while it handles the failure. The
                      // message must still give that path.
                      std::filesystem::remove(byId);
                      sim.Hangup();
                      When([] { return !Platform::RecordedMessages().empty(); },
                           [&] {
                               closedWhenTold = !f->Comm1->IsOpen();
                               FormSR::Current()->CancelBotn->click();
                           });
                  });
         });
    f->Menu_AddRec_Click();
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].Text, "COM2 (" + byId + ") との接続が切れました。ケーブルと機器を確かめてください");
    EXPECT_EQ(msgs[0].Flags, Platform::vbExclamation);
    EXPECT_TRUE(closedWhenTold) << "the port stayed open on a device that is gone";
    EXPECT_EQ(Store.RecordCount, 5);
    EXPECT_FALSE(f->Dirty);
}

TEST_F(ReceiveSendTest, AdapterPulledOutMidSendEndsItWithOneMessage)
{
    for (int i = 0; i < 120; ++i) {
        PutMemo({"あ", "分類", "抜かれる変換ケーブルへの送信のメモの本文です。"});
    }
    const std::string byId = dir.File("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    std::filesystem::create_symlink(sim.SlavePath(), byId);
    FormMain* f = Open(QString(), ("[Ports]\nCOM2=" + byId + "\n").c_str());
    When([] { return Shown(); },
         [&] {
             // As with a plain hang-up, the send is broken off after 1024 bytes and must return
             // without a cancel; the removed name must not add a second message.
             When([&] { return sim.Received().size() >= 1024; },
                  [&] {
                      std::filesystem::remove(byId);
                      sim.Hangup();
                  });
             FormSR::Current()->StartSendBotn->click();
         });
    f->Menu_AllSend_Click();
    const auto& msgs = Platform::RecordedMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_NE(msgs[0].Text.find(byId + ") との接続が切れました"), std::string::npos) << msgs[0].Text;
    EXPECT_EQ(msgs[0].Flags, Platform::vbExclamation);
    EXPECT_LT(sim.Received().size(), 120 * MemoDataLine(Store, 0).size());
}

} // namespace

// ---------------------------------------------------------------- the stand-in organizer

// palnote-cli organizer at the other end of two joined pseudo-terminals: the
// window receives its send and it receives the window's, byte for byte.
TEST_F(ReceiveSendTest, WindowReceivesTheStandInOrganizersSendByteForByte)
{
    TestSupport::JoinedTerminals line;
    ASSERT_TRUE(line.Ok());
    PutStandardMemos();
    const std::string file = dir.File("organizer.txt");
    ASSERT_TRUE(SaveMemoFile(Store, file));
    // The store is emptied once the file is written, so whatever is in it at the end has come over
    // the line.
    TestSupport::ResetStore();
    FormMain* f = Open(QString(), ("[Ports]\nCOM2=" + line.EndA() + "\n").c_str());
    std::thread organizer;
    TestSupport::ProcessResult sent;
    When([f] { return PortOpenAndShown(f); },
         [&] {
             // The process is run from a thread of its own so that the window's event loop goes on
             // receiving meanwhile. It starts once the port is open, so no bytes are sent to a
             // closed end.
             organizer = std::thread([&] {
                 sent = TestSupport::RunProcess(
                     {PALNOTE_CLI_PATH, "organizer", "--device", line.EndB(), "--timeout", "20", "send", file});
             });
         });
    f->Menu_AddRec_Click();
    // If the port never opened, the thread was never started, and join on such a thread throws.
    // The join also has to come before sent is read, because the thread writes to it.
    if (organizer.joinable()) {
        organizer.join();
    }
    EXPECT_EQ(sent.ExitCode, 0) << sent.Err;
    EXPECT_EQ(Store.LiveCount(), 5);
    ASSERT_TRUE(SaveMemoFile(Store, dir.File("received.txt")));
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("received.txt")), TestSupport::ReadBytes(file));
    EXPECT_TRUE(TestSupport::MessageTexts().empty());
}

TEST_F(ReceiveSendTest, StandInOrganizerReceivesTheWindowsSendByteForByte)
{
    TestSupport::JoinedTerminals line;
    ASSERT_TRUE(line.Ok());
    PutStandardMemos();
    FormMain* f = Open(QString(), ("[Ports]\nCOM2=" + line.EndA() + "\n").c_str());
    TestSupport::ProcessResult got;
    std::thread organizer([&] {
        got = TestSupport::RunProcess({PALNOTE_CLI_PATH, "organizer", "--device", line.EndB(), "--timeout", "20",
                                       "receive", dir.File("got.txt")});
    });
    // The roles are turned round, so the organizer has to be there first: the window starts
    // sending only when the other process has opened its end.
    ASSERT_TRUE(TestSupport::WaitOpenedByAnotherProcess(line.EndB(), 10000));
    When([] { return Shown(); }, [] { FormSR::Current()->StartSendBotn->click(); });
    f->Menu_AllSend_Click();
    organizer.join();
    EXPECT_EQ(got.ExitCode, 0) << got.Err;
    const std::string stream = StreamOf({4, 0, 1, 2, 3});
    // The organizer's file holds the stream without its last byte, the \x1A that ends the transfer
    // on the line, so that byte is cut off before comparing.
    EXPECT_EQ(TestSupport::ReadBytes(dir.File("got.txt")), stream.substr(0, stream.size() - 1));
    EXPECT_TRUE(TestSupport::MessageTexts().empty());
}
