#pragma once
// The link settings dialog: port, line speed and flow control of the PC side,
// and the parameters to set on the organizer itself.

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class LinkSettingsOwner;
struct LayoutScale;

class FormComOption : public QDialog
{
    Q_OBJECT

public:
    // owner: the main window whose port the settings go to.
    explicit FormComOption(LinkSettingsOwner* owner);

    QGroupBox* Frame[4] = {};
    QRadioButton* OptComPort[4] = {};
    QLabel* LabelDevice[4] = {}; // the device each port maps to, elided in the middle
    // The device of the chosen port: picked from the devices present or typed.
    QGroupBox* FrameDevice = nullptr;
    QComboBox* ComboDevice = nullptr;
    QPushButton* RefreshBotn = nullptr;
    QLabel* LabelDeviceInfo = nullptr; // what the system knows of it, or that it is missing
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
    void OptComPort_Click(int index);
    void RefreshBotn_Click();
    void ComboDevice_Change(const QString& text);

    // The device each port would map to on OK.
    QString PendingDevice(int index) const { return devices_[index]; }
    // True when a port's device is not present.
    bool DeviceMissing(int index) const;

private:
    int chosenPort() const;
    void showDevice(int index);
    void showDeviceInfo();

    LinkSettingsOwner* owner_;
    const LayoutScale& scale_;
    QString devices_[4];
    QString stored_[4];
    bool filling_ = false;
};
