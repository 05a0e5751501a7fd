// The serial devices present, as the link settings dialog and palnote-cli ports list them.
#include "platform/serial/portlist.h"
#include "tests/support/fixtures.h"

#include <QSerialPortInfo>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// A device with a link in /dev/serial/by-id is named by that link, which stays
// the same whichever ttyUSBn the adapter gets; the others by the system's name.
TEST(SerialPortList, EachDeviceIsNamedByItsStableLinkWhereItHasOne)
{
    TestSupport::TempDir dir;
    TestSupport::WriteBytes(dir.File("ttyUSB1"), "");
    TestSupport::WriteBytes(dir.File("ttyACM0"), "");
    TestSupport::WriteBytes(dir.File("ttyS0"), "");
    std::filesystem::create_directory(dir.File("by-id"));
    const std::string ftdi = dir.File("by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    std::filesystem::create_symlink("../ttyUSB1", ftdi);
    const std::string acm = dir.File("by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00");
    std::filesystem::create_symlink(dir.File("ttyACM0"), acm);
    SetSerialByIdFolder(Q(dir.File("by-id")));
    SetSerialPortSource([&] {
        return std::vector<SerialPortEntry> {
            {QString(), Q(dir.File("ttyUSB1")), "FTDI", "FT232R USB UART", "A50285BI"},
            {QString(), Q(dir.File("ttyS0")), QString(), QString(), QString()},
            {QString(), Q(dir.File("ttyACM0")), "Prolific", "USB-Serial Controller", QString()},
            {QString(), Q(dir.File("gone")), QString(), QString(), QString()},
        };
    });

    const std::vector<SerialPortEntry> ports = ListSerialPorts();
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].Device, Q(ftdi));
    EXPECT_EQ(ports[0].SystemPath, Q(dir.File("ttyUSB1")));
    EXPECT_EQ(ports[0].Manufacturer, "FTDI");
    EXPECT_EQ(ports[0].Description, "FT232R USB UART");
    EXPECT_EQ(ports[0].SerialNumber, "A50285BI");
    EXPECT_EQ(ports[1].Device, Q(dir.File("ttyS0")));
    EXPECT_EQ(ports[2].Device, Q(acm));
    EXPECT_EQ(ports[2].SerialNumber, QString());
    EXPECT_EQ(ports[3].Device, Q(dir.File("gone")));
}

// Without a script the list is the system's, in its order.
TEST(SerialPortList, WithoutAScriptTheSystemsPortsAreListed)
{
    std::vector<QString> system;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        system.push_back(info.systemLocation());
    }
    std::vector<QString> listed;
    for (const SerialPortEntry& port : ListSerialPorts()) {
        listed.push_back(port.SystemPath);
    }
    EXPECT_EQ(listed, system);
}
