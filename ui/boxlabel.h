#pragma once
// A label in a one-pixel box, as the category row and the transfer count show
// it. The box is drawn on whole device pixels: at a fractional scale factor a
// label that starts between two device pixels would otherwise lose a side.

#include <QLabel>

class BoxLabel : public QLabel
{
    Q_OBJECT

public:
    explicit BoxLabel(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void KeepFramedIndent();
};
