// The link settings dialog: opening state, labels, the device beside each
// port, OK and Cancel, and the menu command that opens it.
#include "ui/formcomo.h"

#include "formats/linkstream.h"
#include "platform/profile.h"
#include "platform/serial/mscomm.h"
#include "platform/serial/serialports.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/pty.h"
#include "tests/support/qt_grab.h"
#include "tests/support/qt_modal.h"
#include "ui/formmain.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Exercises the link settings dialog against a real main window whose ini file maps COM3 to a
// device. Settings go from the window's Link into the option buttons when a dialog is built, and
// come back only through OK, which also sets the port and writes changed device mappings to the
// ini file. A second fixture replaces the system's list of serial devices with pseudo-terminals,
// so that the device box can be tested without hardware. Port numbers count from 1, while the
// arrays of controls count from 0.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Gives each test an open window with COM2, 9600 and handshaking 2 stored, values that the tests
// then expect to see or to find unchanged.
class FormComOptionTest : public TestSupport::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Open(QString(), "[Ports]\nCOM3=/dev/ttyUSB0\n");
        // Assigned after Open, so that these values stand whatever the window took from its ini
        // file.
        w->Link.PortNumber = 2;
        w->Link.PortSpeed = "9600";
        w->Link.PortHandshaking = 2;
    }

    // Returns the index of the checked button between first and last, both included, or -1 when
    // none is checked. The range lets a caller pass over array places without a button: OptFlow is
    // asked from 1, as its entry 0 is null.
    static int Checked(QRadioButton* const* buttons, int first, int last)
    {
        int found = -1;
        for (int i = first; i <= last; ++i) {
            if (buttons[i]->isChecked()) {
                // The loop goes on after a hit, so a second checked button is reported instead of
                // being hidden by the first.
                EXPECT_EQ(found, -1) << "two options checked";
                found = i;
            }
        }
        return found;
    }
};

