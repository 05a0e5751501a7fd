#include "platform/qt/dialogs.h"

#include "platform/messagebox.h"
#include "platform/qt/qtext.h"
#include "platform/uihooks.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <deque>

namespace Platform {

namespace {

// The '&' marks the letter that works with Alt; it stands in brackets because the Japanese words
// contain no Latin letter. A button without a case of its own, Ok among them, gets "OK".
QString ButtonCaption(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Yes:
        return QString::fromUtf8("はい(&Y)");
    case QMessageBox::No:
        return QString::fromUtf8("いいえ(&N)");
    case QMessageBox::Cancel:
        return QString::fromUtf8("キャンセル");
    case QMessageBox::Abort:
        return QString::fromUtf8("中止(&A)");
    case QMessageBox::Retry:
        return QString::fromUtf8("再試行(&R)");
    case QMessageBox::Ignore:
        return QString::fromUtf8("無視(&I)");
    default:
        return QStringLiteral("OK");
    }
}

// While a box waits for an answer the pointer is an arrow, even inside long work
// that shows the hourglass; the hourglass comes back when the box closes.
class ArrowWhileAsking
{
public:
    // Qt keeps override cursors on a stack. The arrow is pushed only on top of an existing
    // override, and active_ remembers whether that happened, so that the destructor pops exactly
    // what was pushed here and leaves the hourglass below it.
    ArrowWhileAsking()
        : active_(QApplication::overrideCursor() != nullptr)
    {
        if (active_) {
            QApplication::setOverrideCursor(Qt::ArrowCursor);
        }
    }
    ~ArrowWhileAsking()
    {
        if (active_) {
            QApplication::restoreOverrideCursor();
        }
    }
    // A copy would restore a second time and pop the hourglass along with the arrow.
    ArrowWhileAsking(const ArrowWhileAsking&) = delete;
    ArrowWhileAsking& operator=(const ArrowWhileAsking&) = delete;

private:
    bool active_;
};

// The program's windows in the order they were last activated, latest first.
class ActivationHistory : public QObject
{
public:
    using QObject::QObject;

    // The latest that is still shown.
    QWidget* LatestShown() const
    {
        // A QPointer turns null when its window is destroyed, so dead entries are passed over and
        // need no clean-up elsewhere. Hidden windows stay in the list and count again once they
        // are shown.
        for (const QPointer<QWidget>& w : windows_) {
            if (w && w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // As a filter on the application this sees events for objects of many kinds, so the type
        // is tested before the cast. Child widgets get WindowActivate too, hence the isWindow
        // test.
        if (event->type() == QEvent::WindowActivate && object->isWidgetType()
            && static_cast<QWidget*>(object)->isWindow()) {
            QWidget* w = static_cast<QWidget*>(object);
            // Removing the window before pushing it keeps each one listed once: with A, B, C in
            // the list, activating C gives C, A, B.
            windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
            windows_.push_front(w);
            // The bound keeps the list short, dead entries included; the window activated longest
            // ago drops off.
            if (windows_.size() > 16) {
                windows_.pop_back();
            }
        }
        // False lets the event go on to its receiver.
        return false;
    }

private:
    std::deque<QPointer<QWidget>> windows_;
};

// The history is a child of qApp and is destroyed with it. The QPointer then turns null, and the
// next call under a new application makes and installs a fresh one. Before any application exists
// the result is null, which BoxOwner tests for.
ActivationHistory* History()
{
    static QPointer<ActivationHistory> history;
    if (!history && qApp) {
        history = new ActivationHistory(qApp);
        qApp->installEventFilter(history);
    }
    return history;
}

// The window a box belongs to: the active one, unless one of the program's
// windows is kept above the others (the move panel, which never becomes active).
// A box owned by that window and kept on top itself comes above it instead of
// under it.
QWidget* BoxOwner(bool* aboveAll)
{
    QWidget* owner = QApplication::activeWindow();
    *aboveAll = false;
    if (!owner) {
        // None active: just after an input box or a file dialog closed, before the
        // window manager gives the focus back, or while the compositor holds it.
        // A box without a transient parent would go anywhere, so it belongs to the
        // window that was active last.
        owner = QApplication::activeModalWidget();
        if (!owner && History()) {
            owner = History()->LatestShown();
        }
        // Last resort: the first visible window whose type is plain Qt::Window, which leaves out
        // dialogs, tool windows and popups. The loop runs on, but the test of owner keeps the
        // first one found.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!owner && w->isVisible() && w->windowType() == Qt::Window) {
                owner = w;
            }
        }
    }
    // This pass overrides the owner found above. With several windows kept on top the last one
    // listed wins, unless the active window is one of them, which ends the search.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            owner = w;
            *aboveAll = true;
            if (w == QApplication::activeWindow()) {
                break;
            }
        }
    }
    // Still null when no window is shown; the box then has no parent.
    return owner;
}

