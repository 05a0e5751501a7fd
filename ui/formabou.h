#pragma once
// The about box: the program's icon, name and what it links with.

#include <QDialog>

class QLabel;
class QPushButton;
class LineShape;
struct LayoutScale;

class FormAbout : public QDialog
{
    Q_OBJECT

public:
    FormAbout(QWidget* parent, const LayoutScale& scale);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Command1 = nullptr;
    LineShape* LineW[4] = {};

public slots:
    void Form_Load();
    void Command1_Click();
    void Image1_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const LayoutScale& scale_;
};