TEST_F(FormComOptionTest, OpensWithTheStoredSettings)
{
    FormComOption d(w.get());
    EXPECT_EQ(d.windowTitle(), U("通信条件設定"));
    const char* frames[4] = {"ﾎﾟｰﾄ番号", "通信速度(bps)", "フロー制御", "DB-Zの設定"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.Frame[i]->title(), U(frames[i]));
        EXPECT_EQ(d.OptComPort[i]->text(), QStringLiteral("COM%1").arg(i + 1));
    }
    EXPECT_EQ(d.OptSpeed[0]->text(), QStringLiteral("1200"));
    EXPECT_EQ(d.OptSpeed[3]->text(), QStringLiteral("9600"));
    EXPECT_EQ(d.OptFlow[1]->text(), U("Xon/off"));
    EXPECT_EQ(d.OptFlow[2]->text(), U("ﾊｰﾄﾞﾌﾛｰ"));
    // Flow buttons are placed by their handshaking value, 1 or 2. The value 0 has no button, so
    // its place stays null and must not be dereferenced.
    EXPECT_EQ(d.OptFlow[0], nullptr);
    EXPECT_EQ(d.OkBotn->text(), QStringLiteral("OK"));
    EXPECT_TRUE(d.OkBotn->isDefault());
    EXPECT_EQ(d.CancelBotn->text(), QStringLiteral("Cancel"));

    // Port 2 is found at index 1, because ports count from 1. The speeds run 1200, 2400, 4800,
    // 9600, which puts 9600 at index 3, and the flow value is its own index.
    EXPECT_EQ(Checked(d.OptComPort, 0, 3), 1);
    EXPECT_EQ(Checked(d.OptSpeed, 0, 3), 3);
    EXPECT_EQ(Checked(d.OptFlow, 1, 2), 2);
    const char* labels[6]
        = {"ﾎﾞｰﾚｰﾄ   :9600", "ﾃﾞｰﾀｰ長  :8", "ｽﾄｯﾌﾟﾋﾞｯﾄ:1", "ﾊﾟﾘﾃｨﾋﾞｯﾄ:無", "Xﾊﾟﾗﾒｰﾀ  :無", "CSﾓﾆﾀｰ   :無"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(d.LabelS[i]->text(), U(labels[i])) << i;
        // Either the font asks for fixed pitch or the font actually resolved has it; the colons
        // line up only if the characters have equal widths.
        EXPECT_TRUE(d.LabelS[i]->font().fixedPitch() || QFontInfo(d.LabelS[i]->font()).fixedPitch()) << i;
    }
    // Beside each port, the device it maps to.
    EXPECT_EQ(d.LabelDevice[0]->text(), QStringLiteral("/dev/ttyS0"));
    // COM3 comes from the ini file; the ports without an entry fall back to ttyS with the port
    // number less one, so COM4 gives ttyS3.
    EXPECT_EQ(d.LabelDevice[2]->text(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(d.LabelDevice[3]->text(), QStringLiteral("/dev/ttyS3"));
    TestSupport::GrabIfAsked(&d, "formcomo.png");
}

TEST_F(FormComOptionTest, OrganizerLinesLineUpTheirColonsAndFit)
{
    FormComOption d(w.get());
    d.show();
    TestSupport::Pump();
    int colonX = -1;
    for (int i = 0; i < 6; ++i) {
        const QLabel* l = d.LabelS[i];
        const QFontMetrics fm(l->font());
        const QString text = l->text();
        // The colon's place is the label's left edge plus the width of the text before it. The
        // first line sets the value that the other five must match to the pixel.
        const int x = l->x() + fm.horizontalAdvance(text.left(text.indexOf(QLatin1Char(':'))));
        if (i == 0) {
            colonX = x;
        }
        EXPECT_EQ(x, colonX) << i;
        EXPECT_LE(fm.horizontalAdvance(text), l->width()) << i; // not clipped
        // A label's geometry is relative to its parent, so its bottom edge is compared with the
        // frame's height and not with the frame's position.
        EXPECT_LE(l->geometry().bottom(), d.Frame[3]->height()) << i;
    }
}

TEST_F(FormComOptionTest, OutOfRangeValuesSelectNothing)
{
    struct Case
    {
        int Port;
        const char* Speed;
        int Flow;
    };
    // Ports 7 and 0 lie on either side of the valid 1 to 4, 19200 and the empty text are not among
    // the offered speeds, and 0 and 3 lie on either side of the two flow values.
    for (const Case& c : {Case {7, "19200", 0}, Case {0, "", 3}}) {
        w->Link.PortNumber = c.Port;
        w->Link.PortSpeed = c.Speed;
        w->Link.PortHandshaking = static_cast<int16_t>(c.Flow);
        FormComOption d(w.get());
        EXPECT_EQ(Checked(d.OptComPort, 0, 3), -1);
        EXPECT_EQ(Checked(d.OptSpeed, 0, 3), -1);
        EXPECT_EQ(Checked(d.OptFlow, 1, 2), -1);
        // The speed line repeats the stored text even when no button stands for it, so 19200 is
        // shown and an empty speed leaves the line ending at its colon.
        EXPECT_EQ(d.LabelS[0]->text(), U("ﾎﾞｰﾚｰﾄ   :") + QString::fromUtf8(c.Speed));
        // Handshaking 0 and 3 both read 有 here; 無 appears in these tests with value 2.
        EXPECT_EQ(d.LabelS[4]->text(), U("Xﾊﾟﾗﾒｰﾀ  :有"));
        // OK with nothing chosen keeps every setting.
        d.OkBotn->click();
        EXPECT_EQ(w->Link.PortNumber, c.Port);
        EXPECT_EQ(w->Link.PortSpeed, c.Speed);
        EXPECT_EQ(w->Link.PortHandshaking, c.Flow);
    }
}

TEST_F(FormComOptionTest, ChoosingChangesTheOrganizerLinesAndCancelKeepsTheSettings)
{
    FormComOption d(w.get());
    d.OptSpeed[1]->click();
    EXPECT_EQ(d.LabelS[0]->text(), U("ﾎﾞｰﾚｰﾄ   :2400"));
    d.OptFlow[1]->click();
    EXPECT_EQ(d.LabelS[4]->text(), U("Xﾊﾟﾗﾒｰﾀ  :有"));
    d.OptFlow[2]->click();
    EXPECT_EQ(d.LabelS[4]->text(), U("Xﾊﾟﾗﾒｰﾀ  :無"));
    d.OptComPort[3]->click();
    // Choosing a port must not reset the speed line, which still shows the 2400 picked before.
    EXPECT_EQ(d.LabelS[0]->text(), U("ﾎﾞｰﾚｰﾄ   :2400"));
    d.CancelBotn->click();
    // The lines followed each click, but the three settings checked below are still those of the
    // fixture.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(w->Link.PortNumber, 2);
    EXPECT_EQ(w->Link.PortSpeed, "9600");
    EXPECT_EQ(w->Link.PortHandshaking, 2);
}

TEST_F(FormComOptionTest, ChoosingWithTheArrowKeysChangesTheOrganizerLines)
{
    FormComOption d(w.get());
    d.show();
    TestSupport::Pump();
    // Focuses the button and sends it a press and a release directly, without going through the
    // window system.
    auto press = [](QWidget* target, int key) {
        target->setFocus();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
    };
    // The keys follow the layout and not the index order: Up leads from index 3 to index 1, not to
    // index 2.
    press(d.OptSpeed[3], Qt::Key_Up); // 9600 sits below 2400
    ASSERT_EQ(Checked(d.OptSpeed, 0, 3), 1);
    EXPECT_EQ(d.LabelS[0]->text(), U("ﾎﾞｰﾚｰﾄ   :2400"));
    press(d.OptFlow[2], Qt::Key_Left);
    ASSERT_EQ(Checked(d.OptFlow, 1, 2), 1);
    EXPECT_EQ(d.LabelS[4]->text(), U("Xﾊﾟﾗﾒｰﾀ  :有"));
}

// Tab enters an option group at its checked option, Shift+Tab too, as on every
// desktop (Space there would change the setting); a group with none checked is
// entered at its first.
TEST_F(FormComOptionTest, TabEntersAnOptionGroupAtItsCheckedOption)
{
    struct Case
    {
        int Port;
        const char* Speed;
        int Flow;
        int WantPort; // the option Tab lands on in each group
        int WantSpeed;
        int WantFlow;
    };
    // The wanted values are indexes. Port 2, 9600 and flow 2 give 1, 3 and 2; in the last case
    // nothing is checked, so the first button of each group is wanted, which for the flow group is
    // index 1.
    for (const Case& c : {Case {2, "9600", 2, 1, 3, 2}, Case {4, "1200", 1, 3, 0, 1}, Case {0, "19200", 0, 0, 0, 1}}) {
        w->Link.PortNumber = c.Port;
        w->Link.PortSpeed = c.Speed;
        w->Link.PortHandshaking = static_cast<int16_t>(c.Flow);
        FormComOption d(w.get());
        d.show();
        // QApplication::focusWidget reports nothing while no window of the application is active,
        // so the dialog is activated before any step.
        QApplication::setActiveWindow(&d);
        TestSupport::Pump();
        const std::string name = std::string(c.Speed);
        // With no port chosen there is no device to pick.
        QWidget* afterFlow = c.Port == 0 ? static_cast<QWidget*>(d.RefreshBotn) : d.ComboDevice;
        // Forward into each group from the widget before it, and back from the one after.
        const struct
        {
            QWidget* From;
            Qt::KeyboardModifiers Modifiers;
            QWidget* Want;
        } steps[] = {
            {d.CancelBotn, Qt::NoModifier, d.OptComPort[c.WantPort]},
            {d.OptComPort[c.WantPort], Qt::NoModifier, d.OptSpeed[c.WantSpeed]},
            {d.OptSpeed[c.WantSpeed], Qt::NoModifier, d.OptFlow[c.WantFlow]},
            {d.OptFlow[c.WantFlow], Qt::NoModifier, afterFlow},
            {afterFlow, Qt::ShiftModifier, d.OptFlow[c.WantFlow]},
            {d.OptFlow[c.WantFlow], Qt::ShiftModifier, d.OptSpeed[c.WantSpeed]},
            {d.OptSpeed[c.WantSpeed], Qt::ShiftModifier, d.OptComPort[c.WantPort]},
        };
        // Every step sets its own starting point, so one wrong landing does not carry over into
        // the steps after it.
        for (const auto& step : steps) {
            step.From->setFocus(Qt::OtherFocusReason);
            // Stops here if the focus did not arrive, as the key would otherwise be judged from
            // the wrong widget.
            ASSERT_EQ(QApplication::focusWidget(), step.From) << name;
            QTest::keyClick(step.From, Qt::Key_Tab, step.Modifiers);
            const QWidget* got = QApplication::focusWidget();
            EXPECT_EQ((got ? got->objectName() : QStringLiteral("nothing")).toStdString(),
                      step.Want->objectName().toStdString())
                << name << ": from " << step.From->objectName().toStdString();
        }
    }
}

TEST_F(FormComOptionTest, OkStoresTheChoiceAndSetsThePortAtOnce)
{
    // Taken before the dialog is built, to show afterwards that OK left the port's flow control
    // alone.
    const int handshakingBefore = w->Comm1->Handshaking();
    FormComOption d(w.get());
    // Index 2 is COM3, index 2 of the speeds is 4800, and flow index 1 is handshaking 1; all three
    // differ from the fixture's values.
    d.OptComPort[2]->click();
    d.OptSpeed[2]->click();
    d.OptFlow[1]->click();
    d.OkBotn->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(w->Link.PortNumber, 3);
    EXPECT_EQ(w->Link.PortSpeed, "4800");
    EXPECT_EQ(w->Link.PortHandshaking, 1);
    EXPECT_EQ(w->Comm1->CommPort(), 3);
    // The speed chosen, followed by no parity, 8 data bits and 1 stop bit, the same values the
    // organizer lines show.
    EXPECT_EQ(w->Comm1->Settings(), QStringLiteral("4800,n,8,1"));
    // The flow control reaches the port only at the next transfer.
    EXPECT_EQ(w->Comm1->Handshaking(), handshakingBefore);
}

TEST_F(FormComOptionTest, TheMenuOpensItModally)
{
    TestSupport::OnNextModal([](QWidget* dialog) {
        auto* d = qobject_cast<FormComOption*>(dialog);
        ASSERT_NE(d, nullptr);
        d->OptSpeed[0]->click();
        d->OkBotn->click();
    });
    w->Menu_DBZCom_Click();
    EXPECT_TRUE(TestSupport::ModalWasHandled());
    EXPECT_EQ(w->Link.PortSpeed, "1200");

    // A handler serves one modal window, so the second opening needs its own.
    TestSupport::OnNextModal([](QWidget* dialog) {
        auto* d = qobject_cast<FormComOption*>(dialog);
        ASSERT_NE(d, nullptr);
        d->OptSpeed[3]->click();
        d->close(); // the close box changes nothing
    });
    w->Menu_DBZCom_Click();
    EXPECT_TRUE(TestSupport::ModalWasHandled());
    // 9600 was clicked before closing, so the 1200 stored by the first round proves that the click
    // was dropped.
    EXPECT_EQ(w->Link.PortSpeed, "1200");
}

// The dialog over scripted serial devices: two pseudo-terminals stand for
// adapters, one of them with a stable by-id name in a folder of links.
class FormComOptionDeviceTest : public FormComOptionTest
{
protected:
    static constexpr const char* StableLeaf = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

    void SetUp() override
    {
        FormComOptionTest::SetUp();
        // Both terminals must be open before their paths are used for the link and the port list
        // below.
        ASSERT_TRUE(adapter.Ok() && plain.Ok());
        byId = links.File("by-id");
        std::filesystem::create_directory(byId);
        stable = byId + "/" + StableLeaf;
        // The link resolves to the adapter's terminal, which lets the dialog find the lasting name
        // for a path that may change from run to run.
        std::filesystem::create_symlink(adapter.SlavePath(), stable);
        SetSerialByIdFolder(QString::fromStdString(byId));
        // The function returns the member's current value each time it is called, so a test can
        // change ports and see the effect at the next refresh.
        SetSerialPortSource([this] { return ports; });
        ports = {{QString(), Q(adapter.SlavePath()), U("FTDI"), U("FT232R USB UART"), U("A1B2C3")},
                 {QString(), Q(plain.SlavePath()), QString(), QString(), QString()}};
    }

    void TearDown() override
    {
        // Both settings outlive the fixture, and the function installed in SetUp holds a pointer
        // to it, so they are reset before the fixture goes.
        SetSerialPortSource(nullptr);
        SetSerialByIdFolder(QString());
        FormComOptionTest::TearDown();
    }

    static QString Q(const std::string& s) { return QString::fromStdString(s); }

    static QStringList Paths(const QComboBox* c)
    {
        // Reads the data of each entry, which is the bare path; the visible text may have the
        // maker's details added.
        QStringList out;
        for (int i = 0; i < c->count(); ++i) {
            out << c->itemData(i).toString();
        }
        return out;
    }

    std::string PortsKey(int n) const
    {
        // Reads the ini file itself with an empty default, so an empty result means that no
        // mapping was written for the port.
        return GetPrivateProfileString("Ports", "COM" + std::to_string(n), "", 1024, Ini());
    }

    // Held as members so that the device paths exist for as long as the dialog may look for them.
    TestSupport::PseudoTerminal adapter;
    TestSupport::PseudoTerminal plain;
    TestSupport::TempDir links;
    std::string byId;
    std::string stable;
    std::vector<SerialPortEntry> ports;
};

TEST_F(FormComOptionDeviceTest, ListsTheDevicesPresentByTheirStableNamesWithWhatTheSystemKnows)
{
    FormComOption d(w.get());
    // The adapter is offered under its link name, while the terminal without a link keeps its own
    // path.
    EXPECT_EQ(Paths(d.ComboDevice), (QStringList {Q(stable), Q(plain.SlavePath())}));
    EXPECT_EQ(d.ComboDevice->itemText(0), Q(stable) + U("  FTDI FT232R USB UART (A1B2C3)"));
    EXPECT_EQ(d.ComboDevice->itemText(1), Q(plain.SlavePath()));
    EXPECT_TRUE(d.ComboDevice->isEditable()) << "a path must be typable as well";
    EXPECT_EQ(d.FrameDevice->title(), U("ﾃﾞﾊﾞｲｽ(&D)"));
    EXPECT_EQ(d.RefreshBotn->text(), U("更新(&R)"));
    // The chosen port (COM2) shows its device in the box.
    EXPECT_EQ(d.ComboDevice->currentText(), QStringLiteral("/dev/ttyS1"));
}

TEST_F(FormComOptionDeviceTest, PickingADeviceMapsTheChosenPortAndOkWritesIt)
{
    FormComOption d(w.get());
    d.show();
    TestSupport::Pump();
    d.OptComPort[0]->click();
    d.ComboDevice->setCurrentIndex(1);
    emit d.ComboDevice->activated(1);
    // PendingDevice takes an index from 0, so 0 is COM1. The choice is held in the dialog until
    // OK.
    EXPECT_EQ(d.PendingDevice(0), Q(plain.SlavePath()));
    EXPECT_EQ(d.ComboDevice->currentText(), Q(plain.SlavePath())) << "the box keeps the path, not the details";
    EXPECT_EQ(d.LabelDevice[0]->text(), Q(plain.SlavePath()));
    EXPECT_EQ(d.LabelDevice[1]->text(), QStringLiteral("/dev/ttyS1")) << "only the chosen port changes";

    // A second port is mapped in the same session, to show that switching ports does not lose the
    // first choice.
    d.OptComPort[1]->click();
    d.ComboDevice->setCurrentIndex(0);
    emit d.ComboDevice->activated(0);
    EXPECT_EQ(d.LabelDeviceInfo->text(), U("FTDI FT232R USB UART (A1B2C3)"));
    d.OkBotn->click();

    EXPECT_EQ(PortsKey(1), plain.SlavePath());
    EXPECT_EQ(PortsKey(2), stable);
    EXPECT_EQ(PortsKey(3), "/dev/ttyUSB0") << "an unchanged mapping stays";
    EXPECT_EQ(PortsKey(4), "") << "an unchanged default is not written out";
    // The port clicked last becomes the stored one, though devices were picked for two.
    EXPECT_EQ(w->Link.PortNumber, 2);
    EXPECT_EQ(MSComm::PortDevice(2, Q(Ini())), Q(stable));
    // The window's own settings, written as it closes, keep the mapping.
    ASSERT_TRUE(window.Close());
    EXPECT_EQ(PortsKey(2), stable);
    EXPECT_EQ(GetPrivateProfileString("Option", "Port", "", 16, Ini()), "2");
}

TEST_F(FormComOptionDeviceTest, ATypedPathIsWritten)
{
    FormComOption d(w.get());
    d.show();
    TestSupport::Pump();
    d.OptComPort[3]->click();
    d.ComboDevice->lineEdit()->selectAll();
    TestSupport::Type(d.ComboDevice->lineEdit(), Q(adapter.SlavePath()));
    // The label follows the typing itself; no entry was picked and OK has not been clicked yet.
    EXPECT_EQ(d.LabelDevice[3]->text(), Q(adapter.SlavePath()));
    d.OkBotn->click();
    EXPECT_EQ(PortsKey(4), adapter.SlavePath());
}

TEST_F(FormComOptionDeviceTest, CancelAndTheCloseBoxWriteNothing)
{
    // The whole file is compared byte for byte, so an unrelated key written on the way out would
    // fail as well.
    const std::string before = TestSupport::ReadBytes(Ini());
    for (bool cancel : {true, false}) {
        FormComOption d(w.get());
        d.show();
        TestSupport::Pump();
        d.ComboDevice->setCurrentIndex(0);
        emit d.ComboDevice->activated(0);
        // Confirms that a change was waiting to be saved; without one, an unchanged file would
        // prove nothing.
        ASSERT_EQ(d.PendingDevice(1), Q(stable));
        if (cancel) {
            d.CancelBotn->click();
        } else {
            d.close();
        }
        EXPECT_EQ(TestSupport::ReadBytes(Ini()), before) << cancel;
        EXPECT_EQ(MSComm::PortDevice(2, Q(Ini())), QStringLiteral("/dev/ttyS1")) << cancel;
    }
}

TEST_F(FormComOptionDeviceTest, AMappedDeviceThatIsNotPresentIsMarkedMissing)
{
    // A name inside the test's own folder that is never created, so it is missing on every
    // machine.
    const std::string gone = links.File("ttyUSB9");
    // Written before the dialog is built, as the dialog's labels are checked straight after
    // construction.
    ASSERT_TRUE(WritePrivateProfileString("Ports", "COM3", gone, Ini()));
    ASSERT_TRUE(WritePrivateProfileString("Ports", "COM1", plain.SlavePath(), Ini()));
    FormComOption d(w.get());
    // Index 2 is COM3. COM1, mapped to a terminal that exists, serves as the counterpart in the
    // checks below.
    EXPECT_TRUE(d.DeviceMissing(2));
    EXPECT_TRUE(d.LabelDevice[2]->property("Missing").toBool());
    EXPECT_EQ(d.LabelDevice[2]->toolTip(), Q(gone) + U(" (未接続)"));
    EXPECT_FALSE(d.DeviceMissing(0));
    EXPECT_FALSE(d.LabelDevice[0]->property("Missing").toBool());
    EXPECT_EQ(d.LabelDevice[0]->toolTip(), Q(plain.SlavePath()));
    // Shown in another colour than the grey of a device that is there.
    EXPECT_NE(d.LabelDevice[2]->palette().color(d.LabelDevice[2]->foregroundRole()),
              d.LabelDevice[0]->palette().color(d.LabelDevice[0]->foregroundRole()));
    d.OptComPort[2]->click();
    EXPECT_EQ(d.LabelDeviceInfo->text(), U("未接続: ") + Q(gone) + U(" がありません"));
    // Picking a present one clears the mark.
    d.ComboDevice->setCurrentIndex(1);
    emit d.ComboDevice->activated(1);
    EXPECT_FALSE(d.LabelDevice[2]->property("Missing").toBool());
}

TEST_F(FormComOptionDeviceTest, ALongPathIsElidedInTheMiddleWithTheWholePathAsTooltip)
{
    ASSERT_TRUE(WritePrivateProfileString("Ports", "COM2", stable, Ini()));
    FormComOption d(w.get());
    d.show();
    TestSupport::Pump();
    const QLabel* l = d.LabelDevice[1];
    // The text is read after the dialog has been shown, as the shortening depends on the label's
    // width and font.
    const QString text = l->text();
    EXPECT_NE(text, Q(stable));
    // U+2026 is the single ellipsis character. With the first five and last three characters of
    // the path still in place, the cut must lie in the middle.
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(Q(stable).left(5))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(Q(stable).right(3))) << text.toStdString();
    EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(text), l->width());
    EXPECT_EQ(l->toolTip(), Q(stable));
    // The box beneath has the room to show it whole.
    EXPECT_EQ(d.ComboDevice->currentText(), Q(stable));
}

