#include "platform/messagebox.h"
#include "tests/support/messagebox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Without a window or a handler a message goes to standard error as one line,
// and the box is answered as if its first button were pressed.
TEST(MessageBoxTest, WithoutAHandlerAMessageIsOneLineOnStandardError)
{
    struct Case
    {
        const char* text;
        int flags;
        const char* title;
        const char* line;
        int answer;
    };
    const Case cases[] = {
        {"ファイルがありません", Platform::vbExclamation, "", "PALNOTE: ファイルがありません\n", Platform::vbOK},
        {"保存しますか？", Platform::vbYesNoCancel | Platform::vbQuestion, "MEMO", "MEMO: 保存しますか？\n",
         Platform::vbYes},
        {"一行目\n二行目", Platform::vbYesNo, "", "PALNOTE: 一行目\n二行目\n", Platform::vbYes},
    };
    Platform::SetMsgBoxHandler(nullptr);
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const int answer = Platform::MsgBox(c.text, c.flags, c.title);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.text;
        EXPECT_EQ(answer, c.answer) << c.text;
    }
}

// A warning (the exclamation icon) is preceded by one beep: its own, or the one its
// caller has just given. No other box beeps by itself, and a beep serves one box only.
TEST(MessageBoxTest, AWarningIsPrecededByExactlyOneBeep)
{
    using Platform::vbExclamation;
    struct Case
    {
        const char* name;
        std::function<void()> calls;
        const char* heard; // what the handlers saw, in order
        const char* recorded; // the boxes as the tests record them, "+" for a beep before
        int beeps;
    };
    const Case cases[] = {
        {"warning", [] { Platform::MsgBox("w", vbExclamation); }, "beep w ", "+w ", 1},
        {"warning with buttons", [] { Platform::MsgBox("w", Platform::vbYesNoCancel | vbExclamation); }, "beep w ",
         "+w ", 1},
        {"caller beeped", [] { Platform::Beep(), Platform::MsgBox("w", vbExclamation); }, "beep w ", "+w ", 1},
        {"two warnings", [] { Platform::MsgBox("w", vbExclamation), Platform::MsgBox("v", vbExclamation); },
         "beep w beep v ", "+w +v ", 2},
        {"beep used by the box before",
         [] { Platform::Beep(), Platform::MsgBox("i", Platform::vbInformation), Platform::MsgBox("w", vbExclamation); },
         "beep i beep w ", "+i +w ", 2},
        {"beep forgotten", [] { Platform::Beep(), Platform::ForgetBeep(), Platform::MsgBox("w", vbExclamation); },
         "beep beep w ", "+w ", 2},
        {"question", [] { Platform::MsgBox("q", Platform::vbYesNo | Platform::vbQuestion); }, "q ", "q ", 0},
        {"information", [] { Platform::MsgBox("i", Platform::vbInformation); }, "i ", "i ", 0},
        {"no icon", [] { Platform::MsgBox("o", Platform::vbOKOnly); }, "o ", "o ", 0},
        {"quiet warning", [] { Platform::QuietMsgBox("f", vbExclamation); }, "f ", "f ", 0},
    };
    std::string heard;
    Platform::StopRecording();
    Platform::SetBeepHandler([&heard] { heard += "beep "; });
    Platform::SetMsgBoxHandler([&heard](const std::string& text, int, const std::string&) {
        heard += text + " ";
        return Platform::vbOK;
    });
    for (const Case& c : cases) {
        heard.clear();
        Platform::ForgetBeep();
        c.calls();
        EXPECT_EQ(heard, c.heard) << c.name;

        Platform::StartRecording();
        Platform::SetNextAnswer(Platform::vbOK);
        Platform::SetNextAnswer(Platform::vbOK);
        c.calls();
        std::string recorded;
        for (const Platform::ShownMessage& m : Platform::RecordedMessages()) {
            recorded += (m.Beeped ? "+" : "") + m.Text + " ";
        }
        EXPECT_EQ(recorded, c.recorded) << c.name;
        EXPECT_EQ(Platform::RecordedBeeps(), c.beeps) << c.name;
        Platform::StopRecording();
    }
    Platform::SetBeepHandler(nullptr);
    Platform::SetMsgBoxHandler(nullptr);
}

} // namespace
