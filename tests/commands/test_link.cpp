// The receive and send sessions the window and palnote-cli share: the link
// state a transfer starts from, what a finished receive loads, and the send
// selection.
#include <gtest/gtest.h>

#include "commands/link.h"
#include "formats/linkstream.h"
#include "formats/textinput.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/memos.h"
#include "tests/support/messagebox.h"
#include "tests/support/organizer_sim.h"
#include "tests/support/recording_port.h"
#include "tests/support/state.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using TestSupport::S;

namespace {

// Drives the receive and send commands against a LinkSession and the global Store, without a real
// serial line. A receive here runs in a fixed order: BeginReceive opens the file and resets the
// session, bytes arrive through ReceiveChunk or straight into the descriptor, the link goes idle,
// and FinishReceive loads the file and removes it. The later cases hand that order to RunReceive,
// with a recording port and logged hooks in place of hardware and front end. The fixture gives
// each case its own directory and session, and collects messages so that they can be compared.
class LinkCommandTest : public ::testing::Test
{
protected:
    void SetUp() override { Platform::StartRecording(); }
    // Some cases stop while the receive file is still open, others have already closed it through
    // FinishReceive, so this close also has to work on a session whose descriptor is -1.
    void TearDown() override { CloseReceiveFile(link); }
    TestSupport::TempDir dir;
    LinkSession link;
};

// Fills the session with what a broken-off transfer could leave: a count, a raised cancel flag,
// the first byte of a two-byte Shift-JIS character and half a line. Were the carry or the half
// line kept, they would be glued to the first bytes of the next receive.
void LeaveStaleState(LinkSession& link)
{
    link.LinkState = LinkIdle;
    link.ReceivedCount = 7;
    link.CancelFlag = 1;
    link.LinkCarry = "\x82";
    link.LinkLine = "\"D\",\" \",\"half";
}

TEST_F(LinkCommandTest, ReceiveStartsFromAFreshStateAndFile)
{
    const std::string file = dir.File("ReadData.$$$");
    // The file exists with content beforehand, so the check for an empty file below proves that
    // BeginReceive cuts it rather than appending to it.
    TestSupport::WriteBytes(file, "old lines\r\n");
    LeaveStaleState(link);
    std::string error;
    ASSERT_TRUE(Commands::BeginReceive(link, file, error)) << error;
    EXPECT_EQ(link.LinkState, LinkReceiving);
    EXPECT_EQ(link.ReceivedCount, 0);
    EXPECT_EQ(link.CancelFlag, 0);
    EXPECT_EQ(link.LinkCarry, "");
    EXPECT_EQ(link.LinkLine, "");
    EXPECT_EQ(TestSupport::ReadBytes(file), "") << "the receive file starts empty";
}

// The receive file holds memo text, secret memos included: whichever signal ends
// the program in the middle of a receive takes it away; after the receive it is
// no longer the program's to remove.
TEST_F(LinkCommandTest, ReceiveFileGoesWithASignalThatEndsTheProgramMidReceive)
{
    const std::string file = dir.File("ReadData.$$$");
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // The callback runs in a child process, since it ends by a signal that the test itself
        // must survive. The receive file therefore has to be removed by the dying child; the
        // parent's session never opened it.
        const int ended = TestSupport::SignalThatEnded([&] {
            std::string error;
            if (!Commands::BeginReceive(link, file, error)) {
                // An ordinary exit cannot be mistaken for the expected signal, so a failed
                // BeginReceive shows up in the comparison of ended with sig. _exit also skips the
                // exit handlers the child inherited.
                _exit(1);
            }
            ReceiveChunk(link, "\"D\",\" \",\"\x82\xa0\",\"secret\"\r\n");
            raise(sig);
        });
        // Removing the file must not swallow the signal: the parent still has to see the process
        // ended by that same signal, not by a normal exit.
        EXPECT_EQ(ended, sig);
        EXPECT_FALSE(TestSupport::FileExists(file)) << strsignal(sig);
    }
    // A file of that name made after the receive stays.
    const int ended = TestSupport::SignalThatEnded([&] {
        std::string error;
        if (!Commands::BeginReceive(link, file, error)) {
            _exit(1);
        }
        // The order matters: the receive is over before the new file is written under the same
        // name. If the path were still marked for removal, SIGTERM would take "mine" with it.
        Commands::FinishReceive(link, Store, file);
        TestSupport::WriteBytes(file, "mine");
        raise(SIGTERM);
    });
    EXPECT_EQ(ended, SIGTERM);
    EXPECT_EQ(TestSupport::ReadBytes(file), "mine");
}

