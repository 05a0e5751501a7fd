/*
 * Edits the serial link settings: port, speed, flow control and the device behind each of the four
 * ports. The constructor builds and connects the widgets, then Form_Load lays them out and loads
 * the current values through the owner. Device edits collect in devices_, while the other choices
 * live in the option buttons, until OkBotn_Click writes them out; Cancel drops them. ComboDevice
 * serves the chosen port only, and filling_ marks the times when the code itself changes its text.
 */
#include "ui/formcomo.h"

#include "formats/linkstream.h"
#include "platform/qt/qtext.h"
#include "platform/serial/mscomm.h"
#include "platform/serial/serialports.h"
#include "platform/settings.h"
#include "ui/dialogowner.h"
#include "ui/twips.h"

#include <QColor>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>

#include <iterator>
#include <vector>

namespace {

const TwipRect DesignForm {0, 0, 5295, 4380};
// Port numbers as text. They are stored in each button's Tag property and turned back into a
// number on OK.
const char* const PortTags[4] = {"1", "2", "3", "4"};
// The constructor reads entries 0 to 3, so the table needs at least four speeds.
const auto& SpeedTags = Settings::Speeds;

QString BaudCaption(const QString& speed)
{
    return U8("ﾎﾞｰﾚｰﾄ   :") + speed;
}

QString Missing()
{
    return U8("未接続");
}

// Gives an empty string for a widget on which no Tag was set.
QString Tag(const QWidget* w)
{
    return w->property("Tag").toString();
}

// Tab enters a group of options at its checked one (the first when none is), as on
// every desktop, so that Space there cannot change the setting; the arrow keys move
// within the group.
void TabStopsAtTheChecked(QRadioButton* const* buttons, int count)
{
    // The lambda outlives this call, so it captures its own copy of the pointers. At least one
    // button is needed, because update calls group.front().
    const std::vector<QRadioButton*> group(buttons, buttons + count);
    auto update = [group] {
        QRadioButton* stop = group.front();
        for (QRadioButton* b : group) {
            if (b->isChecked()) {
                stop = b;
            }
        }
        for (QRadioButton* b : group) {
            // StrongFocus accepts Tab and clicks, ClickFocus clicks only, so one button per group
            // remains a tab stop.
            b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
    };
    // A new choice toggles two buttons, the old one off and the new one on, so update runs twice
    // and the last run settles the tab stop.
    for (QRadioButton* b : group) {
        QObject::connect(b, &QAbstractButton::toggled, b, update);
    }
    update();
}

} // namespace

// The owner must not be null and must outlive the dialog, as must its scale, which is held by
// reference.
FormComOption::FormComOption(LinkSettingsOwner* owner)
    : QDialog(owner->OwnerWindow())
    , owner_(owner)
    , scale_(owner->OwnerScale())
{
    setObjectName(QStringLiteral("FormComOption"));
    setWindowTitle(U8("通信条件設定"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    const char* const frameCaptions[4] = {"ﾎﾟｰﾄ番号", "通信速度(bps)", "フロー制御", "DB-Zの設定"};
    for (int i = 0; i < 4; ++i) {
        Frame[i] = new QGroupBox(U8(frameCaptions[i]), this);
        Frame[i]->setObjectName(QStringLiteral("Frame_%1").arg(i));
    }

    // Each group of option buttons lives in its own frame, so the groups choose independently.
    for (int i = 0; i < 4; ++i) {
        OptComPort[i] = new QRadioButton(QStringLiteral("COM%1").arg(i + 1), Frame[0]);
        OptComPort[i]->setObjectName(QStringLiteral("OptComPort_%1").arg(i));
        OptComPort[i]->setProperty("Tag", QString::fromLatin1(PortTags[i]));
        LabelDevice[i] = new QLabel(Frame[0]);
        LabelDevice[i]->setObjectName(QStringLiteral("LabelDevice_%1").arg(i));
        LabelDevice[i]->setTextFormat(Qt::PlainText);
        LabelDevice[i]->setForegroundRole(QPalette::PlaceholderText);
        // Uses toggled rather than clicked so that setChecked in Form_Load also loads the device
        // box. The button being switched off emits it too, hence the test of on.
        connect(OptComPort[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                OptComPort_Click(i);
            }
        });

        OptSpeed[i] = new QRadioButton(QString::fromLatin1(SpeedTags[i]), Frame[1]);
        OptSpeed[i]->setObjectName(QStringLiteral("OptSpeed_%1").arg(i));
        OptSpeed[i]->setProperty("Tag", QString::fromLatin1(SpeedTags[i]));
        // setChecked does not emit clicked, so Form_Load sets the matching speed caption itself.
        connect(OptSpeed[i], &QRadioButton::clicked, this, [this, i] { OptSpeed_Click(i); });
    }
    const char* const flowCaptions[3] = {"", "Xon/off", "ﾊｰﾄﾞﾌﾛｰ"};
    // Starts at 1 so that the index equals the PortHandshaking value; element 0 stays null.
    for (int i = 1; i <= 2; ++i) {
        OptFlow[i] = new QRadioButton(U8(flowCaptions[i]), Frame[2]);
        OptFlow[i]->setObjectName(QStringLiteral("OptFlow_%1").arg(i));
        OptFlow[i]->setProperty("Tag", QString::number(i));
        connect(OptFlow[i], &QRadioButton::clicked, this, [this, i] { OptFlow_Click(i); });
    }

    const char* const labels[6]
        = {"ﾎﾞｰﾚｰﾄ   :9600", "ﾃﾞｰﾀｰ長  :8", "ｽﾄｯﾌﾟﾋﾞｯﾄ:1", "ﾊﾟﾘﾃｨﾋﾞｯﾄ:無", "Xﾊﾟﾗﾒｰﾀ  :有", "CSﾓﾆﾀｰ   :無"};
    for (int i = 0; i < 6; ++i) {
        LabelS[i] = new QLabel(U8(labels[i]), Frame[3]);
        LabelS[i]->setObjectName(QStringLiteral("LabelS_%1").arg(i));
        LabelS[i]->setTextFormat(Qt::PlainText);
        LabelS[i]->setFont(MemoFont()); // fixed pitch keeps the colons in one column
    }

    FrameDevice = new QGroupBox(U8("ﾃﾞﾊﾞｲｽ(&D)"), this);
    FrameDevice->setObjectName(QStringLiteral("FrameDevice"));
    ComboDevice = new QComboBox(FrameDevice);
    ComboDevice->setObjectName(QStringLiteral("ComboDevice"));
    ComboDevice->setEditable(true); // a path may be typed as well
    // Otherwise Enter would add the typed text as a row without a path in its item data, which the
    // other methods look for.
    ComboDevice->setInsertPolicy(QComboBox::NoInsert);
    connect(ComboDevice, &QComboBox::currentTextChanged, this, &FormComOption::ComboDevice_Change);
    connect(ComboDevice, qOverload<int>(&QComboBox::activated), this, [this](int row) {
        // The list shows the details beside each path; the port takes the path alone.
        const QString path = ComboDevice->itemData(row).toString();
        if (!path.isEmpty()) {
            ComboDevice->setEditText(path);
        }
    });
    RefreshBotn = new QPushButton(U8("更新(&R)"), FrameDevice);
    RefreshBotn->setObjectName(QStringLiteral("RefreshBotn"));
    connect(RefreshBotn, &QPushButton::clicked, this, &FormComOption::RefreshBotn_Click);
    LabelDeviceInfo = new QLabel(FrameDevice);
    LabelDeviceInfo->setObjectName(QStringLiteral("LabelDeviceInfo"));
    LabelDeviceInfo->setTextFormat(Qt::PlainText);

    OkBotn = new QPushButton(QStringLiteral("OK"), this);
    OkBotn->setObjectName(QStringLiteral("OkBotn"));
    OkBotn->setDefault(true);
    connect(OkBotn, &QPushButton::clicked, this, &FormComOption::OkBotn_Click);
    CancelBotn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBotn->setObjectName(QStringLiteral("CancelBotn"));
    connect(CancelBotn, &QPushButton::clicked, this, &FormComOption::CancelBotn_Click);
    // Access keys O / C (the captions carry none of their own).
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_O), this), &QShortcut::activated, OkBotn, &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_C), this), &QShortcut::activated, CancelBotn,
            &QPushButton::click);

    // Group by group, top to bottom, then the device and the buttons.
    QWidget* const order[]
        = {OptComPort[0], OptComPort[1], OptComPort[2], OptComPort[3], OptSpeed[0], OptSpeed[1], OptSpeed[2],
           OptSpeed[3],   OptFlow[1],    OptFlow[2],    ComboDevice,   RefreshBotn, OkBotn,      CancelBotn};
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    TabStopsAtTheChecked(OptComPort, 4);
    TabStopsAtTheChecked(OptSpeed, 4);
    // Skips the null element 0, which the helper would dereference.
    TabStopsAtTheChecked(OptFlow + 1, 2);

    // Runs after the connections are made, because checking the stored port has to reach
    // OptComPort_Click.
    Form_Load();
}

