// Settings the main window reads at start and writes back at close; a settings
// file that cannot be written is reported at close.
#include "commands/secret.h"
#include "formats/linkstream.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "text/password.h"
#include "text/sjistext.h"
#include "ui/formmain.h"

namespace {

class SettingsTest : public TestSupport::MainWindowTest
{
};

TEST_F(SettingsTest, ImportCodesMissingOrEmptyReadAsTheFullWidthBlank)
{
    FormMain* form = Open(QString(), "[Import]\nLog_C=\nLog_M=ログ\n");
    EXPECT_EQ(form->Log_C, Sjis::SJ("　"));
    EXPECT_EQ(form->Text_C, Sjis::SJ("　"));
    EXPECT_EQ(form->Log_M, Sjis::SJ("ログ"));
    EXPECT_EQ(form->Text_M, "");
}

// What the window reads from an empty palnote.ini is the table's defaults, whatever
// the link settings were before.
TEST_F(SettingsTest, EmptySettingsFileReadsAsTheTablesDefaults)
{
    FormMain* before = Open(QString(), "");
    before->Link.PortNumber = 4;
    before->Link.PortSpeed = "1200";
    before->Link.PortHandshaking = 0;
    FormMain* form = Open(QString(), "");
    EXPECT_EQ(form->Link.PortNumber, Settings::Port.Default);
    EXPECT_EQ(form->Link.PortSpeed, Settings::Speed.Default);
    EXPECT_EQ(form->Link.PortHandshaking, Settings::Handshaking.Default);
    EXPECT_EQ(form->KeepVersions, Settings::Backup.Default != 0);
    EXPECT_EQ(form->Password, Settings::Right.Default);
    EXPECT_EQ(form->Log_M, Settings::Log_M.Default);
    EXPECT_EQ(form->Text_M, Settings::Text_M.Default);
}

TEST_F(SettingsTest, PlainPasswordStaysWhenNoHashCanBeMadeAtClose)
{
    FormMain* form = Open(QString(), "[Position]\nRight=himitsu\n");
    Commands::SetPasswordHasher(TestSupport::FailingPasswordHasher);
    form->WriteSettings();
    EXPECT_EQ(GetPrivateProfileString("Position", "Right", "", 50, Ini()), "himitsu");

    Commands::SetPasswordHasher(nullptr);
    form->WriteSettings();
    const std::string stored = GetPrivateProfileString("Position", "Right", "", 50, Ini());
    EXPECT_TRUE(IsPasswordHash(stored));
    std::string entered = "himitsu";
    EXPECT_EQ(CheckPassword(entered, stored), PasswordCheck::Right);
}

// Closing the window when the settings file cannot be written: the user is told
// that position, link settings and password were not kept.
TEST_F(SettingsTest, UnwritableSettingsFileIsReportedAtClose)
{
    FormMain* f = Open();
    // A regular file where the directory should be: no user, root included, can write below it.
    TestSupport::WriteBytes(dir.File("notadir"), "x");
    f->SettingsPath = QString::fromStdString(dir.File("notadir")) + QStringLiteral("/palnote.ini");
    Platform::StartRecording();
    EXPECT_TRUE(f->Form_Unload());
    const auto& shown = Platform::RecordedMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text,
              "設定ファイル（" + dir.File("notadir") + "/palnote.ini）に書き込めませんでした。\n"
                  + "ウィンドウの位置、通信条件とパスワードは保存されていません");
    EXPECT_EQ(shown[0].Flags, Platform::vbExclamation);
    EXPECT_TRUE(shown[0].Beeped);
}

TEST_F(SettingsTest, WritableSettingsFileClosesWithoutAWord)
{
    FormMain* f = Open();
    Platform::StartRecording();
    EXPECT_TRUE(f->Form_Unload());
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_EQ(GetPrivateProfileString("Option", "Speed", "", 50, Ini()), "9600");
}

} // namespace
