/*
 * Renders a widget and saves the picture in the directory that PALNOTE_GRAB_DIR names; an empty
 * value counts as unset.
 */
#include "tests/support/qt_grab.h"

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace TestSupport {

void GrabIfAsked(QWidget* window, const char* fileName)
{
    const QByteArray dir = qgetenv("PALNOTE_GRAB_DIR");
    if (!dir.isEmpty()) {
        window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromUtf8(fileName));
    }
}

} // namespace TestSupport
