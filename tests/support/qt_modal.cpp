#include "tests/support/qt_modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <deque>
#include <gtest/gtest.h>

// Exported by Qt Gui; the key path of the window system, shortcuts included.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);

namespace TestSupport {

namespace {

struct Pending
{
    std::function<void(QWidget*)> action;
    int timeoutMs = 5000;
    QPointer<QWidget> before; // the modal open when the action was queued
};

struct State
{
    std::deque<Pending> queue;
    QTimer* timer = nullptr;
    QPointer<QWidget> handled; // dialog the last action ran on
    QElapsedTimer sinceAction; // for the close watchdog
    QElapsedTimer sinceQueued; // for "no dialog appeared"
    int handledTimeout = 5000;
    bool failed = false;
};

State& state()
{
    static State s;
    return s;
}

void CloseStuck(QWidget* w)
{
    if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
    } else {
        w->close();
    }
}

void Tick()
{
    State& s = state();
    if (s.handled) {
        if (s.handled->isVisible() && QApplication::activeModalWidget() == s.handled.data()) {
            if (s.sinceAction.elapsed() > s.handledTimeout) {
                ADD_FAILURE() << "modal dialog " << s.handled->objectName().toStdString()
                              << " still open after its test action";
                s.failed = true;
                QWidget* w = s.handled.data();
                s.handled = nullptr;
                CloseStuck(w);
            }
            return;
        }
        s.handled = nullptr;
    }
    if (s.queue.empty()) {
        s.timer->stop();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    Pending& next = s.queue.front();
    if (!modal || modal == next.before.data() || !modal->isVisible()) {
        if (s.sinceQueued.elapsed() > next.timeoutMs * 4) {
            // No dialog came; the command under test has long returned.
            s.queue.pop_front();
            s.sinceQueued.restart();
        }
        return;
    }
    Pending p = std::move(s.queue.front());
    s.queue.pop_front();
    s.handled = modal;
    s.handledTimeout = p.timeoutMs;
    s.sinceAction.restart();
    s.sinceQueued.restart();
    p.action(modal);
}

} // namespace

void OnNextModal(std::function<void(QWidget*)> action, int timeoutMs)
{
    State& s = state();
    if (!s.timer) {
        s.timer = new QTimer(qApp);
        s.timer->setInterval(10);
        QObject::connect(s.timer, &QTimer::timeout, Tick);
    }
    s.queue.push_back({std::move(action), timeoutMs, QApplication::activeModalWidget()});
    s.sinceQueued.restart();
    s.timer->start();
}

bool ModalWasHandled()
{
    State& s = state();
    const bool ok = s.queue.empty() && !s.failed;
    s.queue.clear();
    s.failed = false;
    return ok;
}

void ClearModalActions()
{
    state().queue.clear();
}

bool ClickChild(QWidget* parent, const QString& objectName)
{
    auto* b = parent->findChild<QAbstractButton*>(objectName);
    if (!b || !b->isEnabled()) {
        return false;
    }
    b->click();
    return true;
}

void MouseClick(QWidget* w, const QPoint& pos, Qt::KeyboardModifiers mods)
{
    const QPointF global = w->mapToGlobal(QPointF(pos));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(w, &release);
}

void MouseDoubleClick(QWidget* w, const QPoint& pos)
{
    MouseClick(w, pos);
    const QPointF global = w->mapToGlobal(QPointF(pos));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void ClickRow(QListWidget* list, int row, Qt::KeyboardModifiers mods)
{
    list->scrollToItem(list->item(row));
    MouseClick(list->viewport(), list->visualItemRect(list->item(row)).center(), mods);
}

void DoubleClickRow(QListWidget* list, int row)
{
    list->scrollToItem(list->item(row));
    MouseDoubleClick(list->viewport(), list->visualItemRect(list->item(row)).center());
}

void Key(QWidget* w, int key, const QString& text, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

void Type(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            Key(w, Qt::Key_Return, QStringLiteral("\r"));
        } else {
            const int key
                = c.isLetterOrNumber() && c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
            Key(w, key, QString(c));
        }
    }
}

void WindowKey(QWidget* window, int key, Qt::KeyboardModifiers mods)
{
    QWidget* top = window->window();
    top->activateWindow();
    QElapsedTimer t;
    t.start();
    while (QApplication::activeWindow() != top && t.elapsed() < 2000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QWindow* handle = top->windowHandle();
    if (!handle) {
        return;
    }
    qt_handleKeyEvent(handle, QEvent::KeyPress, key, mods);
    qt_handleKeyEvent(handle, QEvent::KeyRelease, key, mods);
    QApplication::processEvents();
}

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

} // namespace TestSupport