TEST_F(FormComOptionDeviceTest, RefreshListsADevicePluggedInSince)
{
    FormComOption d(w.get());
    ASSERT_EQ(d.ComboDevice->count(), 2);
    TestSupport::PseudoTerminal later;
    ASSERT_TRUE(later.Ok());
    ports.push_back({QString(), Q(later.SlavePath()), U("Prolific"), QString(), QString()});
    // One device is added and one removed, so a refresh that only appended new entries would fail
    // too.
    ports.erase(ports.begin());
    d.RefreshBotn->click();
    EXPECT_EQ(Paths(d.ComboDevice), (QStringList {Q(plain.SlavePath()), Q(later.SlavePath())}));
    // The mapped device is in neither list, so the box text has to be kept independently of its
    // entries.
    EXPECT_EQ(d.ComboDevice->currentText(), QStringLiteral("/dev/ttyS1")) << "the chosen port keeps its device";
}

TEST_F(FormComOptionDeviceTest, AccessKeysReachTheDeviceBoxAndRefresh)
{
    FormComOption d(w.get());
    d.show();
    TestSupport::Pump();
    // The focus starts on another control, so finding it in the device box is the work of the
    // access key.
    d.OptSpeed[0]->setFocus();
    TestSupport::WindowKey(&d, Qt::Key_D, Qt::AltModifier);
    // In an editable combo box either the box or its line edit may report the focus, so both are
    // accepted.
    EXPECT_TRUE(d.ComboDevice->hasFocus() || d.ComboDevice->lineEdit()->hasFocus());
    // Leaves the adapter as the only device, so the count falls from 2 to 1 once the refresh has
    // run.
    ports.pop_back();
    TestSupport::WindowKey(&d, Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.ComboDevice->count() == 1; }, 2000)); // the button's click animates
}

