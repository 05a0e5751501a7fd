#include "ui/boxlabel.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

BoxLabel::BoxLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // The box takes the place a one-pixel frame would: the text sits where it did.
    setFrameShape(QFrame::NoFrame);
    setContentsMargins(1, 1, 1, 1);
    KeepFramedIndent();
}

void BoxLabel::KeepFramedIndent()
{
    // A framed label indents its text by half an "x"; without Qt's frame that is ours to set.
    setIndent(fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2);
}

void BoxLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        KeepFramedIndent();
    }
}

void BoxLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter p(this);
    // The device pixels the label covers, from its edges rounded as its neighbours' are.
    const QTransform toDevice = p.deviceTransform();
    const QRectF area = toDevice.mapRect(QRectF(rect()));
    const int left = static_cast<int>(std::lround(area.left()));
    const int top = static_cast<int>(std::lround(area.top()));
    const int right = static_cast<int>(std::lround(area.right()));
    const int bottom = static_cast<int>(std::lround(area.bottom()));
    const int line = std::max(1, static_cast<int>(std::lround(devicePixelRatioF())));
    const QTransform toLogical = toDevice.inverted();
    const QColor color = palette().color(foregroundRole());
    auto fill = [&](int x1, int y1, int x2, int y2) {
        p.fillRect(toLogical.mapRect(QRectF(QPointF(x1, y1), QPointF(x2, y2))), color);
    };
    fill(left, top, right, top + line);
    fill(left, bottom - line, right, bottom);
    fill(left, top, left + line, bottom);
    fill(right - line, top, right, bottom);
}
