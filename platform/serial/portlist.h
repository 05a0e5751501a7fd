#pragma once
// The serial devices present, for the link settings dialog and palnote-cli ports.

#include <QString>
#include <functional>
#include <vector>

struct SerialPortEntry
{
    QString Device; // the name to use: the /dev/serial/by-id link where one exists, else SystemPath
    QString SystemPath; // the kernel's device, e.g. /dev/ttyUSB0
    QString Manufacturer; // empty where the system does not know it
    QString Description;
    QString SerialNumber;
};

// The devices present, in the system's order.
std::vector<SerialPortEntry> ListSerialPorts();

// Test seam: the ports the system would report (Device may be left empty; it is
// filled as for the system's own). An empty function gives the system's list again.
void SetSerialPortSource(std::function<std::vector<SerialPortEntry>()> source);
// Test seam: the folder of the stable names (default /dev/serial/by-id).
void SetSerialByIdFolder(const QString& folder);