void FormComOption::Form_Load()
{
    ScaleForm(scale_, this, DesignForm);
    setFixedSize(size());
    ScaleWidget(scale_, Frame[0], {120, 60, 2535, 1440});
    ScaleWidget(scale_, Frame[1], {120, 1560, 2535, 930});
    ScaleWidget(scale_, Frame[2], {120, 2550, 2535, 645});
    ScaleWidget(scale_, Frame[3], {2775, 60, 2400, 2160});
    for (int i = 0; i < 4; ++i) {
        ScaleWidget(scale_, OptComPort[i], {180, 300 + 270.0 * i, 960, 255});
        ScaleWidget(scale_, LabelDevice[i], {1140, 300 + 270.0 * i, 1335, 255});
        // Two columns, filled row by row: i = 3 gives column 1 and row 1, so x = 180 + 1200 = 1380
        // and y = 300 + 300 = 600.
        ScaleWidget(scale_, OptSpeed[i], {180 + 1200.0 * (i % 2), 300 + 300.0 * (i / 2), 1080, 255});
    }
    ScaleWidget(scale_, OptFlow[1], {180, 270, 1080, 255});
    ScaleWidget(scale_, OptFlow[2], {1380, 270, 1080, 255});
    for (int i = 0; i < 6; ++i) {
        ScaleWidget(scale_, LabelS[i], {180, 300 + 300.0 * i, 2130, 255});
    }
    ScaleWidget(scale_, FrameDevice, {120, 3255, 5055, 1005});
    ScaleWidget(scale_, ComboDevice, {180, 300, 3675, 315});
    ScaleWidget(scale_, RefreshBotn, {3960, 270, 1005, 375});
    ScaleWidget(scale_, LabelDeviceInfo, {180, 690, 4785, 255});
    ScaleWidget(scale_, OkBotn, {2835, 2400, 1110, 375});
    ScaleWidget(scale_, CancelBotn, {4065, 2400, 1110, 375});

    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        move(g.x() + g.width() / 2 - width() / 2, g.y() + g.height() / 2 - height() / 2);
    }

    const QString ini = owner_->SettingsFile();
    const LinkSession& link = owner_->LinkSettings();
    for (int i = 0; i < 4; ++i) {
        // PortDevice counts ports from 1, the arrays from 0. Both copies start equal, which lets
        // OK find the ports whose device was changed.
        stored_[i] = devices_[i] = MSComm::PortDevice(i + 1, ini);
        showDevice(i);
    }
    // Fills the list before a port is checked, so that showDeviceInfo can find the row of that
    // port's device afterwards.
    RefreshBotn_Click();
    if (link.PortNumber >= 1 && link.PortNumber <= 4) {
        OptComPort[link.PortNumber - 1]->setChecked(true);
    }
    // A port number outside 1 to 4 leaves all buttons unchecked; the box is then disabled, as
    // there is no port to map.
    ComboDevice->setEnabled(chosenPort() >= 0);
    LabelS[0]->setText(BaudCaption(QString::fromStdString(link.PortSpeed)));
    for (int i = 0; i < 4; ++i) {
        // A speed that matches no tag leaves the group unchecked. The caption still shows it, and
        // OK keeps it unless the user picks another.
        if (Tag(OptSpeed[i]).toStdString() == link.PortSpeed) {
            OptSpeed[i]->setChecked(true);
        }
    }
    if (link.PortHandshaking == 1 || link.PortHandshaking == 2) {
        OptFlow[link.PortHandshaking]->setChecked(true);
        // Called directly, since setChecked does not emit clicked and the X parameter label would
        // keep its initial text.
        OptFlow_Click(link.PortHandshaking);
    }
}

