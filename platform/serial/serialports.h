#pragma once
// How the link settings dialog shows the serial devices that ListSerialPorts
// (platform/serial/portlist.h) finds.

#include "platform/serial/portlist.h"

#include <QString>

// "FTDI FT232R USB UART (A1B2C3)": what the system knows of a device, empty when nothing.
QString SerialDeviceDetails(const SerialPortEntry& device);

// True when the path names nothing (an adapter not plugged in).
bool SerialDeviceMissing(const QString& path);
