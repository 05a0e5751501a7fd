// The secret-memo commands both front ends run: the bytes a typed password
// becomes, the unlock command, and the window and palnote-cli agreeing on
// every password the window can set.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>

#include "commands/secret.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "platform/uihooks.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/state.h"
#include "text/password.h"
#include "ui/formmain.h"

#include <sys/stat.h>

using TestSupport::S;

namespace {

// The tests follow a password from typing to unlocking. PasswordBytes turns the typed UTF-8 into
// the bytes that are hashed, and UnlockSecrets compares them with the stored form and makes the
// secret memos visible in Store. The last test does this through the real window and through
// palnote-cli as a separate process, with the saved settings as the link between them. The hasher
// and the busy hooks are process-wide replacements, so what a test installs stays until it is
// replaced.
class SecretCommandTest : public TestSupport::MainWindowTest
{
};

// Works on a copy, so the caller's bytes stay as they are whatever the hashing does to its
// argument.
std::string Stored(const std::string& bytes)
{
    std::string plain = bytes;
    return MakePasswordHash(plain);
}

TEST(PasswordBytes, ShiftJisWhereEveryCharacterHasAFormElseUtf8)
{
    EXPECT_EQ(Commands::PasswordBytes("abc"), "abc");
    EXPECT_EQ(Commands::PasswordBytes("秘密"), S("秘密"));
    // 😀 has no Shift-JIS form: the whole text stays UTF-8, as the window has stored it.
    EXPECT_EQ(Commands::PasswordBytes("a😀"), "a😀");
    EXPECT_EQ(Commands::PasswordBytes(""), "");
}

TEST_F(SecretCommandTest, UnlockOutcomes)
{
    struct Case
    {
        const char* Name;
        std::string StoredForm;
        const char* Typed;
        Commands::UnlockResult Result;
        std::vector<std::string> Messages;
    };
    const std::string hashed = Stored(S("秘密"));
    // The hash was made from the Shift-JIS bytes of 秘密 while the typed text is UTF-8, so the right
    // case succeeds only if the typed text is converted before it is checked. Typing nothing
    // counts as cancelling and gives no message, unlike a wrong password.
    const Case cases[] = {
        {"no password set", "", "秘密", Commands::UnlockResult::NoPassword, {"パスワードは未設定です"}},
        {"nothing typed", hashed, "", Commands::UnlockResult::Cancelled, {}},
        {"wrong", hashed, "himitsu", Commands::UnlockResult::Wrong, {"パスワードが違います"}},
        {"right", hashed, "秘密", Commands::UnlockResult::Unlocked, {}},
        {"right, plain text of an earlier version", S("abc"), "abc", Commands::UnlockResult::Unlocked, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSupport::ResetStore();
        TestSupport::PutMemo({"あ", "仕事", "秘密のメモ", true});
        Store.RebuildIndex();
        Platform::StartRecording();
        // UnlockSecrets can rewrite the stored form, so it gets a copy that is compared with the
        // original at the end.
        std::string stored = c.StoredForm;
        int asked = 0;
        const auto ask = [&] {
            ++asked;
            return std::string(c.Typed);
        };
        EXPECT_EQ(Commands::UnlockSecrets(Store, stored, ask, false), c.Result);
        // Without a stored password there is nothing to compare with, so the user must not be
        // asked at all.
        EXPECT_EQ(asked, c.StoredForm.empty() ? 0 : 1);
        EXPECT_EQ(TestSupport::MessageTexts(), c.Messages);
        const bool unlocked = c.Result == Commands::UnlockResult::Unlocked;
        EXPECT_EQ(Store.SecretShown, unlocked);
        // The only memo is secret, so the visible count is 1 after an unlock and 0 otherwise.
        EXPECT_EQ(Store.VisibleCount, unlocked ? 1 : 0);
        EXPECT_EQ(stored, c.StoredForm) << "nothing is rehashed without rehashLegacy";
    }
}

TEST_F(SecretCommandTest, LegacyPasswordIsRehashedOnlyWhenAHashCanBeMade)
{
    std::string stored = S("abc");
    const auto ask = [] { return std::string("abc"); };
    ASSERT_EQ(Commands::UnlockSecrets(Store, stored, ask, true), Commands::UnlockResult::Unlocked);
    EXPECT_TRUE(IsPasswordHash(stored));
    std::string again = "abc";
    EXPECT_EQ(CheckPassword(again, stored), PasswordCheck::Right);

    // Locked again, so that the second unlock has something to do.
    Store.SecretShown = false;
    // With a hasher that fails, the unlock must still succeed: the password was right, and only
    // the change to a hash is given up.
    Commands::SetPasswordHasher(TestSupport::FailingPasswordHasher);
    std::string legacy = S("abc");
    ASSERT_EQ(Commands::UnlockSecrets(Store, legacy, ask, true), Commands::UnlockResult::Unlocked);
    EXPECT_EQ(legacy, S("abc")) << "the plain value stays rather than losing the password";
}

// Making a hash and checking one take a noticeable moment: both run under the busy
// pointer, which is back before a message says how it went.
int BusyDepth = 0;
// BusyDepth returns to 0 after every balanced use, so it cannot tell one use from none; this count
// only rises and shows that the pointer did appear.
int BusyBegun = 0;
// Starts at -1, a depth that balanced hooks never reach, so a hasher that was never called is not
// mistaken for one called without the pointer.
int DepthWhileHashing = -1;

// Notes the depth at the moment of hashing, then makes a real hash, so that HashNewPassword
// carries on as usual.
bool HasherThatSeesTheBusyPointer(std::string& plain, std::string& stored)
{
    DepthWhileHashing = BusyDepth;
    stored = MakePasswordHash(plain);
    return true;
}

TEST_F(SecretCommandTest, HashingAndCheckingRunUnderTheBusyPointer)
{
    BusyDepth = BusyBegun = 0;
    Platform::SetBusyHooks([] { ++BusyBegun, ++BusyDepth; }, [] { --BusyDepth; });
    Commands::SetPasswordHasher(HasherThatSeesTheBusyPointer);
    std::string plain = "秘密";
    std::string stored;
    ASSERT_TRUE(Commands::HashNewPassword(plain, stored));
    EXPECT_EQ(DepthWhileHashing, 1);
    EXPECT_EQ(BusyDepth, 0);
    Commands::SetPasswordHasher(nullptr);

    for (const char* typed : {"himitsu", "秘密"}) {
        SCOPED_TRACE(typed);
        BusyBegun = 0;
        std::string hashed = Stored("秘密");
        // The result is left aside: what counts is that one check begins the busy pointer exactly
        // once and has ended it on return, whichever password was typed.
        Commands::UnlockSecrets(
            Store, hashed, [&] { return std::string(typed); }, false);
        EXPECT_EQ(BusyBegun, 1);
        EXPECT_EQ(BusyDepth, 0);
    }
    Platform::SetBusyHooks(nullptr, nullptr);
}

// A password set in the window unlocks alike in the window and in
// palnote-cli list --include-secret, whatever characters it holds.
TEST_F(SecretCommandTest, WindowAndCliAgreeOnEveryPassword)
{
    struct Case
    {
        const char* Name;
        const char* Set; // set through "パスワード設定"
        const char* Typed; // typed when unlocking
        bool Unlocks;
    };
    const Case cases[] = {
        {"plain Shift-JIS", "秘密abc", "秘密abc", true},
        {"a character without a Shift-JIS form", "a😀", "a😀", true},
        {"wrong", "秘密abc", "秘密abd", false},
        {"empty", "秘密abc", "", false},
    };
    // One open and one secret memo: the window lists 1 line while locked and 2 once unlocked.
    TestSupport::WriteBytes(
        dir.File("memo.txt"),
        TestSupport::MemoFileBytes({{"あ", "仕事", "見えるメモ"}, {"か", "私用", "秘密のメモ", true}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The window sets the password and writes it to palnote.ini.
        std::remove(Ini().c_str());
        TestSupport::ResetStore();
        Open();
        // The same answer is queued twice because setting a password takes two inputs, the
        // password and its repetition.
        Platform::InputBox::SetNextAnswer(U8(c.Set));
        Platform::InputBox::SetNextAnswer(U8(c.Set));
        w->Menu_SetSecret->trigger();
        // The window that unlocks is a new one and palnote-cli is another process, so the password
        // must be on disk before this window goes.
        w->WriteSettings();
        w.reset();

        // The window unlocks.
        TestSupport::ResetStore();
        Open(QString::fromStdString(dir.File("memo.txt")));
        ASSERT_EQ(w->List1->count(), 1);
        Platform::StartRecording();
        Platform::InputBox::SetNextAnswer(U8(c.Typed));
        w->Menu_CancelSecret->trigger();
        const bool windowUnlocked = w->List1->count() == 2;
        w.reset();

        // palnote-cli unlocks with the same typing.
        const TestSupport::ProcessResult r = TestSupport::RunProcess(
            {PALNOTE_CLI_PATH, "list", "--include-secret", "memo.txt"}, std::string(c.Typed) + "\n", dir.Path());
        // Both signs are needed: a successful status alone would not show that the secret memo was
        // listed.
        const bool cliUnlocked = r.ExitCode == 0 && r.Out.find("秘密のメモ") != std::string::npos;

        EXPECT_EQ(windowUnlocked, c.Unlocks);
        EXPECT_EQ(cliUnlocked, c.Unlocks) << r.Err;
        if (!c.Unlocks) {
            // A wrong password and an empty one both end with status 1, and neither may let the
            // secret text through to the output.
            EXPECT_EQ(r.ExitCode, 1);
            EXPECT_EQ(r.Out.find("秘密のメモ"), std::string::npos);
        }
    }
}

// The password's hash makes palnote.ini its owner's alone, also one that was open to others.
TEST(StoredPassword, MakesTheSettingsFileTheOwnersAlone)
{
    TestSupport::TempDir dir;
    const std::string ini = dir.File("palnote.ini");
    TestSupport::WriteBytes(ini, "[Position]\r\nTop=1\r\n");
    ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
    ASSERT_TRUE(Commands::WriteStoredPassword(Stored("abc"), ini));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// No password, no hash: the window writes the empty one at every close, and the
// settings file keeps its mode.
TEST(StoredPassword, EmptyOneLeavesTheSettingsFilesMode)
{
    TestSupport::TempDir dir;
    const std::string ini = dir.File("palnote.ini");
    TestSupport::WriteBytes(ini, "[Position]\r\nTop=1\r\n");
    ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
    ASSERT_TRUE(Commands::WriteStoredPassword("", ini));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

} // namespace
