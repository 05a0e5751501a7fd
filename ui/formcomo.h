#pragma once
// The link settings dialog: port, line speed and flow control of the PC side,
// and the parameters to set on the organizer itself.

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class FormMain;

class FormComOption : public QDialog
{
    Q_OBJECT

public:
    // owner: the main window whose port the settings go to.
    explicit FormComOption(FormMain* owner);

    QGroupBox* Frame[4] = {};
    QRadioButton* OptComPort[4] = {};
    QLabel* LabelDevice[4] = {}; // the device each port maps to
    QRadioButton* OptSpeed[4] = {};
    QRadioButton* OptFlow[3] = {}; // elements 1 and 2
    QLabel* LabelS[6] = {};
    QPushButton* OkBotn = nullptr;
    QPushButton* CancelBotn = nullptr;

public slots:
    void Form_Load();
    void OkBotn_Click();
    void CancelBotn_Click();
    void OptSpeed_Click(int index);
    void OptFlow_Click(int index);

private:
    FormMain* owner_;
};
