/*
 * Lets a test answer modal dialogs, which block the code that opens them, and drives widgets,
 * menus and child processes as a user would. A test queues an action first and then runs the
 * command. A shared 10 ms timer, which also fires inside the dialog's event loop, hands each new
 * modal window to the action at the front of the queue. The queue, the dialog handled last and the
 * failure mark sit in one static State, so they have to be cleared between tests.
 */
#include "tests/support/qt_modal.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <deque>

namespace TestSupport {

namespace {

struct Pending
{
    std::function<void(QWidget*)> action;
    int timeoutMs = 5000;
    const char* awaited = nullptr; // the class WhenModal waits for
    // A QPointer turns null when its widget is destroyed, so a later dialog at the same address is
    // not taken for the old one.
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
    // A count, not a flag, so that RealDialogs objects can be nested.
    int realDialogs = 0;
};

State& Shared()
{
    static State s;
    return s;
}

// Rejecting a dialog makes its exec() return as cancelled; other windows have no reject and are
// closed.
void CloseStuck(QWidget* w)
{
    if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
    } else {
        w->close();
    }
}

// Each tick first deals with the dialog that already had its action, and turns to the queue only
// when that one is gone or covered by another modal window.
void Tick()
{
    State& s = Shared();
    if (s.handled) {
        // While the handled dialog is still in front, the next action is held back, or it would
        // run on the same dialog. A second dialog opened on top changes the active modal widget
        // and so lets the next action through.
        if (s.handled->isVisible() && QApplication::activeModalWidget() == s.handled.data()) {
            if (s.sinceAction.elapsed() > s.handledTimeout) {
                ADD_FAILURE() << "modal dialog " << s.handled->objectName().toStdString()
                              << " still open after its test action";
                s.failed = true;
                QWidget* w = s.handled.data();
                // Forgotten before closing, so later ticks do not report the same dialog again.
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
    // A window that was already open when the action was queued is not the one it waits for, so an
    // action can queue another for a dialog opened from its own.
    if (!modal || modal == next.before.data() || !modal->isVisible()) {
        // A typed wait gives up after its time-out; an untyped one once the command has long returned.
        if (s.sinceQueued.elapsed() > (next.awaited ? next.timeoutMs : next.timeoutMs * 4)) {
            // With the default 5000 ms a typed wait fails the test after 5 s. An untyped one is
            // dropped after 20 s without a message and shows only as false from ModalWasHandled.
            if (next.awaited) {
                ADD_FAILURE() << "no modal " << next.awaited << " appeared";
            }
            s.failed = true;
            s.queue.pop_front();
            s.sinceQueued.restart();
        }
        return;
    }
    // The entry leaves the queue and the state is updated before the action runs. The action may
    // queue more or open a dialog whose event loop calls Tick again, and that call must not find
    // this entry still waiting.
    Pending p = std::move(s.queue.front());
    s.queue.pop_front();
    s.handled = modal;
    s.handledTimeout = p.timeoutMs;
    s.sinceAction.restart();
    // The next entry gets its full time-out from here, not from when it was queued.
    s.sinceQueued.restart();
    p.action(modal);
}

} // namespace

namespace Detail {

void QueueModal(std::function<void(QWidget*)> action, int timeoutMs, const char* awaited)
{
    State& s = Shared();
    // The timer is made on first use and belongs to the application, so a QApplication must exist
    // by then. Tick stops it when the queue is empty, and the start below wakes it again.
    if (!s.timer) {
        s.timer = new QTimer(qApp);
        s.timer->setInterval(10);
        QObject::connect(s.timer, &QTimer::timeout, Tick);
    }
    s.queue.push_back({std::move(action), timeoutMs, awaited, QApplication::activeModalWidget()});
    s.sinceQueued.restart();
    s.timer->start();
}

void RejectLater(QWidget* dialog)
{
    // The rejection waits for the event loop, so the caller can finish first; the guard covers a
    // dialog that was destroyed in between.
    QPointer<QWidget> guard(dialog);
    QTimer::singleShot(0, [guard] {
        if (guard && guard->isVisible()) {
            CloseStuck(guard.data());
        }
    });
}

} // namespace Detail

void OnNextModal(std::function<void(QWidget*)> action, int timeoutMs)
{
    Detail::QueueModal(std::move(action), timeoutMs, nullptr);
}

bool ModalWasHandled()
{
    State& s = Shared();
    // Reading the result also resets it, and actions still waiting are dropped so that they cannot
    // act on a later dialog. A second call therefore returns true unless something was queued or
    // failed since.
    const bool ok = s.queue.empty() && !s.failed;
    s.queue.clear();
    s.failed = false;
    return ok;
}

void ClearModalActions()
{
    State& s = Shared();
    // Only typed waits left in the queue are reported; untyped ones are dropped silently.
    for (const Pending& p : s.queue) {
        if (p.awaited) {
            ADD_FAILURE() << "no modal " << p.awaited << " appeared";
        }
    }
    s.queue.clear();
    s.failed = false;
    s.handled = nullptr;
}

void FailOnModal(int ms)
{
    // Owned by the application, so a watch that outlives its test is still freed.
    auto* timer = new QTimer(QCoreApplication::instance());
    QElapsedTimer clock;
    clock.start();
    timer->setInterval(10);
    // The lambda holds a copy of the started clock, so the time runs from the call to FailOnModal.
    QObject::connect(timer, &QTimer::timeout, [=]() {
        // A tick that comes late belongs to whatever runs next: it only ends the watch.
        if (clock.elapsed() > ms) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className();
            modal->close();
        }
    });
    timer->start();
}

RealDialogs::RealDialogs()
{
    ++Shared().realDialogs;
}

RealDialogs::~RealDialogs()
{
    // The check keeps the count from going below 0.
    if (Shared().realDialogs > 0) {
        --Shared().realDialogs;
    }
}

bool RealDialogs::Allowed()
{
    return Shared().realDialogs > 0;
}

bool ClickChild(QWidget* parent, const QString& objectName)
{
    auto* b = parent->findChild<QAbstractButton*>(objectName);
    // click() does nothing on a disabled button, so that case is reported as false, like a missing
    // child.
    if (!b || !b->isEnabled()) {
        return false;
    }
    b->click();
    return true;
}

void MouseClick(QWidget* w, const QPoint& pos, Qt::KeyboardModifiers mods)
{
    QTest::mouseClick(w, Qt::LeftButton, mods, pos);
}

void MouseDoubleClick(QWidget* w, const QPoint& pos)
{
    // As a mouse gives it: a click, then the second press as a double-click, then its release.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, pos);
}

void ClickRow(QListWidget* list, int row, Qt::KeyboardModifiers mods)
{
    // The row is scrolled into view first, because the rectangle of a hidden row lies outside the
    // viewport and the click would miss it. The viewport is the widget that takes the mouse
    // events, and the rectangle is in its coordinates.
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
    QTest::sendKeyEvent(QTest::Press, w, static_cast<Qt::Key>(key), text, mods);
    QTest::sendKeyEvent(QTest::Release, w, static_cast<Qt::Key>(key), text, mods);
}

void Type(QWidget* w, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n')) {
            Key(w, Qt::Key_Return, QStringLiteral("\r"));
        } else if (c.isHighSurrogate() && i + 1 < text.size()) {
            // A character beyond the BMP comes as one key with both halves.
            Key(w, Qt::Key_unknown, text.mid(i, 2));
            ++i;
        } else {
            // Qt numbers letter keys by their capitals: "a" is sent as key 0x41 with the text "a".
            // Other characters go as an unknown key, and the text alone carries them.
            const int key
                = c.isLetterOrNumber() && c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
            Key(w, key, QString(c));
        }
    }
}

