// palnote-cli ports: the serial devices present, as the link settings dialog lists them.

#include "app/cli/commands.h"
#include "app/cli/common.h"

#include "platform/serial/portlist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

const char* const UsagePorts = R"(  ports [--json]
      Lists the serial devices present, one per line: the device to give to
      --device (its stable /dev/serial/by-id name where it has one), the
      system's device (e.g. /dev/ttyUSB0), the manufacturer, the description
      and the serial number, separated by tabs; a field the system does not
      know is empty. Nothing is printed when there is no device.
      --json             one JSON array instead, an object per device with
                         "device", "system_path", "manufacturer",
                         "description" and "serial_number"
)";

namespace {

// One field of a tab-separated line: tabs and line breaks inside become blanks.
std::string Field(const QString& text)
{
    // Works on a copy, as the caller's entry is const. Unlike list, which escapes these
    // characters, this loses them: "A", tab, "B" comes out as "A B".
    QString s = text;
    for (QChar& c : s) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            c = QLatin1Char(' ');
        }
    }
    return s.toStdString();
}

} // namespace

int CmdPorts(const CliArgs& args)
{
    Cli::Options opt({{"json", 0, false}, {"help", 'h', false}});
    int status = 0;
    if (!Cli::ParseCommand(opt, args, "ports", UsagePorts, status)) {
        return status;
    }
    // The command takes no operands; the first one found is named in the error, before any device
    // is looked up.
    if (!opt.Operands().empty()) {
        return Cli::UsageError("ports: unexpected argument \"" + opt.Operands().front() + "\"");
    }
    const std::vector<SerialPortEntry> ports = ListSerialPorts();
    std::string text;
    // The values go in without Field: the JSON writer escapes tabs and line breaks itself, so this
    // form keeps them exactly.
    if (opt.Has("json")) {
        QJsonArray list;
        for (const SerialPortEntry& p : ports) {
            list.append(QJsonObject {{"device", p.Device},
                                     {"system_path", p.SystemPath},
                                     {"manufacturer", p.Manufacturer},
                                     {"description", p.Description},
                                     {"serial_number", p.SerialNumber}});
        }
        // Compact output has no line end of its own, hence the added one. With no device this
        // prints "[]" and a line break, where the plain form prints nothing.
        text = QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString() + "\n";
    } else {
        for (const SerialPortEntry& p : ports) {
            // Field returns a std::string, so adding '\t' appends a character. An empty field
            // still gets its separator: each line has four tabs, and a device with only the first
            // two fields known ends in three of them.
            text += Field(p.Device) + '\t' + Field(p.SystemPath) + '\t' + Field(p.Manufacturer) + '\t'
                + Field(p.Description) + '\t' + Field(p.SerialNumber) + '\n';
        }
    }
    return Cli::WriteOutput(text);
}
