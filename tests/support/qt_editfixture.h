#pragma once
// A main window over a fresh store, run in a temporary current directory, for
// the tests of the secret, category change, search, move, Edit menu and help
// commands; and a way to act inside a modal dialog that a command opens.

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

class FormMain;

namespace EditTest {

class MainWindow
{
public:
    // ini: contents of palnote.ini (Shift-JIS bytes), written before the window loads.
    explicit MainWindow(const std::string& ini = std::string());
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    FormMain* operator->() const { return w_.get(); }
    FormMain* get() const { return w_.get(); }
    const TestSupport::TempDir& Dir() const { return dir_; }
    std::string IniPath() const { return dir_.File("palnote.ini"); }

    // Appends a live memo (UTF-8 literals) and returns its slot.
    int AddMemo(const char* code, const char* name, const char* text, bool secret = false);
    // RebuildIndex and the all list.
    void Refresh();
    // Closes the window as the user does (settings written); true when it closed.
    bool Close();

private:
    TestSupport::TempDir dir_;
    std::string oldDir_;
    std::unique_ptr<FormMain> w_;
};

// The texts (UTF-8) of the main list's lines, in order.
std::vector<std::string> ListLines(const FormMain* w);
// Memo texts (UTF-8) of the visible positions first .. first + n - 1.
std::vector<std::string> VisibleTexts(int first, int n);
// Selects exactly the given rows of the main list, as the user's clicks do.
void SelectRows(FormMain* w, const std::vector<int>& rows);
// Shows the list of a mode as its button does; the search list (which only the
// search opens) is built as the search leaves it, with searchRow selected.
void ShowListMode(FormMain* w, int16_t mode, int searchRow = 0);

// Calls fn with the first modal dialog of class T that becomes active within
// timeoutMs, from inside its event loop. If none comes, a failure is recorded.
// Any modal window still open after fn (or the time-out) is rejected, so a
// test never waits on a dialog nobody answers.
template<class T> void WhenModal(std::function<void(T*)> fn, int timeoutMs = 5000)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=]() {
        QWidget* modal = QApplication::activeModalWidget();
        T* dialog = qobject_cast<T*>(modal);
        if (dialog) {
            timer->stop();
            QPointer<QWidget> guard(dialog);
            fn(dialog);
            if (guard && guard->isVisible()) {
                QMetaObject::invokeMethod(guard.data(), "reject", Qt::QueuedConnection);
            }
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
            if (modal) {
                modal->close();
            }
        } else {
            return;
        }
        timer->deleteLater();
        delete clock;
    });
    timer->start();
}

// From now on for ms milliseconds, any modal window that opens is a failure
// and is closed again (also when a command runs it while the test waits).
void FailOnModal(int ms);
// Lets events run for ms milliseconds.
void Pump(int ms);

} // namespace EditTest
