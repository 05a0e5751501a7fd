/*
 * Lists the serial devices and gives each one without a name a name to use. The entries come from
 * scriptedSource when one is set, otherwise from Qt. ListSerialPorts then fills an empty Device
 * with the by-id link that resolves to the same device, or with SystemPath when there is none.
 */
#include "platform/serial/portlist.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

std::function<std::vector<SerialPortEntry>()> scriptedSource;
QString byIdFolder = QStringLiteral("/dev/serial/by-id");

std::vector<SerialPortEntry> SystemPorts()
{
    std::vector<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.push_back(
            {QString(), info.systemLocation(), info.manufacturer(), info.description(), info.serialNumber()});
    }
    return ports;
}

// The by-id link that leads to device, or empty. The first in name order, so the choice is stable.
QString StableName(const QString& device)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; without this test a dangling
    // link, empty as well, would match.
    if (target.isEmpty()) {
        return QString();
    }
    const QDir dir(byIdFolder);
    // QDir::System is needed because device nodes are not regular files.
    for (const QFileInfo& link : dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (link.canonicalFilePath() == target) {
            return link.absoluteFilePath();
        }
    }
    return QString();
}

} // namespace

std::vector<SerialPortEntry> ListSerialPorts()
{
    std::vector<SerialPortEntry> ports = scriptedSource ? scriptedSource() : SystemPorts();
    for (SerialPortEntry& port : ports) {
        if (port.Device.isEmpty()) {
            const QString stable = StableName(port.SystemPath);
            port.Device = stable.isEmpty() ? port.SystemPath : stable;
        }
    }
    return ports;
}

void SetSerialPortSource(std::function<std::vector<SerialPortEntry>()> source)
{
    scriptedSource = std::move(source);
}

void SetSerialByIdFolder(const QString& folder)
{
    byIdFolder = folder.isEmpty() ? QStringLiteral("/dev/serial/by-id") : folder;
}
