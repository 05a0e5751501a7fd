// The real message box shows the arrow pointer inside long work.
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(QtMessageCursor, ArrowWhileTheBoxAsksThenTheHourglassAgain)
{
    Platform::StopRecording();
    Platform::InstallQtHandlers();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    int shapeWhileAsking = -1;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (QWidget* box = QApplication::activeModalWidget()) {
            shapeWhileAsking = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1;
            box->close();
        } else if (ticks > 250) {
            timer.stop(); // no box came up: let the test fail instead of hanging
        }
    });
    timer.start();
    Platform::MsgBox("テスト", Platform::vbOKOnly);
    timer.stop();

    EXPECT_EQ(shapeWhileAsking, Qt::ArrowCursor);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