TEST_F(LinkCommandTest, RefusedReceiveFileLeavesTheLinkIdleAndTheLinkAlone)
{
    const std::string target = dir.File("target.txt");
    TestSupport::WriteBytes(target, "keep");
    const std::string file = dir.File("ReadData.$$$");
    // The receive file's name is now a link to target.txt. Opening it with truncation would follow
    // the link and empty a file that has nothing to do with the receive, which is why the content
    // "keep" is compared afterwards.
    ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
    LeaveStaleState(link);
    std::string error;
    EXPECT_FALSE(Commands::BeginReceive(link, file, error));
    EXPECT_NE(error.find("シンボリックリンク"), std::string::npos) << error;
    EXPECT_EQ(link.LinkState, LinkIdle);
    EXPECT_EQ(TestSupport::ReadBytes(target), "keep");
}

TEST_F(LinkCommandTest, FinishedReceiveLoadsBehindTheMemosUnlessCancelledAndRemovesTheFile)
{
    struct Case
    {
        // One finished receive: the cancel flag at its end, the bytes in the file, and the outcome
        // expected. Load stays Loaded for the cancelled case although nothing was added, so a
        // caller has to look at Cancelled before it trusts Load.
        const char* Name;
        int16_t Cancel;
        std::string Received;
        bool Cancelled;
        LoadResult Load;
        int Added;
    };
    const std::string memos = TestSupport::MemoFileBytes({{"あ", "仕事", "会議"}, {"か", "買い物", "牛乳"}});
    const Case cases[] = {
        {"whole", 0, memos, false, LoadResult::Loaded, 2},
        {"cancelled", 1, memos, true, LoadResult::Loaded, 0},
        {"not memo data", 0, "x\r\ny\r\n", false, LoadResult::NotMemoData, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSupport::ResetStore();
        // One memo is in the store beforehand, so that the counts and Record[0] show the received
        // memos being added behind it instead of replacing it: the whole case ends with 1 + 2 = 3
        // records.
        TestSupport::PutMemo({"１", "電話", "山田"});
        const std::string file = dir.File("ReadData.$$$");
        std::string error;
        ASSERT_TRUE(Commands::BeginReceive(link, file, error)) << error;
        // Writing to the descriptor goes round ReceiveChunk, so no end byte is ever seen and the
        // link has to be set idle by hand.
        ASSERT_EQ(::write(link.LinkReceiveFd, c.Received.data(), c.Received.size()),
                  static_cast<ssize_t>(c.Received.size()));
        link.LinkState = LinkIdle;
        // Has to come after BeginReceive, which sets the flag back to 0.
        link.CancelFlag = c.Cancel;
        const Commands::ReceiveOutcome outcome = Commands::FinishReceive(link, Store, file);
        EXPECT_EQ(outcome.Cancelled, c.Cancelled);
        EXPECT_EQ(outcome.Load, c.Load);
        EXPECT_EQ(outcome.Added, c.Added);
        EXPECT_EQ(Store.RecordCount, 1 + c.Added);
        EXPECT_EQ(Store.Record[0].Text, S("山田"));
        EXPECT_EQ(link.LinkReceiveFd, -1);
        EXPECT_FALSE(TestSupport::FileExists(file));
    }
}

// The loader's file-name message of a receive names the source the front end
// gives (palnote-cli: the device), else the receive file as the window has it.
TEST_F(LinkCommandTest, FileMessageOfAFinishedReceiveNamesTheSourceGiven)
{
    const std::string file = dir.File("ReadData.$$$");
    // Just the item line, with nothing after it. The loader answers this with FileError and its
    // file-name message, which is the message wanted here.
    const std::string cut = "\"i\",\"SCRT\",\"CLSC\",\"CLAS\",\"MEM1\"\r\n";
    for (const std::string& source : {std::string("/dev/ttyUSB0"), std::string()}) {
        SCOPED_TRACE(source);
        TestSupport::ResetStore();
        // Recording starts again on each pass; otherwise the second pass would find two messages
        // where one is expected.
        Platform::StartRecording();
        std::string error;
        ASSERT_TRUE(Commands::BeginReceive(link, file, error)) << error;
        ASSERT_EQ(::write(link.LinkReceiveFd, cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
        link.LinkState = LinkIdle;
        const Commands::ReceiveOutcome outcome = Commands::FinishReceive(link, Store, file, source);
        EXPECT_EQ(outcome.Load, LoadResult::FileError);
        ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
        // With a source of "/dev/ttyUSB0" the second line of the message is that device; with an
        // empty source it is the path of the receive file.
        EXPECT_EQ(Platform::RecordedMessages()[0].Text,
                  std::string("指定されたファイル名は誤りです\n") + (source.empty() ? file : source));
        EXPECT_FALSE(TestSupport::FileExists(file));
    }
}

TEST_F(LinkCommandTest, SendStartsFromAFreshCountAndCancelFlag)
{
    LeaveStaleState(link);
    Commands::BeginSend(link, LinkSendingSelected);
    EXPECT_EQ(link.LinkState, LinkSendingSelected);
    EXPECT_EQ(link.ReceivedCount, 0);
    EXPECT_EQ(link.CancelFlag, 0);
}

// SendSelection keeps its count in element 0 and the chosen positions from element 1 on: 3, 0, 2,
// 4 is read as the list 0, 2, 4.
std::vector<int> Selection(const LinkSession& link)
{
    return std::vector<int>(link.SendSelection + 1, link.SendSelection + 1 + link.SendSelection[0]);
}

TEST_F(LinkCommandTest, SendSelectionTakesLinesOrWholeCategoriesInOrder)
{
    // Display order: １ (0), あ (1, 2), か (3, 4).
    TestSupport::PutMemo({"あ", "仕事", "会議"});
    TestSupport::PutMemo({"あ", "仕事", "出張"});
    TestSupport::PutMemo({"か", "買い物", "牛乳"});
    TestSupport::PutMemo({"か", "買い物", "卵"});
    TestSupport::PutMemo({"１", "電話", "山田"});
    // Positions count in display order, not in the order the memos were put in. The memo added
    // last stands at position 0 once the index is rebuilt.
    Store.RebuildIndex();
    struct Case
    {
        const char* Name;
        // With Whole set, a position stands for its category from that line to the category's end:
        // 1 and 3 give 1, 2, 3, 4, while 2 gives just 2 because あ ends there. Without it, each
        // position is taken by itself. The five memos have positions 0 to 4, so -1 and 9 are
        // dropped.
        std::vector<int> Positions;
        bool Whole;
        std::vector<int> Selected;
    };
    const Case cases[] = {
        {"memo lines", {0, 2, 4}, false, {0, 2, 4}},
        {"category lines", {1, 3}, true, {1, 2, 3, 4}},
        {"a category line met in its middle takes the rest", {2}, true, {2}},
        {"positions outside the list are skipped", {-1, 0, 9}, false, {0}},
        {"nothing", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Commands::SelectForSend(link, Store, c.Positions, c.Whole), static_cast<int>(c.Selected.size()));
        EXPECT_EQ(Selection(link), c.Selected);
    }
}

TEST_F(LinkCommandTest, SendSelectionStopsAtTheStoreCapacity)
{
    for (int i = 0; i < MaxMemos; ++i) {
        TestSupport::PutMemo({"あ", "仕事", "x"});
    }
    Store.RebuildIndex();
    std::vector<int> all;
    for (int p = 0; p < MaxMemos; ++p) {
        all.push_back(p);
    }
    all.push_back(0); // one more than fits
    EXPECT_EQ(Commands::SelectForSend(link, Store, all, false), MaxMemos);
    // The count sits in front of the entries, so a full selection uses elements 0 to MaxMemos, one
    // more than there are memos. The last entry is still MaxMemos - 1, which shows that the
    // surplus 0 neither overwrote it nor was written behind it.
    EXPECT_EQ(link.SendSelection[0], MaxMemos);
    EXPECT_EQ(link.SendSelection[MaxMemos], MaxMemos - 1);
}
TEST_F(LinkCommandTest, ReceiveFileThatCouldNotTakeEveryLineLoadsNothingAndSaysWhy)
{
    const std::string memos
        = TestSupport::MemoFileBytes({{"あ", "仕事", "会議"}, {"か", "買い物", "牛乳"}, {"さ", "趣味", "釣り"}});
    // Two lines come before the memos. Each search finds a line end and steps over its two bytes,
    // so secondLine and firstMemo are the offsets where those lines begin, and also the number of
    // bytes in front of them.
    const std::size_t secondLine = memos.find("\r\n") + 2;
    const std::size_t firstMemo = memos.find("\r\n", secondLine) + 2;
    const std::size_t thirdMemo = memos.rfind("\"D\"");
    struct Case
    {
        const char* Name;
        std::size_t Room; // bytes the receive file can take
        bool WriteFailed;
        int Added;
    };
    // The whole receive comes last: a failure is not carried into the next receive.
    const Case cases[] = {
        {"full before the first memo", firstMemo, true, 0}, {"full inside a memo line", firstMemo + 7, true, 0},
        {"full before the last memo", thirdMemo, true, 0},  {"full inside the item line", 3, true, 0},
        {"room for everything", memos.size(), false, 3},
    };
    const std::string file = dir.File("ReadData.$$$");
    // The message names the file and gives the system's reason. EFBIG is the error a write gets
    // when it would pass the process's file size limit.
    const std::string expected = "受信ファイル \"" + file
        + "\" に書き込めなかったため受信したデーターを読み込めません: " + std::strerror(EFBIG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSupport::ResetStore();
        TestSupport::PutMemo({"１", "電話", "山田"});
        Store.RebuildIndex();
        Platform::StartRecording();
        std::string error;
        ASSERT_TRUE(Commands::BeginReceive(link, file, error)) << error;
        {
            // The limit lasts as long as this block, so it covers the receiving and the closing of
            // the file but not the loading that follows.
            TestSupport::FileSizeLimit limit(c.Room);
            ASSERT_TRUE(limit.Ok());
            // Cut into pieces that split lines, as serial events do.
            for (std::size_t p = 0; p < memos.size(); p += 11) {
                // Pieces of 11 bytes ignore line and character borders, so the session has to join
                // them again; substr shortens the last piece by itself.
                ReceiveChunk(link, memos.substr(p, 11));
            }
            ReceiveChunk(link, "\x1A");
            EXPECT_EQ(link.LinkState, LinkIdle) << "the receive still runs to its end byte";
            // The count follows the lines that arrived, not those that reached the disk, so it is
            // 3 even when the file took nothing of them.
            EXPECT_EQ(link.ReceivedCount, 3);
            CloseReceiveFile(link);
        }
        // The first failure has to outlive the closing of the file, because FinishReceive reads it
        // from the session afterwards. BeginReceive must clear it, or the last case would fail
        // with the error of the one before.
        EXPECT_EQ(link.LinkReceiveError, c.WriteFailed ? EFBIG : 0);
        const Commands::ReceiveOutcome outcome = Commands::FinishReceive(link, Store, file);
        EXPECT_FALSE(outcome.Cancelled);
        EXPECT_EQ(outcome.WriteFailed, c.WriteFailed);
        // A part is never loaded: with room up to the last memo the file holds two whole memos,
        // yet none is added.
        EXPECT_EQ(outcome.Added, c.Added);
        EXPECT_EQ(Store.RecordCount, 1 + c.Added);
        EXPECT_EQ(Store.Record[0].Text, S("山田"));
        const auto& msgs = Platform::RecordedMessages();
        if (c.WriteFailed) {
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0].Text, expected);
            EXPECT_EQ(msgs[0].Flags, Platform::vbExclamation);
        } else {
            EXPECT_TRUE(msgs.empty());
        }
        EXPECT_FALSE(TestSupport::FileExists(file));
    }
}

// A cancelled receive says nothing of its receive file: nothing is loaded either way.
TEST_F(LinkCommandTest, CancelledReceiveWithAFailedWriteIsOnlyCancelled)
{
    const std::string file = dir.File("ReadData.$$$");
    std::string error;
    ASSERT_TRUE(Commands::BeginReceive(link, file, error)) << error;
    {
        // No room at all, so the very first write fails.
        TestSupport::FileSizeLimit limit(0);
        ASSERT_TRUE(limit.Ok());
        ReceiveChunk(link, TestSupport::MemoFileBytes({{"あ", "仕事", "会議"}}));
    }
    EXPECT_EQ(link.LinkReceiveError, EFBIG);
    // The chunk carried no end byte, so the link is still receiving and is put to idle here, as a
    // cancel would leave it.
    link.LinkState = LinkIdle;
    link.CancelFlag = 1;
    const Commands::ReceiveOutcome outcome = Commands::FinishReceive(link, Store, file);
    EXPECT_TRUE(outcome.Cancelled);
    // The session does hold EFBIG, but the cancel takes precedence: the outcome does not report
    // the failure and no message is shown.
    EXPECT_FALSE(outcome.WriteFailed);
    EXPECT_EQ(Store.RecordCount, 0);
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_FALSE(TestSupport::FileExists(file));
}

} // namespace