// flags packs three fields: the button set in flags & 7, the icon in flags & 0x70 and the default
// button in flags & 0x300. The result is the answer number paired with the clicked button. exec()
// runs a nested event loop, so other windows can close, and even be deleted, while the box waits.
int ShowQtMessage(const std::string& text, int flags, const std::string& title)
{
    // Declared first and so destroyed last: the hourglass comes back after the box is gone.
    ArrowWhileAsking arrow;
    bool aboveAll = false;
    // On the heap, deleted here unless its owner took it along: the move panel
    // deletes itself on close, children included.
    QPointer<QMessageBox> alive(new QMessageBox(BoxOwner(&aboveAll)));
    // Runs on every return path. Its reference stays valid because alive is declared before it and
    // outlives it; when the owner has already deleted the box, the pointer is null and the delete
    // does nothing.
    struct DeleteAtEnd
    {
        QPointer<QMessageBox>& box;
        ~DeleteAtEnd() { delete box.data(); }
    } deleteAtEnd {alive};
    QMessageBox& box = *alive;
    // Set before the box is shown, because Qt hides a visible window when its flags change.
    if (aboveAll) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    box.setWindowTitle(QString::fromStdString(title));
    // With Qt's automatic detection, a message or file name that contains something like a tag
    // would be drawn as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // The icon field is one value and not a set of separate bits, so it is compared as a whole. A
    // value without a case shows no icon.
    switch (flags & 0x70) {
    case 16:
        box.setIcon(QMessageBox::Critical);
        break;
    case vbQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case vbExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case vbInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    // The order in the list carries meaning: the default index counts along it, and its last entry
    // is the answer of last resort. Qt may arrange the buttons on screen differently, by their
    // roles.
    struct Choice
    {
        QMessageBox::StandardButton button;
        int answer;
    };
    std::vector<Choice> choices;
    auto add = [&choices](QMessageBox::StandardButton b, int answer) { choices.push_back({b, answer}); };
    switch (flags & 7) {
    case vbOKCancel:
        add(QMessageBox::Ok, vbOK);
        add(QMessageBox::Cancel, vbCancel);
        break;
    case 2:
        add(QMessageBox::Abort, 3);
        add(QMessageBox::Retry, 4);
        add(QMessageBox::Ignore, 5);
        break;
    case vbYesNoCancel:
        add(QMessageBox::Yes, vbYes);
        add(QMessageBox::No, vbNo);
        add(QMessageBox::Cancel, vbCancel);
        break;
    case vbYesNo:
        add(QMessageBox::Yes, vbYes);
        add(QMessageBox::No, vbNo);
        break;
    case 5:
        add(QMessageBox::Retry, 4);
        add(QMessageBox::Cancel, vbCancel);
        break;
    // Also takes the values that have no case, so choices is never empty; the indexing and the
    // back() below depend on that.
    default:
        add(QMessageBox::Ok, vbOK);
        break;
    }
    for (const Choice& c : choices) {
        // The captions of the Japanese system's boxes (Qt has no Japanese translation here).
        box.addButton(c.button)->setText(ButtonCaption(c.button));
    }
    // The first button is the default unless the flags name the second or third.
    const int defaultIndex = (flags & 0x300) >> 8;
    // 0x100 gives index 1, the second button, and 0x200 gives index 2. An index past the end, such
    // as 2 with only Yes and No, falls back to the first button.
    const size_t def = static_cast<size_t>(defaultIndex) < choices.size() ? static_cast<size_t>(defaultIndex) : 0;
    box.setDefaultButton(choices[def].button);
    box.exec();
    // If the owner was deleted during exec, the box went with it and the reference box no longer
    // points to anything. So alive is tested first, and a null clicked keeps the loop below from
    // touching box.
    const QAbstractButton* clicked = alive ? box.clickedButton() : nullptr;
    for (const Choice& c : choices) {
        if (clicked && clicked == box.button(c.button)) {
            return c.answer;
        }
    }
    // Closed with Esc or the close box: Cancel where there is one, else the last answer.
    for (const Choice& c : choices) {
        if (c.answer == vbCancel) {
            return vbCancel;
        }
    }
    // No for a Yes/No box, 5 for Abort/Retry/Ignore, and vbOK for a box with just OK.
    return choices.back().answer;
}

// Kept beside the dialog because Show returns only the path. A scripted cancel or a cancelled real
// dialog leaves the earlier value standing.
int& ChosenFilter()
{
    static int index = 1;
    return index;
}

CommonDialog::Handler& FileDialogHandler()
{
    static CommonDialog::Handler h;
    return h;
}

InputBox::Handler& InputBoxHandler()
{
    static InputBox::Handler h;
    return h;
}

// "desc|pat|desc|pat|" -> Qt name filters. "*.*" also matches names without a dot.
QStringList NameFilters(const QString& filter)
{
    // "Text File (*.TXT)|*.TXT|All Files (*.*)|*.*|" becomes "Text File (*.TXT)" and "All Files
    // (*)". Several patterns are separated by ';' on the way in and by a space on the way out, as
    // Qt expects them.
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // The bound leaves out the empty part after the closing '|', and also a last description that
    // has no pattern.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i].trimmed();
        const QString pat = parts[i + 1].trimmed();
        if (desc.isEmpty() && pat.isEmpty()) {
            continue;
        }
        QStringList pats;
        for (const QString& p : pat.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            pats << (p.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : p.trimmed());
        }
        QString label = desc;
        const QString shown = QLatin1Char('(') + pat + QLatin1Char(')');
        // The pattern is cut from the description when it is already there, or it would show
        // twice: "Text File (*.TXT) (*.TXT)".
        if (label.endsWith(shown)) {
            label.chop(shown.size());
            label = label.trimmed();
        }
        out << label + QStringLiteral(" (") + pats.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

QScreen* Screen()
{
    return QGuiApplication::primaryScreen();
}

// Without a screen 96 DPI is assumed, at which one pixel is 15 twips.
double DpiX()
{
    QScreen* s = Screen();
    return s ? s->logicalDotsPerInchX() : 96.0;
}

double DpiY()
{
    QScreen* s = Screen();
    return s ? s->logicalDotsPerInchY() : 96.0;
}

} // namespace

void InstallQtHandlers()
{
    History();
    SetMsgBoxHandler(ShowQtMessage);
    SetBeepHandler([] { QApplication::beep(); });
    // Idle again: the handler that beeped is done, and so is its beep.
    static bool forgetting = false;
    if (!forgetting) {
        forgetting = true;
        QObject::connect(QAbstractEventDispatcher::instance(qApp->thread()), &QAbstractEventDispatcher::aboutToBlock,
                         qApp, [] { ForgetBeep(); });
    }
    // Paint, but take no clicks or keys while a load or save is under way.
    SetYieldHook([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    SetBusyHooks([] { QApplication::setOverrideCursor(Qt::WaitCursor); },
                 [] { QApplication::restoreOverrideCursor(); });
}

namespace {

// The default extension is written in capitals ("TXT") while Linux names are
// case-sensitive: a name typed without extension in an open dialog also finds
// "name.txt" or "name.Txt", as it would where names ignore case.
class CaseFoldingFileDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    // With "TXT" as default extension and "memo.Txt" in the directory, typing "memo" puts the full
    // path of "memo.Txt" in the edit field before the base class looks at it. A typed name that
    // exists as it stands, or that has an extension, is left alone. With no match the base class
    // goes on with what was typed.
    void accept() override
    {
        // This is the object name of the edit field inside Qt's own dialog. If no such child is
        // found, the dialog accepts as usual.
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (acceptMode() == AcceptOpen && edit && !defaultSuffix().isEmpty()) {
            const QString typed = edit->text().trimmed();
            // A relative name is resolved against the directory the dialog shows; an absolute path
            // stays as typed.
            const QFileInfo typedInfo(QDir(directory()).filePath(typed));
            if (!typed.isEmpty() && !typedInfo.exists() && typedInfo.suffix().isEmpty()) {
                const QString wanted = typedInfo.fileName() + QLatin1Char('.') + defaultSuffix();
                const QStringList names = typedInfo.dir().entryList(QDir::Files | QDir::Hidden);
                for (const QString& name : names) {
                    if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
                        edit->setText(typedInfo.dir().filePath(name));
                        break;
                    }
                }
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

QString CommonDialog::Show(QWidget* parent, const FileDialogSettings& settings, int* error)
{
    if (error) {
        *error = 0;
    }
    if (FileDialogHandler()) {
        if (const std::optional<FileDialogAnswer> answer = FileDialogHandler()(settings)) {
            if (answer->Name.isEmpty()) {
                if (error) {
                    *error = cdlCancel;
                }
                return QString();
            }
            ChosenFilter() = answer->FilterIndex > 0 ? answer->FilterIndex : settings.FilterIndex;
            return answer->Name;
        }
    }
    CaseFoldingFileDialog dialog(parent, settings.DialogTitle);
    dialog.setObjectName(QStringLiteral("CMDialog1"));
    dialog.setAcceptMode(settings.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(settings.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = NameFilters(settings.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = settings.FilterIndex - 1;
        dialog.selectNameFilter(filters.value(index >= 0 && index < filters.size() ? index : 0));
    }
    if (!settings.DefaultExt.isEmpty()) {
        dialog.setDefaultSuffix(settings.DefaultExt);
    }
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(settings.Save && settings.OverwritePrompt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        if (error) {
            *error = cdlCancel;
        }
        return QString();
    }
    ChosenFilter() = filters.isEmpty() ? settings.FilterIndex : filters.indexOf(dialog.selectedNameFilter()) + 1;
    return dialog.selectedFiles().constFirst();
}

int CommonDialog::ChosenFilterIndex()
{
    return ChosenFilter();
}

void CommonDialog::SetHandler(Handler handler)
{
    FileDialogHandler() = std::move(handler);
}

QString InputBox::Show(QWidget* parent, const QString& prompt, const QString& title, bool masked)
{
    if (InputBoxHandler()) {
        if (const std::optional<QString> answer = InputBoxHandler()(prompt, title)) {
            return *answer;
        }
    }
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("InputBox"));
    dialog.setWindowTitle(title.isEmpty() ? QString::fromLatin1(AppTitle) : title);
    QString shown = prompt;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    dialog.setLabelText(shown);
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(QString());
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    return dialog.textValue();
}

void InputBox::SetHandler(Handler handler)
{
    InputBoxHandler() = std::move(handler);
}

void Clipboard::Clear()
{
    if (QClipboard* c = QGuiApplication::clipboard()) {
        c->clear();
    }
}

void Clipboard::SetText(const std::string& sjis)
{
    SetQText(ToQ(sjis));
}

void Clipboard::SetQText(const QString& text)
{
    if (QClipboard* c = QGuiApplication::clipboard()) {
        c->setText(text);
    }
}

QString Clipboard::QText()
{
    QClipboard* c = QGuiApplication::clipboard();
    return c ? c->text() : QString();
}

// Matches by prefix, because Qt has more than one Wayland platform name, "wayland-egl" for
// example. A program running through XWayland uses "xcb" and gets false.
bool CompositorPlacesWindows()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect ScreenTwips()
{
    // Without a screen the size is taken as 1024 by 768 pixels; the DPI falls back to 96 as well,
    // which gives 15360 by 11520 twips.
    QScreen* s = Screen();
    const QRect g = s ? s->geometry() : QRect(0, 0, 1024, 768);
    return QRect(static_cast<int>(std::lround(PixelsToTwipsX(g.x()))),
                 static_cast<int>(std::lround(PixelsToTwipsY(g.y()))),
                 static_cast<int>(std::lround(PixelsToTwipsX(g.width()))),
                 static_cast<int>(std::lround(PixelsToTwipsY(g.height()))));
}

int TwipsToPixelsX(double twips)
{
    return static_cast<int>(std::lround(twips * DpiX() / 1440.0));
}

int TwipsToPixelsY(double twips)
{
    return static_cast<int>(std::lround(twips * DpiY() / 1440.0));
}

// Left unrounded, so that a caller can add up or convert back without losing fractions. At 120 DPI
// one pixel is 12 twips.
double PixelsToTwipsX(int pixels)
{
    return pixels * 1440.0 / DpiX();
}

double PixelsToTwipsY(int pixels)
{
    return pixels * 1440.0 / DpiY();
}

} // namespace Platform