void FormComOption::OptSpeed_Click(int index)
{
    LabelS[0]->setText(BaudCaption(Tag(OptSpeed[index])));
}

void FormComOption::OptFlow_Click(int index)
{
    LabelS[4]->setText(index == 1 ? U8("Xﾊﾟﾗﾒｰﾀ  :有") : U8("Xﾊﾟﾗﾒｰﾀ  :無"));
}

// Returns an index from 0 to 3, one less than the COM number, or -1 when no port is checked.
int FormComOption::chosenPort() const
{
    for (int i = 0; i < 4; ++i) {
        if (OptComPort[i]->isChecked()) {
            return i;
        }
    }
    return -1;
}

bool FormComOption::DeviceMissing(int index) const
{
    return SerialDeviceMissing(devices_[index]);
}

void FormComOption::showDevice(int index)
{
    QLabel* l = LabelDevice[index];
    const QString path = devices_[index];
    // A long by-id name is shown whole in the tooltip, its two ends on the label.
    const QFontMetrics fm(l->font());
    // Measures against the label's current width, so the labels must be laid out before this is
    // called, as Form_Load does.
    l->setText(fm.horizontalAdvance(path) <= l->width() ? path : fm.elidedText(path, Qt::ElideMiddle, l->width()));
    const bool missing = DeviceMissing(index);
    l->setToolTip(missing ? path + QStringLiteral(" (") + Missing() + QStringLiteral(")") : path);
    l->setProperty("Missing", missing);
    // Grey as before for a device that is there; a missing one stands out in red.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
    l->setPalette(pal);
    // The red is set for either state; the role decides whether it shows. PlaceholderText leaves
    // the label in the palette's own grey.
    l->setForegroundRole(missing ? QPalette::WindowText : QPalette::PlaceholderText);
}

