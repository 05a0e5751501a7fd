// Closing the main window while a transfer runs.
#include "formats/linkstream.h"
#include "platform/messagebox.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "ui/formmain.h"

#include <QApplication>

namespace {

// Sets the link state by hand to stand for a running transfer and checks that closing or exiting
// leaves the window open meanwhile.
class CloseDuringTransferTest : public TestSupport::MainWindowTest
{
};

TEST_F(CloseDuringTransferTest, CloseIsRefusedWhileATransferRunsAndWorksAfterIt)
{
    FormMain* form = Open();
    form->Link.LinkState = LinkReceiving;
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    form->Link.LinkState = LinkIdle;
    EXPECT_TRUE(form->close());
}

TEST_F(CloseDuringTransferTest, ExitRefusedWhileATransferRunsKeepsTheChangesMarked)
{
    FormMain* form = Open();
    form->Dirty = true;
    Platform::StartRecording();
    Platform::SetNextAnswer(Platform::vbNo); // do not save
    form->Link.LinkState = LinkReceiving;
    form->Menu_Exit_Click();
    EXPECT_TRUE(form->isVisible());
    // The No answer would discard the changes, but a refused exit must keep them marked.
    EXPECT_TRUE(form->Dirty);
    // Left at LinkReceiving, the link would still refuse a later close.
    form->Link.LinkState = LinkIdle;
}

} // namespace
