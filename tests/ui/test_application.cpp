// Running out of memory inside the window program: the user is told and the
// program goes on with its memos.
#include "platform/messagebox.h"
#include "tests/support/messagebox.h"
#include "ui/application.h"

#include <gtest/gtest.h>

#include <new>

namespace {

TEST(OutOfMemory, WorkThatRunsOutOfMemoryIsReportedAndTheProgramGoesOn)
{
    Platform::StartRecording();
    int after = 0;
    const bool result = RunOrReportOutOfMemory([]() -> bool { throw std::bad_alloc(); }, true);
    ++after; // reached: nothing ended the program
    EXPECT_TRUE(result) << "the fallback stands for the work's result";
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, OutOfMemoryMessage);
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
    EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
    EXPECT_EQ(after, 1);
    Platform::StopRecording();
}

TEST(OutOfMemory, WorkThatFinishesGivesItsOwnResultAndNoMessage)
{
    Platform::StartRecording();
    EXPECT_TRUE(RunOrReportOutOfMemory([] { return true; }));
    EXPECT_FALSE(RunOrReportOutOfMemory([] { return false; }, true));
    EXPECT_TRUE(Platform::RecordedMessages().empty());
    Platform::StopRecording();
}

} // namespace
