/*
 * Lays a child widget over the bounding box of a line given in twips and paints the line inside
 * it. SetLine stores the end points and Reposition turns them into geometry; paintEvent converts
 * the same twips again and subtracts the widget's origin, so both must round and centre in the
 * same way.
 */
#include "ui/lineshape.h"

#include "platform/qt/dialogs.h"

#include <QPainter>
#include <algorithm>

LineShape::LineShape(QWidget* parent, const QString& name, const QColor& color, int widthPx)
    : QWidget(parent)
    , color_(color)
    , width_(std::max(1, widthPx))
{
    if (!name.isEmpty()) {
        setObjectName(name);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    Reposition();
}

void LineShape::SetLine(double x1, double y1, double x2, double y2)
{
    X1 = x1;
    Y1 = y1;
    X2 = x2;
    Y2 = y2;
    Reposition();
}

void LineShape::Reposition()
{
    const int px1 = Platform::TwipsToPixelsX(X1);
    const int py1 = Platform::TwipsToPixelsY(Y1);
    const int px2 = Platform::TwipsToPixelsX(X2);
    const int py2 = Platform::TwipsToPixelsY(Y2);
    // The pen is centred on the line, as a VB line of BorderWidth > 1 is.
    const int half = width_ / 2;
    const int left = std::min(px1, px2) - half;
    const int top = std::min(py1, py2) - half;
    // Adding the width keeps a level or upright line from having an empty box. A level line from
    // pixel 10 to 50 at height 20 with width 3 has half 1 and gives left 9, top 19, 43 by 3.
    const int w = std::abs(px2 - px1) + width_;
    const int h = std::abs(py2 - py1) + width_;
    setGeometry(left, top, w, h);
    update();
}

void LineShape::SetColor(const QColor& color)
{
    color_ = color;
    update();
}

void LineShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int half = width_ / 2;
    const QPoint origin = geometry().topLeft();
    const QPoint a(Platform::TwipsToPixelsX(X1) - origin.x(), Platform::TwipsToPixelsY(Y1) - origin.y());
    const QPoint b(Platform::TwipsToPixelsX(X2) - origin.x(), Platform::TwipsToPixelsY(Y2) - origin.y());
    // A QRect made of two points includes the second one, hence the - 1 below: ends at 1 and 41
    // with width 3 fill columns 0 to 42, the whole 43 of the box.
    if (a.y() == b.y() || a.x() == b.x()) {
        // Straight lines as filled rectangles: crisp at any width.
        QRect r(QPoint(std::min(a.x(), b.x()) - half, std::min(a.y(), b.y()) - half),
                QPoint(std::max(a.x(), b.x()) - half + width_ - 1, std::max(a.y(), b.y()) - half + width_ - 1));
        p.fillRect(r, color_);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color_, width_));
    p.drawLine(a, b);
}
