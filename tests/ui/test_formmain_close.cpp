// Closing the main window while a transfer runs.
#include "formats/linkstream.h"
#include "tests/support/gui_mainwindow.h"
#include "ui/formmain.h"

#include <QApplication>

namespace {

class CloseDuringTransferTest : public TestSupport::MainWindowTest
{
};

TEST_F(CloseDuringTransferTest, CloseIsRefusedWhileATransferRunsAndWorksAfterIt)
{
    FormMain* form = Open();
    LinkState = LinkReceiving;
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    LinkState = LinkIdle;
    EXPECT_TRUE(form->close());
}

} // namespace
