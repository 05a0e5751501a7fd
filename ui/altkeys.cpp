/*
 * Swallows a key press that holds Alt without Ctrl and carries printable text when its receiver is
 * a text box. The filter sits on the application object, so it sees events before their receivers
 * do, and returning true ends the event there.
 */
#include "ui/altkeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

bool IsTextBox(const QObject* o)
{
    // A combo box that is not editable has no text to type into, so its keys pass.
    if (const auto* combo = qobject_cast<const QComboBox*>(o)) {
        return combo->isEditable();
    }
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QPlainTextEdit*>(o)
        || qobject_cast<const QTextEdit*>(o) || qobject_cast<const QAbstractSpinBox*>(o);
}

class AltKeyFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Ctrl+Alt is AltGr on some keyboards: its characters are typing.
        const Qt::KeyboardModifiers mods = key->modifiers();
        if (!mods.testFlag(Qt::AltModifier) || mods.testFlag(Qt::ControlModifier)) {
            return false;
        }
        const QString text = key->text();
        // Alt+Left has no text and passes; Alt+Q with text "q" is dropped. The empty test must
        // come before at(0).
        return !text.isEmpty() && text.at(0).isPrint() && IsTextBox(watched);
    }
};

} // namespace

void KeepAltKeysFromTyping()
{
    static QPointer<AltKeyFilter> installed;
    QCoreApplication* app = QCoreApplication::instance();
    // The application owns the filter, so the QPointer turns null when the application is
    // destroyed.
    if (!app || installed) {
        return;
    }
    installed = new AltKeyFilter(app);
    app->installEventFilter(installed);
}