void WindowKey(QWidget* window, int key, Qt::KeyboardModifiers mods)
{
    // The key goes to the native window instead of a widget, so that shortcuts are matched as for
    // a real key press. Shortcuts need an active window, hence the wait of up to 2 s; the key is
    // sent even if that runs out.
    QWidget* top = window->window();
    top->activateWindow();
    (void)QTest::qWaitFor([top] { return QApplication::activeWindow() == top; }, 2000);
    if (QWindow* handle = top->windowHandle()) {
        QTest::keyClick(handle, static_cast<Qt::Key>(key), mods);
        QApplication::processEvents();
    }
}

namespace {

// The menu that shows the action (not a tool bar or a window shortcut).
QMenu* MenuOf(const QAction* action)
{
    for (QObject* o : action->associatedObjects()) {
        if (auto* m = qobject_cast<QMenu*>(o)) {
            return m;
        }
    }
    return nullptr;
}

QMenuBar* BarOf(const QAction* action)
{
    for (QObject* o : action->associatedObjects()) {
        if (auto* b = qobject_cast<QMenuBar*>(o)) {
            return b;
        }
    }
    return nullptr;
}

} // namespace

// Opens the menus from the outermost inwards: for a submenu it first opens the parent by the same
// method, then clicks the submenu's title there. It returns false if a title on the way is
// disabled or hidden.
bool OpenMenu(QMenu* menu)
{
    QAction* title = menu->menuAction();
    if (!title->isEnabled() || !title->isVisible()) {
        return false;
    }
    if (menu->isVisible()) {
        return true;
    }
    if (QMenu* parent = MenuOf(title)) {
        if (!OpenMenu(parent)) {
            return false;
        }
        QTest::mouseClick(parent, Qt::LeftButton, Qt::NoModifier, parent->actionGeometry(title).center());
    } else if (QMenuBar* bar = BarOf(title)) {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(title).center());
    } else {
        // A menu that hangs in no other menu and no bar, such as a context menu, has no title to
        // click and is popped up directly.
        menu->popup(QPoint(0, 0));
    }
    return QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000);
}

bool ChooseMenuItem(QAction* item)
{
    QMenu* menu = MenuOf(item);
    if (!menu || !OpenMenu(menu)) {
        return false;
    }
    // Checked only with the menu open, since a menu may update its items when it is about to show.
    if (!item->isEnabled() || !item->isVisible()) {
        menu->hide();
        return false;
    }
    // The item's command runs inside this click. If it opens a modal dialog, the action for that
    // dialog must be queued beforehand.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    return true;
}

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    // The body runs at least once, so a time of 0 still handles waiting events.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

bool EndsWhilePumping(QProcess* process, int ms)
{
    QElapsedTimer t;
    t.start();
    // Turns between this program's events and a short wait on the child, so a child that needs an
    // answer from this program can still finish.
    while (process->state() != QProcess::NotRunning && t.elapsed() < ms) {
        Pump(10);
        process->waitForFinished(10);
    }
    return process->state() == QProcess::NotRunning;
}

void WaitUntilListening(QProcess* process, const QString& socket, int ms)
{
    QElapsedTimer t;
    t.start();
    // The wait also ends when the process is not running, so the process must have started before
    // the call. Nothing is returned; the caller has to find out whether the socket is there.
    while (!QFileInfo::exists(socket) && t.elapsed() < ms && process->state() == QProcess::Running) {
        Pump(20);
    }
}

} // namespace TestSupport