TEST_F(FormComOptionDeviceTest, TheDeviceControlsFitBelowTheOtherFrames)
{
    FormComOption d(w.get());
    d.show();
    TestSupport::Pump();
    const QRect frame = d.FrameDevice->geometry();
    // The dialog's rectangle and its frames share the dialog's coordinates and can be compared
    // directly.
    EXPECT_TRUE(d.rect().contains(frame));
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(frame.intersects(d.Frame[i]->geometry())) << i;
    }
    EXPECT_FALSE(frame.intersects(d.OkBotn->geometry()));
    for (const QWidget* c : {static_cast<QWidget*>(d.ComboDevice), static_cast<QWidget*>(d.RefreshBotn),
                             static_cast<QWidget*>(d.LabelDeviceInfo)}) {
        // The controls are placed relative to their frame, so the area they must fit starts at 0,0
        // and has the frame's size.
        EXPECT_TRUE(QRect(QPoint(0, 0), frame.size()).contains(c->geometry())) << c->objectName().toStdString();
    }
    EXPECT_FALSE(d.ComboDevice->geometry().intersects(d.RefreshBotn->geometry()));
    const QFontMetrics fm(d.RefreshBotn->font());
    // Measured without the ampersand, which marks the access key and is not drawn as a character.
    EXPECT_LE(fm.horizontalAdvance(U("更新(R)")), d.RefreshBotn->width());
}

} // namespace