TEST_F(LinkCommandTest, ReceivedBytesAreShiftJisWhateverTheyLookLike)
{
    // The organizer's bytes that happen to be valid UTF-8 are still its Shift-JIS.
    const std::string looksUtf8
        = TestSupport::MemoFileHeader() + "\"D\",\" \",\"" + S("あ") + "\",\"\",\"\xE3\x81\x82\"\r\n";
    // Both settings would read these bytes as UTF-8 あ and turn them into its Shift-JIS form, 82
    // A0. The stored text must instead be the three bytes as received, so the load has to put the
    // setting aside and restore it afterwards.
    for (TextInput::Encoding e : {TextInput::Encoding::Auto, TextInput::Encoding::Utf8}) {
        TestSupport::ResetStore();
        TextInput::SetEncoding(e);
        const std::string file = dir.File("ReadData.$$$");
        std::string error;
        ASSERT_TRUE(Commands::BeginReceive(link, file, error)) << error;
        ASSERT_EQ(::write(link.LinkReceiveFd, looksUtf8.data(), looksUtf8.size()),
                  static_cast<ssize_t>(looksUtf8.size()));
        link.LinkState = LinkIdle;
        link.CancelFlag = 0;
        const Commands::ReceiveOutcome outcome = Commands::FinishReceive(link, Store, file);
        EXPECT_EQ(outcome.Load, LoadResult::Loaded);
        ASSERT_EQ(Store.RecordCount, 1);
        EXPECT_EQ(Store.Record[0].Text, "\xE3\x81\x82");
        EXPECT_EQ(TextInput::CurrentEncoding(), e) << "the setting is back";
    }
}

