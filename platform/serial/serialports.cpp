#include "platform/serial/serialports.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>

namespace {

SerialPortLister& Lister()
{
    static SerialPortLister lister;
    return lister;
}

QString& ByIdDir()
{
    static QString dir = QStringLiteral("/dev/serial/by-id");
    return dir;
}

QList<SerialPortEntry> SystemPorts()
{
    QList<SerialPortEntry> out;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        out.append({info.systemLocation(), info.manufacturer(), info.description(), info.serialNumber()});
    }
    return out;
}

// The by-id link that resolves to the device, so the name survives replugging.
QString StableName(const QString& systemLocation)
{
    const QString target = QFileInfo(systemLocation).canonicalFilePath();
    if (target.isEmpty()) {
        return QString();
    }
    const QDir dir(ByIdDir());
    for (const QFileInfo& link : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (link.isSymLink() && link.canonicalFilePath() == target) {
            return link.absoluteFilePath();
        }
    }
    return QString();
}

} // namespace

void SetSerialPortLister(SerialPortLister lister)
{
    Lister() = std::move(lister);
}

void SetSerialByIdDir(const QString& dir)
{
    ByIdDir() = dir.isEmpty() ? QStringLiteral("/dev/serial/by-id") : dir;
}

QList<SerialDevice> SerialDevices()
{
    const QList<SerialPortEntry> ports = Lister() ? Lister()() : SystemPorts();
    QList<SerialDevice> out;
    for (const SerialPortEntry& p : ports) {
        const QString stable = StableName(p.SystemLocation);
        out.append({stable.isEmpty() ? p.SystemLocation : stable, p.SystemLocation, p.Manufacturer, p.Description,
                    p.SerialNumber});
    }
    return out;
}

QString SerialDeviceDetails(const SerialDevice& device)
{
    QStringList parts;
    for (const QString& s : {device.Manufacturer, device.Description}) {
        if (!s.isEmpty() && !parts.contains(s)) {
            parts.append(s);
        }
    }
    QString text = parts.join(QLatin1Char(' '));
    if (!device.SerialNumber.isEmpty()) {
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("(%1)").arg(device.SerialNumber);
    }
    return text;
}

bool SerialDeviceMissing(const QString& path)
{
    return !path.isEmpty() && !QFileInfo::exists(path);
}
