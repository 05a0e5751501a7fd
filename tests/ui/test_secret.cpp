// Secret memos and the password: setting and changing it, unlocking, the
// stored form in palnote.ini, and secret memos kept out of the lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QListWidget>
#include <QPlainTextEdit>

#include "commands/secret.h"
#include "formats/linkstream.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "tests/support/dialogs.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "tests/support/recording_port.h"
#include "text/password.h"
#include "text/sjistext.h"
#include "ui/formmain.h"

using TestSupport::MainWindow;
using TestSupport::S;

namespace {

// Both the recorded message boxes and the scripted input boxes are compared against this title.
const char* const SetTitle = "パスワード設定";
const char* const UnlockTitle = "シークレット解除";
// The scripted box reports this prompt with its "\r\n" intact. The test with real input boxes
// expects the same two lines joined by a bare "\n".
const char* const UnlockPrompt = "シークレット機能を解除します\r\nパスワードを入力してください";

// A category line: the name padded to 20 bytes, then the code in brackets.
std::string CatLine(const char* name, const char* code)
{
    // The name must be at most 20 bytes: the subtraction is unsigned, so a longer one would wrap
    // to a huge count and the string constructor would throw. "A" gets 19 spaces before the
    // bracket.
    return std::string(name) + std::string(20 - std::string(name).size(), ' ') + "[" + code + "]";
}

bool Verifies(const std::string& stored, const char* plainUtf8)
{
    // CheckPassword takes a non-const reference and wipes it, so the text needs a local of its
    // own.
    std::string entered = S(plainUtf8);
    // RightLegacy counts as a match too, so a true result says nothing about how the password is
    // stored. Tests that care about the form also assert IsPasswordHash.
    return CheckPassword(entered, stored) != PasswordCheck::Wrong;
}

std::string Hash(const char* plainUtf8)
{
    // MakePasswordHash wipes its argument and cannot bind to a temporary, hence the named copy. An
    // empty result would mean that hashing failed.
    std::string p = S(plainUtf8);
    return MakePasswordHash(p);
}

void Answer(const std::vector<const char*>& answers)
{
    // Answers are consumed in the order of the prompts, so a password change needs the current
    // password first and then the new one twice. A further call adds to the queue.
    for (const char* a : answers) {
        TestSupport::ScriptedInputBox::SetNextAnswer(U8(a));
    }
}

class SecretTest : public ::testing::Test
{
protected:
    // Gives each test an empty record of message boxes. Tests that count boxes per step start the
    // recording again in between.
    void SetUp() override { Platform::StartRecording(); }
};

// What the real input boxes showed: whether they masked the typing, and their prompts.
struct AskedBox
{
    QLineEdit::EchoMode Echo;
    std::string Prompt;
};

// Answers the real input boxes that open, in turn, with the answers; a box
// beyond them gets the empty text, as a cancelled box would.
class InputBoxAnswerer
{
public:
    explicit InputBoxAnswerer(std::vector<QString> answers)
    {
        // Adds three null strings as spare answers. With {pw, pw} five actions are registered, so
        // an unexpected third box is still answered instead of blocking the test, and the size
        // check on Asked then reports it.
        answers.resize(answers.size() + 3);
        for (const QString& answer : answers) {
            // The action holds this and its own copy of the answer, because the vector is gone
            // once the constructor returns. The object must outlive the pending actions, which is
            // why the destructor clears them.
            TestSupport::OnNextModal(
                [this, answer](QWidget* modal) {
                    auto* d = qobject_cast<QInputDialog*>(modal);
                    if (!d) {
                        // A different kind of dialog is reported and closed, so that its modal
                        // loop ends and the test can go on to fail normally.
                        ADD_FAILURE() << "unexpected modal " << modal->metaObject()->className();
                        modal->close();
                        return;
                    }
                    Asked.push_back({d->textEchoMode(), d->labelText().toStdString()});
                    d->setTextValue(answer);
                    // Queued, so the box is accepted from its own event loop after this callback
                    // has returned, not while the callback is still using it.
                    QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
                },
                10000);
        }
    }
    // The spare answers were not needed.
    ~InputBoxAnswerer() { TestSupport::ClearModalActions(); }
    // One entry per input box in the order they opened, so the size also tells how many prompts
    // were shown.
    std::vector<AskedBox> Asked;

private:
    // As a member it lasts as long as the answerer, and it is destroyed after the destructor body
    // has cleared the pending actions.
    TestSupport::RealDialogs real_;
};

} // namespace

