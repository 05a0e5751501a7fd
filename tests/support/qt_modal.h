#pragma once
// Driving the program's own modal dialogs, and user input, from a test.
//
// A command such as AddBotn_Click() opens a dialog with exec() and returns
// only when it closes. Arrange the dialog's handling first, then run the command:
//
//     TestSupport::WhenModal<FormMemo>([](FormMemo* memo) {
//         memo->Text1->setPlainText("...");
//         QTest::mouseClick(memo->Command1, Qt::LeftButton);   // closes the dialog
//     });
//     w->AddBotn_Click();
//     EXPECT_TRUE(TestSupport::ModalWasHandled());
//
// A timer polls QApplication::activeModalWidget() every 10 ms; the first modal
// widget that is not already open when the action was queued gets the action.
// Should it still be open timeoutMs after the action (or should none appear),
// it is rejected and the test fails, so no test can hang on a dialog.
// Several actions queue up for dialogs that open one after another.
//
// Message boxes, file dialogs and input boxes are not modal widgets here: script
// them through Platform::SetNextAnswer / CommonDialog / InputBox instead. One
// that a test did not script fails the test (see tests/support/state.h), unless
// a RealDialogs lets the real input box or file dialog open for an action here
// to answer.

#include <QApplication>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

class QAction;
class QListWidget;
class QMenu;
class QProcess;

namespace TestSupport {

// Runs action on the next modal widget that opens. A dialog still open timeoutMs
// after the action fails the test and is rejected.
void OnNextModal(std::function<void(QWidget* dialog)> action, int timeoutMs = 5000);

// Runs fn on the next modal widget, which must be a T (else the test fails).
// A dialog fn leaves open is rejected at once, without a failure; none of
// class T within timeoutMs fails the test.
template<class T> void WhenModal(std::function<void(T*)> fn, int timeoutMs = 5000);

// True when every queued action has run without a failure (and reset for the next test).
bool ModalWasHandled();
// Drops queued actions that have not run.
void ClearModalActions();

// From now on for ms milliseconds, any modal window that opens is a failure
// and is closed again (also when a command runs it while the test waits).
void FailOnModal(int ms);

// While one lives, an input box or file dialog nobody scripted opens for real
// (for a modal action to answer) instead of failing the test.
class RealDialogs
{
public:
    RealDialogs();
    ~RealDialogs();
    RealDialogs(const RealDialogs&) = delete;
    RealDialogs& operator=(const RealDialogs&) = delete;
    static bool Allowed();
};

// Clicks a child button by its objectName (returns false when absent or disabled).
bool ClickChild(QWidget* parent, const QString& objectName);

// Mouse and keyboard input as the user gives it, through QtTest.
void MouseClick(QWidget* w, const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier);
void MouseDoubleClick(QWidget* w, const QPoint& pos);
// A click or double-click on a line of a list widget (its viewport gets the events).
void ClickRow(QListWidget* list, int row, Qt::KeyboardModifiers mods = Qt::NoModifier);
void DoubleClickRow(QListWidget* list, int row);
// A key press and release; text is what the key types ("" for none).
void Key(QWidget* w, int key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier);
// Types every character of text into w, one key press each ('\n' as Return).
void Type(QWidget* w, const QString& text);
// A key as the window system delivers it to window's top-level: shortcuts and
// Alt access keys apply (the window is activated first).
void WindowKey(QWidget* window, int key, Qt::KeyboardModifiers mods = Qt::NoModifier);

// Opens a menu as the user does: a click on its title in the menu bar (or on
// its item in the parent menu), so its aboutToShow runs as it would. False
// when it did not open (its title is disabled or hidden). Close it with hide().
bool OpenMenu(QMenu* menu);
// Chooses a menu item as the user does: opens its menu and clicks the item.
// False, and nothing runs, when the user could not: the item, or a menu on
// the way to it, is disabled or hidden once the menu is open.
bool ChooseMenuItem(QAction* item);

// Processes events for ms milliseconds (to let timers and queued signals run).
void Pump(int ms = 0);
// Waits at most ms for a child process to end while this process's events run (a
// child that asks this process something needs them); true when it ended.
bool EndsWhilePumping(QProcess* process, int ms);
// Waits at most ms, while this process's events run, for a child copy of the
// window program to listen on socket (it does once its window is up), or to end.
void WaitUntilListening(QProcess* process, const QString& socket, int ms);

namespace Detail {
void QueueModal(std::function<void(QWidget*)> action, int timeoutMs, const char* awaited);
void RejectLater(QWidget* dialog);
} // namespace Detail

template<class T> void WhenModal(std::function<void(T*)> fn, int timeoutMs)
{
    Detail::QueueModal(
        [fn = std::move(fn)](QWidget* modal) {
            T* dialog = qobject_cast<T*>(modal);
            if (!dialog) {
                ADD_FAILURE() << "modal " << modal->metaObject()->className() << " where a "
                              << T::staticMetaObject.className() << " was awaited";
                Detail::RejectLater(modal);
                return;
            }
            QPointer<QWidget> guard(dialog);
            fn(dialog);
            if (guard && guard->isVisible()) {
                Detail::RejectLater(guard.data());
            }
        },
        timeoutMs, T::staticMetaObject.className());
}

} // namespace TestSupport
