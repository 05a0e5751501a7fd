#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
