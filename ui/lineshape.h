#pragma once
// A line control: two end points in twips relative to the parent widget, a
// colour and a width in pixels. It is a small transparent child widget that
// places itself over the line's bounding box and paints the line; mouse
// events pass through to whatever lies below.

#include <QColor>
#include <QWidget>

#include "store/layout.h"

class LineShape : public QWidget
{
    Q_OBJECT

public:
    explicit LineShape(QWidget* parent, const QString& name = QString(), const QColor& color = QColor(128, 128, 128),
                       int widthPx = 1);

    double X1 = 0;
    double Y1 = 0;
    double X2 = 0;
    double Y2 = 0;

    // Sets the end points (twips) and repositions.
    void SetLine(double x1, double y1, double x2, double y2);
    void SetLine(const TwipLine& l) { SetLine(l.X1, l.Y1, l.X2, l.Y2); }
    TwipLine Line() const { return {X1, Y1, X2, Y2}; }
    // Recomputes the widget geometry after X1..Y2 were changed directly.
    void Reposition();

    void SetColor(const QColor& color);
    QColor Color() const { return color_; }
    int BorderWidth() const { return width_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    int width_ = 1;
};
