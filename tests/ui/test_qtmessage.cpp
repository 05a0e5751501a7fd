// The real message box: the arrow pointer inside long work, and the window it belongs to.
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "tests/support/messagebox.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The window a box that comes up now would belong to: the box's parent, seen while it asks.
QWidget* OwnerOfTheNextBox()
{
    QPointer<QWidget> owner;
    bool shown = false;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = true;
            owner = box->parentWidget();
            box->close();
        } else if (ticks > 250) {
            timer.stop();
        }
    });
    timer.start();
    Platform::MsgBox("パスワードは設定されました", Platform::vbOKOnly);
    EXPECT_TRUE(shown);
    return owner;
}

// When no window is active (an input box or file dialog has just closed, and the
// window manager has not yet given the focus back), a box belongs to the window
// that was active last and is still shown, not to none, which would put it
// anywhere on the screen.
TEST(QtMessageOwner, WithNoActiveWindowIsTheLastActiveWindowStillShown)
{
    Platform::StopRecording();
    Platform::InstallQtHandlers();
    QWidget main;
    QWidget help;
    main.setWindowTitle(QStringLiteral("MEMO (無題)"));
    help.setWindowTitle(QStringLiteral("ヘルプ"));
    main.show();
    help.show();
    auto* input = new QWidget;
    input->setWindowTitle(QStringLiteral("パスワード設定"));
    const struct
    {
        std::vector<QWidget*> Activated; // in this order, then none is active
        QWidget* Hidden; // hidden after that, or nullptr
        QWidget* Owner;
    } cases[] = {
        {{&help, &main}, nullptr, &main},
        {{&main, &help}, nullptr, &help},
        {{&help, &main, input}, input, &main},
        {{&main, &help}, &help, &main},
    };
    for (const auto& c : cases) {
        input->show();
        help.show();
        for (QWidget* w : c.Activated) {
            QApplication::setActiveWindow(w);
        }
        if (c.Hidden) {
            c.Hidden->hide();
        }
        input->hide();
        QApplication::setActiveWindow(nullptr);
        ASSERT_EQ(QApplication::activeWindow(), nullptr);
        EXPECT_EQ(OwnerOfTheNextBox(), c.Owner) << c.Owner->windowTitle().toStdString();
    }
    delete input;
}

// A beep given for something else (a key a dialog refuses) is over once the program
// is idle again: a warning that comes up later still has a beep of its own.
TEST(QtMessageBeep, ABeepWithNoBoxIsForgottenOnceTheProgramIsIdle)
{
    Platform::StopRecording();
    Platform::InstallQtHandlers();
    std::string heard;
    Platform::SetBeepHandler([&heard] { heard += "beep "; });
    Platform::SetMsgBoxHandler([&heard](const std::string& text, int, const std::string&) {
        heard += text + " ";
        return Platform::vbOK;
    });
    Platform::Beep();
    QEventLoop idle;
    QTimer::singleShot(20, &idle, &QEventLoop::quit);
    idle.exec();
    Platform::MsgBox("w", Platform::vbExclamation);
    // Within one handler the caller's beep is the warning's.
    Platform::Beep();
    Platform::MsgBox("v", Platform::vbExclamation);
    EXPECT_EQ(heard, "beep beep w beep v ");
    Platform::InstallQtHandlers();
}

} // namespace