// Runs the set-password command once per row, each on a new window. Without an existing password
// it asks for the new one twice; with one it asks for the current password first. The last prompt
// shows how far the dialogue got before it ended.
TEST_F(SecretTest, SetPasswordOutcomes)
{
    struct Case
    {
        const char* Name;
        const char* Existing; // plain text of the current password, nullptr = none
        bool ExistingPlain; // stored as an earlier version did
        std::vector<const char*> Answers;
        const char* Message; // nullptr = no box
        int Flags;
        bool Beep;
        const char* LastPrompt;
        // When set, the new password must verify, be stored hashed, and the old one must no longer
        // pass.
        const char* NowVerifies; // nullptr = unchanged
    } cases[] = {
        {"first run",
         nullptr,
         false,
         {"abc", "abc"},
         "パスワードは設定されました\nパスワードを忘れないでください",
         0,
         false,
         "もう一度パスワードを入力してください",
         "abc"},
        {"empty new",
         nullptr,
         false,
         {""},
         "パスワードは設定されませんでした",
         0,
         true,
         "新しいパスワードを入力してください",
         nullptr},
        {"mismatch",
         nullptr,
         false,
         {"abc", "abd"},
         "１度目と２度目のパスワードが違います\nパスワードは設定されませんでした",
         0,
         true,
         "もう一度パスワードを入力してください",
         nullptr},
        {"second cancelled",
         nullptr,
         false,
         {"abc", ""},
         "１度目と２度目のパスワードが違います\nパスワードは設定されませんでした",
         0,
         true,
         "もう一度パスワードを入力してください",
         nullptr},
        {"current cancelled", "old", false, {""}, nullptr, 0, false, "現在のパスワードを入力してください", nullptr},
        {"current wrong",
         "old",
         false,
         {"Old"},
         "パスワードが違います",
         Platform::vbExclamation,
         true,
         "現在のパスワードを入力してください",
         nullptr},
        {"change",
         "old",
         false,
         {"old", "新しい", "新しい"},
         "パスワードは設定されました\nパスワードを忘れないでください",
         0,
         false,
         "もう一度パスワードを入力してください",
         "新しい"},
        {"change plain",
         "old",
         true,
         {"old", "x", "x"},
         "パスワードは設定されました\nパスワードを忘れないでください",
         0,
         false,
         "もう一度パスワードを入力してください",
         "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MainWindow w;
        // Restarted after the window is built, so neither the previous row's box nor one from
        // construction enters the count below.
        Platform::StartRecording();
        std::string before;
        if (c.Existing) {
            before = c.ExistingPlain ? S(c.Existing) : Hash(c.Existing);
        }
        w->Password = before;
        Answer(c.Answers);
        w->Menu_SetSecret_Click();

        const auto& shown = Platform::RecordedMessages();
        if (c.Message) {
            // Must stop the test on failure, since the next lines index the first message.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].Text, c.Message);
            EXPECT_EQ(shown[0].Flags, c.Flags);
            EXPECT_EQ(shown[0].Title, SetTitle);
            EXPECT_EQ(shown[0].Beeped, c.Beep);
        } else {
            EXPECT_TRUE(shown.empty());
        }
        EXPECT_EQ(TestSupport::ScriptedInputBox::LastPrompt().toStdString(), c.LastPrompt);
        EXPECT_EQ(TestSupport::ScriptedInputBox::LastTitle().toStdString(), SetTitle);
        if (c.NowVerifies) {
            // Checked separately because Verifies would also accept a password left in plain text.
            EXPECT_TRUE(IsPasswordHash(w->Password));
            EXPECT_TRUE(Verifies(w->Password, c.NowVerifies));
            if (c.Existing) {
                EXPECT_FALSE(Verifies(w->Password, c.Existing));
            }
        } else {
            // Compares the stored bytes instead of verifying. The hash is salted, so even hashing
            // the same password again would show up here.
            EXPECT_EQ(w->Password, before);
        }
    }
}

TEST_F(SecretTest, StoredFormIsShortHashedAndNeverThePassword)
{
    std::string ini;
    {
        MainWindow w;
        Answer({"SeCreT-12", "SeCreT-12"});
        w->Menu_SetSecret_Click();
        const std::string kept = w->Password;
        ASSERT_TRUE(w.Close());
        ini = TestSupport::ReadBytes(w.IniPath());
        const std::string stored = GetPrivateProfileString("Position", "Right", "", 50, w.IniPath());
        // Equality with the value held in memory shows that the hash came back whole from a read
        // limited to a size of 50.
        EXPECT_EQ(stored, kept);
        EXPECT_LE(stored.size(), 49u);
        EXPECT_TRUE(IsPasswordHash(stored));
        EXPECT_TRUE(Verifies(stored, "SeCreT-12"));
    }
    EXPECT_EQ(ini.find("SeCreT-12"), std::string::npos);
    // The lower-case spelling is searched as well, so a case-folded copy of the password would
    // also be found.
    EXPECT_EQ(ini.find("secret-12"), std::string::npos);
}

// The steps share one window and build on each other: no password, wrong answer, empty answer,
// right answer, second unlock, then a password change while unlocked.
TEST_F(SecretTest, UnlockNotSetWrongEmptyRightAndTwice)
{
    MainWindow w;
    w.AddMemo("あ", "A", "open");
    w.AddMemo("あ", "A", "hidden", true);
    w.Refresh();
    ASSERT_EQ(w->List1->count(), 1);

    // Clears what the scripted box remembers, so that an empty last prompt below proves that no
    // box was opened.
    TestSupport::ScriptedInputBox::ClearScript();
    w->Menu_CancelSecret_Click();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "パスワードは未設定です");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbInformation);
    EXPECT_EQ(Platform::RecordedMessages()[0].Title, UnlockTitle);
    EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
    EXPECT_TRUE(TestSupport::ScriptedInputBox::LastPrompt().isEmpty()); // nothing was asked

    w->Password = Hash("pw");
    const std::string stored = w->Password;
    Platform::StartRecording();
    // Differs from the password in case alone, so the comparison must be case-sensitive.
    Answer({"PW"});
    w->Menu_CancelSecret_Click();
    EXPECT_EQ(TestSupport::ScriptedInputBox::LastPrompt().toStdString(), UnlockPrompt);
    EXPECT_EQ(TestSupport::ScriptedInputBox::LastTitle().toStdString(), UnlockTitle);
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "パスワードが違います");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
    EXPECT_FALSE(Store.SecretShown);
    EXPECT_EQ(w->List1->count(), 1);
    EXPECT_EQ(w->Password, stored);

    Platform::StartRecording();
    // An empty answer counts as cancelling: it leaves the memos locked but, unlike a wrong
    // password, shows no message.
    Answer({""});
    w->Menu_CancelSecret_Click();
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_FALSE(Store.SecretShown);

    Answer({"pw"});
    w->Menu_CancelSecret_Click();
    // The record was just found empty, so this single message belongs to the successful unlock.
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "シークレットを解除しました");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, 0);
    EXPECT_FALSE(Platform::RecordedMessages()[0].Beeped);
    EXPECT_TRUE(Store.SecretShown);
    EXPECT_EQ(TestSupport::ListLines(w.get()), (std::vector<std::string> {"open", "hidden"}));

    // Unlocking again is a no-op that neither asks for the password nor shows a message.
    Platform::StartRecording();
    TestSupport::ScriptedInputBox::ClearScript();
    w->Menu_CancelSecret_Click();
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_TRUE(TestSupport::ScriptedInputBox::LastPrompt().isEmpty());

    // A new password while unlocked keeps the secret memos in view.
    Answer({"pw", "pw2", "pw2"});
    w->Menu_SetSecret_Click();
    EXPECT_TRUE(Store.SecretShown);
    EXPECT_EQ(w->List1->count(), 2);
}

