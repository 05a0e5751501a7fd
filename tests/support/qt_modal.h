#pragma once
// Driving the program's own modal dialogs from a test.
//
// A command such as AddBotn_Click() opens a dialog with exec() and returns
// only when it closes. Arrange the dialog's handling first, then run the command:
//
//     TestSupport::OnNextModal([](QWidget* dialog) {
//         auto* memo = qobject_cast<FormMemo*>(dialog);
//         memo->Text1->setPlainText("...");
//         memo->Command1->click();          // must close the dialog
//     });
//     MainForm->AddBotn_Click();
//     EXPECT_TRUE(TestSupport::ModalWasHandled());
//
// A timer polls QApplication::activeModalWidget() every 10 ms; the first modal
// widget that is not already open when OnNextModal was called gets the action.
// Should it still be open timeoutMs after the action (or should none appear),
// it is rejected and the test fails, so no test can hang on a dialog.
// Several OnNextModal calls queue up for dialogs that open one after another.
//
// Message boxes, file dialogs and input boxes are not modal widgets here: script
// them through Platform::SetNextAnswer / CommonDialog / InputBox instead.

#include <QPoint>
#include <QString>
#include <functional>

class QListWidget;
class QWidget;

namespace TestSupport {

void OnNextModal(std::function<void(QWidget* dialog)> action, int timeoutMs = 5000);
// True when every queued action has run (and reset for the next test).
bool ModalWasHandled();
// Drops queued actions that have not run.
void ClearModalActions();

// Clicks a child button by its objectName (returns false when absent or disabled).
bool ClickChild(QWidget* parent, const QString& objectName);

// Mouse and keyboard input as the user gives it (sent to the widget directly).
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

// Processes events for ms milliseconds (to let timers and queued signals run).
void Pump(int ms = 0);

} // namespace TestSupport