void FormComOption::showDeviceInfo()
{
    const int port = chosenPort();
    if (port < 0) {
        LabelDeviceInfo->clear();
        return;
    }
    const QString path = devices_[port];
    // Tested before the list is searched, because a device pulled since the last refresh still has
    // its row there and would show its old details.
    if (DeviceMissing(port)) {
        LabelDeviceInfo->setText(Missing() + U8(": ") + path + U8(" がありません"));
        return;
    }
    for (int row = 0; row < ComboDevice->count(); ++row) {
        if (ComboDevice->itemData(row).toString() == path) {
            LabelDeviceInfo->setText(ComboDevice->itemData(row, Qt::UserRole + 1).toString());
            return;
        }
    }
    // Reached when the device is present but has no row in the list, as can happen with a typed
    // path.
    LabelDeviceInfo->clear();
}

void FormComOption::OptComPort_Click(int index)
{
    // setEditText emits currentTextChanged, which would run ComboDevice_Change as if the user had
    // typed the path.
    filling_ = true;
    ComboDevice->setEnabled(true);
    ComboDevice->setEditText(devices_[index]);
    filling_ = false;
    showDeviceInfo();
}

void FormComOption::ComboDevice_Change(const QString& text)
{
    const int port = chosenPort();
    if (filling_ || port < 0) {
        return;
    }
    // The list rows carry details after the path; the mapping is the path alone.
    const int row = ComboDevice->findText(text);
    // Picking a row "COM5  details" stores "COM5" from its item data. Text that matches no row is
    // taken as typed, without the blanks around it, and may be empty.
    const QString path = row >= 0 ? ComboDevice->itemData(row).toString() : text.trimmed();
    devices_[port] = path;
    showDevice(port);
    showDeviceInfo();
}