TEST_F(SecretTest, PlainTextPasswordFromAnEarlierVersionUnlocksAndIsStoredHashed)
{
    // The password goes in through the ini text, so the test covers the loading of a plain-text
    // value as well as its replacement.
    const std::string ini = "[Position]\r\nRight=" + S("ひみつ") + "\r\n";
    MainWindow w(ini);
    w.AddMemo("あ", "A", "hidden", true);
    w.Refresh();
    // Loading leaves the plain text as it is; the hash replaces it after a correct answer.
    ASSERT_EQ(w->Password, S("ひみつ"));

    // A prefix of the password, which must not pass as a match.
    Answer({"ひみ"});
    w->Menu_CancelSecret_Click();
    EXPECT_FALSE(Store.SecretShown);
    EXPECT_EQ(w->Password, S("ひみつ")); // a wrong answer changes nothing

    Answer({"ひみつ"});
    w->Menu_CancelSecret_Click();
    EXPECT_TRUE(Store.SecretShown);
    EXPECT_EQ(w->List1->count(), 1);

    ASSERT_TRUE(w.Close());
    const std::string stored = GetPrivateProfileString("Position", "Right", "", 50, w.IniPath());
    // Needed beside the next check, which a value still in plain text would pass too.
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_TRUE(Verifies(stored, "ひみつ"));
    EXPECT_EQ(TestSupport::ReadBytes(w.IniPath()).find(S("ひみつ")), std::string::npos);
}

