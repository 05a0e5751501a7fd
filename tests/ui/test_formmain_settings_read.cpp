// Settings the main window reads at start and writes back at close.
#include "platform/profile.h"
#include "tests/support/gui_mainwindow.h"
#include "text/password.h"
#include "text/sjistext.h"
#include "ui/formmain.h"

namespace {

// Opens the main window over a short settings text, checks which fields it fills, and calls
// WriteSettings to check what goes back into the same file.
class SettingsReadTest : public TestSupport::MainWindowTest
{
};

TEST_F(SettingsReadTest, ImportCodesMissingOrEmptyReadAsTheFullWidthBlank)
{
    FormMain* form = Open(QString(), "[Import]\nLog_C=\nLog_M=ログ\n");
    EXPECT_EQ(form->Log_C, Sjis::SJ("　"));
    EXPECT_EQ(form->Text_C, Sjis::SJ("　"));
    EXPECT_EQ(form->Log_M, Sjis::SJ("ログ"));
    EXPECT_EQ(form->Text_M, "");
}

bool FailingHasher(std::string& plain, std::string&)
{
    // Wipes the plain text before failing, so the second test shows that the stored password
    // survives a hasher that has already blanked the string it was given.
    plain.assign(plain.size(), '\0');
    return false;
}

TEST_F(SettingsReadTest, PlainPasswordStaysWhenNoHashCanBeMadeAtClose)
{
    FormMain* form = Open(QString(), "[Position]\nRight=himitsu\n");
    SetPasswordHasher(FailingHasher);
    form->WriteSettings();
    EXPECT_EQ(GetPrivateProfileString("Position", "Right", "", 50, Ini()), "himitsu");

    // With null set in place of the failing hasher, the next write replaces the plain password by
    // a hash that CheckPassword accepts.
    SetPasswordHasher(nullptr);
    form->WriteSettings();
    const std::string stored = GetPrivateProfileString("Position", "Right", "", 50, Ini());
    EXPECT_TRUE(IsPasswordHash(stored));
    std::string entered = "himitsu";
    EXPECT_EQ(CheckPassword(entered, stored), PasswordCheck::Right);
}

} // namespace
