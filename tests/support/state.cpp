#include "tests/support/state.h"
#include "tests/support/messagebox.h"

#include "commands/secret.h"
#include "formats/memofile.h"
#include "formats/textinput.h"
#include "platform/atomicfile.h"
#include "platform/messagebox.h"
#include "platform/serial/portlist.h"
#include "platform/uihooks.h"
#include "store/layout.h"
#include "store/memostore.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace TestSupport {

namespace {

std::vector<std::function<void()>>& FurtherResets()
{
    static std::vector<std::function<void()>> resets;
    return resets;
}

bool OffersAChoice(int flags)
{
    return (flags & 7) != Platform::vbOKOnly;
}

// Not recording: a box with a choice fails; a plain message goes where the program's default sends it.
int UnrecordedBox(const std::string& text, int flags, const std::string& title)
{
    if (OffersAChoice(flags)) {
        ADD_FAILURE() << "message box nobody scripted: \"" << text << "\"";
        return SafeAnswer(flags);
    }
    std::cerr << title << ": " << text << std::endl;
    return Platform::vbOK;
}

int UnscriptedRecordedBox(const std::string& text, int flags, const std::string&)
{
    if (OffersAChoice(flags)) {
        ADD_FAILURE() << "message box nobody scripted: \"" << text << "\"";
        return SafeAnswer(flags);
    }
    return Platform::vbOK;
}

void ResetCore()
{
    ResetStore();
    Commands::SetPasswordHasher(nullptr);

    TextInput::SetEncoding(TextInput::Encoding::Auto);
    TextInput::TakeReplaced();

    SetSerialPortSource(nullptr);
    SetSerialByIdFolder(QString());
    Platform::SetWriteFaultHook(nullptr);
    Platform::SetYieldHook(nullptr);
    Platform::SetBusyHooks(nullptr, nullptr);

    Platform::StartRecording(); // empties the record and the queued answers
    Platform::StopRecording();
    Platform::SetMsgBoxHandler(UnrecordedBox);
    Platform::SetUnscriptedAnswerHandler(UnscriptedRecordedBox);
    Platform::SetBeepHandler(nullptr);
}

class ResetAroundEachTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { ResetModuleState(); }
    void OnTestEnd(const ::testing::TestInfo&) override { ResetModuleState(); }
};

} // namespace

void ResetStore()
{
    Store.RecordCount = MaxMemos;
    Store.Clear();
    Store.SecretShown = false;
    Store.FillCategoryCodeTable();
    std::fill(std::begin(Store.CategoryTable), std::end(Store.CategoryTable), CategoryEntry());
}

int SafeAnswer(int flags)
{
    switch (flags & 7) {
    case Platform::vbOKCancel:
    case Platform::vbYesNoCancel:
    case 5: // retry, cancel
        return Platform::vbCancel;
    case Platform::vbYesNo:
        return Platform::vbNo;
    case 2: // abort, retry, ignore
        return 3;
    default:
        return Platform::vbOK;
    }
}

void ResetModuleState()
{
    ResetCore();
    for (const auto& reset : FurtherResets()) {
        reset();
    }
}

void AddModuleStateReset(std::function<void()> reset)
{
    FurtherResets().push_back(std::move(reset));
}

void ResetModuleStateAroundEachTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetAroundEachTest);
}

} // namespace TestSupport
