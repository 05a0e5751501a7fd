// Closing the window when the settings file cannot be written: the user is told
// that position, link settings and password were not kept.
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "tests/support/gui_mainwindow.h"
#include "ui/formmain.h"

#include <QDir>

using namespace TestSupport;

namespace {

class SettingsWriteTest : public MainWindowTest
{
};

TEST_F(SettingsWriteTest, UnwritableSettingsFileIsReportedAtClose)
{
    FormMain* f = Open();
    // A regular file where the directory should be: no user, root included, can write below it.
    WriteBytes(dir.File("notadir"), "x");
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

TEST_F(SettingsWriteTest, WritableSettingsFileClosesWithoutAWord)
{
    FormMain* f = Open();
    Platform::StartRecording();
    EXPECT_TRUE(f->Form_Unload());
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    EXPECT_EQ(GetPrivateProfileString("Option", "Speed", "", 50, Ini()), "9600");
}

} // namespace