namespace {

// The steps of a transfer as a front end sees them, in order.
struct HookLog
{
    std::vector<std::string> Steps;
    // The hooks hold a pointer to this log, so it must stay alive and in place for as long as they
    // are in use.
    Commands::TransferHooks Hooks(bool waitAfterRefusal)
    {
        Commands::TransferHooks hooks;
        hooks.Message = [this](const std::string& text) { Steps.push_back("message: " + text); };
        hooks.WaitAfterRefusal = waitAfterRefusal;
        hooks.Started = [this] {
            Steps.push_back("started");
            return true;
        };
        hooks.Waiting = [this] { Steps.push_back("waiting"); };
        hooks.Ended = [this] { Steps.push_back("ended"); };
        return hooks;
    }
};

TEST_F(LinkCommandTest, ReceiveRunsFromThePortSettingsToTheLoadedMemos)
{
    TestSupport::RecordingPort port;
    link.Port = &port;
    link.PortNumber = 3;
    link.PortSpeed = "4800";
    link.PortHandshaking = 1;
    const std::string stream
        = TestSupport::OrganizerSim::Stream({TestSupport::OrganizerSim::DataLine(" ", "か", "買い物", "パン"),
                                             TestSupport::OrganizerSim::DataLine("*", "さ", "趣味", "釣り")});
    // The organizer's bytes come in during the wait, one piece a turn.
    std::size_t at = 0;
    // Each turn hands over the next 9 bytes until the stream's end byte makes the link idle and
    // ends the wait. A wait that ran on would soon ask substr for a start behind the end of the
    // stream, which throws, so it cannot loop unnoticed.
    link.WaitTurn = [&] {
        ASSERT_TRUE(port.IsOpen());
        ReceiveChunk(link, stream.substr(at, 9));
        at += 9;
    };
    std::vector<std::string> counts;
    link.Progress = [&counts](const std::string& c) { counts.push_back(c); };
    HookLog log;
    const std::string file = dir.File("ReadData.$$$");
    const Commands::ReceiveOutcome outcome = Commands::RunReceive(link, Store, file, std::string(), log.Hooks(true));
    EXPECT_EQ(log.Steps, (std::vector<std::string> {"started", "waiting", "ended"}));
    EXPECT_EQ(port.Port, 3);
    // The speed comes from the session; the rest is fixed: no parity, 8 data bits, 1 stop bit.
    EXPECT_EQ(port.Settings, "4800,n,8,1");
    EXPECT_EQ(port.Handshake, 1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(outcome.Refused);
    EXPECT_FALSE(outcome.Cancelled);
    EXPECT_EQ(outcome.Load, LoadResult::Loaded);
    EXPECT_EQ(outcome.Added, 2);
    // Progress is told once for each memo line, as text with a blank before the number.
    EXPECT_EQ(counts, (std::vector<std::string> {" 1", " 2"}));
    EXPECT_EQ(link.LinkState, LinkIdle);
    EXPECT_EQ(link.LinkReceiveFd, -1);
    EXPECT_FALSE(TestSupport::FileExists(file));
}

TEST_F(LinkCommandTest, RefusedPortSettingEndsAReceiveAtOnceOrWaitsForTheCancel)
{
    for (const bool wait : {false, true}) {
        SCOPED_TRACE(wait);
        TestSupport::RecordingPort port;
        port.RefuseSettings = true;
        // A session of its own for each pass, so that the cancel flag and link state of one do not
        // reach the other.
        LinkSession session;
        session.Port = &port;
        int turns = 0;
        // Plays the user pressing cancel during the wait: the flag marks the receive as cancelled
        // and the idle state ends the wait, hence a single turn.
        session.WaitTurn = [&] {
            ++turns;
            session.CancelFlag = 1; // "中止"
            session.LinkState = LinkIdle;
        };
        HookLog log;
        const std::string file = dir.File("ReadData.$$$");
        const Commands::ReceiveOutcome outcome
            = Commands::RunReceive(session, Store, file, std::string(), log.Hooks(wait));
        const std::string told = "message: " + port.ErrorText();
        // A refusal that is waited out ends as a cancelled receive, not a refused one, and reports
        // all its steps. Without the wait it comes back at once as refused, with neither "waiting"
        // nor "ended", so a front end cannot count on Ended to clean up there.
        if (wait) {
            EXPECT_EQ(log.Steps, (std::vector<std::string> {"started", told, "waiting", "ended"}));
            EXPECT_FALSE(outcome.Refused);
            EXPECT_TRUE(outcome.Cancelled);
            EXPECT_EQ(turns, 1);
        } else {
            EXPECT_EQ(log.Steps, (std::vector<std::string> {"started", told}));
            EXPECT_TRUE(outcome.Refused);
            EXPECT_EQ(turns, 0);
        }
        EXPECT_FALSE(port.IsOpen()) << "a refused setting keeps the port closed";
        EXPECT_EQ(session.LinkState, LinkIdle);
        EXPECT_EQ(session.LinkReceiveFd, -1);
        EXPECT_FALSE(TestSupport::FileExists(file));
        EXPECT_EQ(Store.RecordCount, 0);
    }
}

TEST_F(LinkCommandTest, SendStartsOnTheOpenPortAndEndsWithItClosed)
{
    TestSupport::PutMemo({"あ", "仕事", "会議"});
    Store.RebuildIndex();
    TestSupport::RecordingPort port;
    port.DrainAtOnce = true;
    link.Port = &port;
    HookLog log;
    ASSERT_TRUE(Commands::StartSend(link, LinkSendingAll, log.Hooks(false)));
    // A start that succeeds calls none of the hooks, so the log is still empty when the refused
    // start below adds its single message.
    EXPECT_TRUE(log.Steps.empty());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(link.LinkState, LinkSendingAll);
    // Sends the memos, closes the port and puts the link back to idle. The text goes out as
    // Shift-JIS, and the last byte is 0x1A, the same end byte that stops a receive.
    Commands::FinishSend(link, Store);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(link.LinkState, LinkIdle);
    EXPECT_NE(port.All().find(S("会議")), std::string::npos);
    EXPECT_EQ(port.All().back(), '\x1A');

    // A refused setting: the message, and with nothing to wait for the link is idle again.
    TestSupport::RecordingPort refusing;
    refusing.RefuseSettings = true;
    link.Port = &refusing;
    EXPECT_FALSE(Commands::StartSend(link, LinkSendingAll, log.Hooks(false)));
    EXPECT_EQ(log.Steps, (std::vector<std::string> {"message: " + refusing.ErrorText()}));
    EXPECT_FALSE(refusing.IsOpen());
    EXPECT_EQ(link.LinkState, LinkIdle);
}

} // namespace