TEST_F(SecretTest, UnlockRefreshesTheListOfEveryMode)
{
    struct Case
    {
        int16_t Mode;
        std::vector<std::string> Lines;
    } cases[] = {
        {ModeCategoryList, {CatLine("A", "あ"), CatLine("S", "さ")}},
        {ModeIndividualList, {"a1", "a-secret", "a2"}},
        {ModeSearchResult, {"a1", "a-secret", "a2", "s-secret"}},
        {ModeAllList, {"a1", "a-secret", "a2", "s-secret"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        // A new window per mode: the expected lines assume that Store starts locked and holds just
        // this row's memos.
        MainWindow w;
        w.AddMemo("あ", "A", "a1");
        w.AddMemo("あ", "A", "a-secret", true);
        w.AddMemo("あ", "A", "a2");
        w.AddMemo("さ", "S", "s-secret", true);
        w.Refresh();
        w->Password = Hash("pw");
        // The mode is chosen while still locked, so the secret lines must come from the refresh
        // done by the unlock, not from switching modes.
        TestSupport::ShowListMode(w.get(), c.Mode, 1);
        Answer({"pw"});
        w->Menu_CancelSecret_Click();
        EXPECT_EQ(w->Lists.ListMode, c.Mode);
        EXPECT_EQ(TestSupport::ListLines(w.get()), c.Lines);
        if (c.Mode == ModeIndividualList) {
            // Refilling the list must leave the first memo selected and its text in the editor.
            EXPECT_EQ(w->List1->currentRow(), 0);
            EXPECT_EQ(w->Text1->toPlainText().toStdString(), "a1");
        }
        // Every line stands for the memo it shows.
        for (int i = 0; i < w->List1->count() && c.Mode != ModeCategoryList; ++i) {
            // The item's data is a position in VisibleIndex, not a memo index, so finding the text
            // takes two steps: position, then VisibleIndex, then the memo. Category lines stand
            // for no single memo and are skipped.
            const int p = w->List1->item(i)->data(Qt::UserRole).toInt();
            ASSERT_LT(p, Store.VisibleCount);
            EXPECT_EQ(ToQ(Store.GetMemoText(Store.VisibleIndex[p])), w->List1->item(i)->text());
        }
    }
}

TEST_F(SecretTest, LockedSecretMemosAreInNoListYetSavedAndSent)
{
    MainWindow w;
    w.AddMemo("あ", "A", "open");
    w.AddMemo("か", "K", "only-secret", true);
    w.AddMemo("あ", "A", "a-secret", true);
    w.Refresh();
    EXPECT_EQ(TestSupport::ListLines(w.get()), std::vector<std::string> {"open"});
    w->Bunrui_Botn_Click();
    // K is absent because its one memo is secret, while A stays listed for its open memo.
    EXPECT_EQ(TestSupport::ListLines(w.get()), std::vector<std::string> {CatLine("A", "あ")});
    w->KobetuBotn_Click();
    EXPECT_EQ(TestSupport::ListLines(w.get()), std::vector<std::string> {"open"});

    const std::string file = w.Dir().File("memo.txt");
    TestSupport::ScriptedFileDialog::SetNextFileName(QString::fromStdString(file));
    EXPECT_TRUE(w->Menu_Save_As_Click());
    const std::string saved = TestSupport::ReadBytes(file);
    // Saving must not go by the visible list: the locked memo is written with its category, and
    // its line carries "*" in the first field.
    EXPECT_NE(saved.find("\"*\",\"" + S("か") + "\",\"K\",\"only-secret\""), std::string::npos);
    EXPECT_NE(saved.find("a-secret"), std::string::npos);

    TestSupport::RecordingPort port;
    port.DrainAtOnce = true;
    LinkSession link;
    link.Port = &port;
    link.LinkState = LinkSendingAll;
    SendData(link, Store);
    EXPECT_NE(port.All().find("only-secret"), std::string::npos);
    EXPECT_NE(port.All().find("a-secret"), std::string::npos);
    // Saving and sending reach the secret memos without unlocking them, so the one open memo is
    // still all that is visible.
    EXPECT_FALSE(Store.SecretShown);
    EXPECT_EQ(Store.VisibleCount, 1);
}

TEST_F(SecretTest, EveryPromptIsAMaskedBoxAndThePasswordIsNeverShown)
{
    const QString pw = QStringLiteral("Zq7-pass");
    MainWindow w;
    w.AddMemo("あ", "A", "hidden", true);
    w.Refresh();
    TestSupport::ScriptedInputBox::ClearScript();
    {
        InputBoxAnswerer answerer({pw, pw});
        w->Menu_SetSecret_Click();
        ASSERT_EQ(answerer.Asked.size(), 2u);
        EXPECT_EQ(answerer.Asked[0].Prompt, "新しいパスワードを入力してください");
        EXPECT_EQ(answerer.Asked[1].Prompt, "もう一度パスワードを入力してください");
        for (const AskedBox& b : answerer.Asked) {
            EXPECT_EQ(b.Echo, QLineEdit::Password) << b.Prompt;
        }
    }
    {
        // The current password comes first, then the new one twice. This leaves "other" as the
        // password, which the next block needs to unlock.
        InputBoxAnswerer answerer({pw, QStringLiteral("other"), QStringLiteral("other")});
        w->Menu_SetSecret_Click();
        ASSERT_EQ(answerer.Asked.size(), 3u);
        EXPECT_EQ(answerer.Asked[0].Prompt, "現在のパスワードを入力してください");
        EXPECT_EQ(answerer.Asked[0].Echo, QLineEdit::Password);
    }
    {
        InputBoxAnswerer answerer({QStringLiteral("other")});
        w->Menu_CancelSecret_Click();
        ASSERT_EQ(answerer.Asked.size(), 1u);
        EXPECT_EQ(answerer.Asked[0].Prompt, "シークレット機能を解除します\nパスワードを入力してください");
        EXPECT_EQ(answerer.Asked[0].Echo, QLineEdit::Password);
    }
    EXPECT_TRUE(Store.SecretShown);
    // The recording has run since the test began, so this covers the messages of both password
    // settings and of the unlock.
    for (const Platform::ShownMessage& m : Platform::RecordedMessages()) {
        EXPECT_EQ(m.Text.find(pw.toStdString()), std::string::npos) << m.Text;
        EXPECT_EQ(m.Text.find("other"), std::string::npos) << m.Text;
    }
    EXPECT_EQ(w->Password.find("other"), std::string::npos);
}

TEST_F(SecretTest, HashingThatFailsKeepsThePasswordAndSaysSo)
{
    const std::string failure = "メモリーが不足しているため、パスワードを設定できませんでした\n"
                                "パスワードは設定されませんでした";
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "changing" : "first");
        MainWindow w;
        Platform::StartRecording();
        // The first pass starts without a password and the second with one, because a failure must
        // preserve either state.
        const std::string before = existing ? Hash("old") : std::string();
        w->Password = before;
        Commands::SetPasswordHasher(TestSupport::FailingPasswordHasher);
        if (existing) {
            // Goes into the queue ahead of the new password, since changing takes three answers
            // and a first setting takes two.
            Answer({"old"});
        }
        Answer({"new", "new"});
        w->Menu_SetSecret_Click();
        ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
        EXPECT_EQ(Platform::RecordedMessages()[0].Text, failure);
        EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
        EXPECT_EQ(Platform::RecordedMessages()[0].Title, SetTitle);
        EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
        // A failed hash can come back as an empty text. Storing that would turn "old" into no
        // password at all, so the previous value must survive unchanged.
        EXPECT_EQ(w->Password, before);
        Commands::SetPasswordHasher(nullptr);
    }

    // A plain-text password whose hash cannot be made still unlocks and stays as it was.
    MainWindow w("[Position]\r\nRight=" + S("ひみつ") + "\r\n");
    w.AddMemo("あ", "A", "hidden", true);
    w.Refresh();
    Platform::StartRecording();
    Commands::SetPasswordHasher(TestSupport::FailingPasswordHasher);
    Answer({"ひみつ"});
    w->Menu_CancelSecret_Click();
    EXPECT_TRUE(Store.SecretShown);
    // The unlock does not depend on the rewrite: the answer matched the plain text, and with no
    // hash to replace it that text is kept.
    EXPECT_EQ(w->Password, S("ひみつ"));
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    // The single message is the usual success text, so the failed rewrite is not reported to the
    // user.
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "シークレットを解除しました");
}