void FormComOption::RefreshBotn_Click()
{
    filling_ = true;
    // Taken before clear(), which empties the edit field along with the rows.
    const QString typed = ComboDevice->currentText();
    ComboDevice->clear();
    for (const SerialPortEntry& d : ListSerialPorts()) {
        const QString details = SerialDeviceDetails(d);
        const QString text = details.isEmpty() ? d.Device : d.Device + QStringLiteral("  ") + details;
        ComboDevice->addItem(text, d.Device);
        ComboDevice->setItemData(ComboDevice->count() - 1, d.Device + QLatin1Char('\n') + d.SystemPath,
                                 Qt::ToolTipRole);
        // The details sit in a role of their own, next to the path in the default user role, so
        // showDeviceInfo can show them without taking the row text apart.
        ComboDevice->setItemData(ComboDevice->count() - 1, details, Qt::UserRole + 1);
    }
    const int port = chosenPort();
    // Filling an emptied combo can select its first row and change the text, so the text is put
    // back: the pending device of the chosen port, or what stood there when none is chosen.
    ComboDevice->setEditText(port >= 0 ? devices_[port] : typed);
    filling_ = false;
    for (int i = 0; i < 4; ++i) {
        showDevice(i); // a device plugged in or pulled since
    }
    showDeviceInfo();
}

void FormComOption::OkBotn_Click()
{
    // May be null. The settings file and the link session are updated all the same, and only the
    // calls on the port object are left out.
    MSComm* comm = owner_->SettingsPort();
    LinkSession& link = owner_->LinkSettings();
    const Settings::File ini(owner_->SettingsFile().toStdString());
    for (int i = 0; i < 4; ++i) {
        // An emptied box is not written, so the mapping in the settings file stays as it was.
        // Edits to ports other than the chosen one are saved too.
        if (devices_[i] != stored_[i] && !devices_[i].isEmpty()) {
            ini.WritePortDevice(i + 1, devices_[i].toLocal8Bit().toStdString());
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (OptComPort[i]->isChecked()) {
            link.PortNumber = Tag(OptComPort[i]).toInt();
            if (comm) {
                comm->SetCommPort(link.PortNumber);
            }
            break;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (OptSpeed[i]->isChecked()) {
            link.PortSpeed = Tag(OptSpeed[i]).toStdString();
            if (comm) {
                // For 9600 the string is "9600,n,8,1": no parity, 8 data bits and 1 stop bit, the
                // same values the LabelS lines tell the user to set on the organizer.
                comm->SetSettings(link.PortSpeed + ",n,8,1");
            }
            break;
        }
    }
    // As with port and speed, a group with nothing checked leaves the value in the session as it
    // was.
    for (int i = 1; i <= 2; ++i) {
        if (OptFlow[i]->isChecked()) {
            link.PortHandshaking = static_cast<int16_t>(Tag(OptFlow[i]).toInt());
            break;
        }
    }
    accept();
}

void FormComOption::CancelBotn_Click()
{
    // Pending devices and option choices are simply dropped, since nothing before OK writes to the
    // session, the port or the file.
    reject();
}
