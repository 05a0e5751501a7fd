#pragma once
// The serial devices present on this machine, as the link settings dialog and
// palnote-cli list them.

#include <QList>
#include <QString>

#include <functional>

// One device as the system reports it.
struct SerialPortEntry
{
    QString SystemLocation; // /dev/ttyUSB0
    QString Manufacturer;
    QString Description;
    QString SerialNumber;
};

// One device as offered to the user: Path is the stable /dev/serial/by-id name where
// one points at the device, else the system's path.
struct SerialDevice
{
    QString Path;
    QString SystemLocation;
    QString Manufacturer;
    QString Description;
    QString SerialNumber;
};

// What QSerialPortInfo lists; tests put a script in its place (nullptr restores it).
using SerialPortLister = std::function<QList<SerialPortEntry>()>;
void SetSerialPortLister(SerialPortLister lister);
// Where the stable names live (default /dev/serial/by-id); tests point it at a folder of links.
void SetSerialByIdDir(const QString& dir);

QList<SerialDevice> SerialDevices();

// "FTDI FT232R USB UART (A1B2C3)": what the system knows of a device, empty when nothing.
QString SerialDeviceDetails(const SerialDevice& device);

// True when the path names nothing (an adapter not plugged in).
bool SerialDeviceMissing(const QString& path);
