/*
 * Builds the description shown for a serial device and tests whether a device path exists.
 */
#include "platform/serial/serialports.h"

#include <QFileInfo>
#include <QStringList>

QString SerialDeviceDetails(const SerialPortEntry& device)
{
    QStringList parts;
    for (const QString& s : {device.Manufacturer, device.Description}) {
        // FTDI as both manufacturer and description appears once.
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
    // An empty path names no device, so it does not count as missing.
    return !path.isEmpty() && !QFileInfo::exists(path);
}
