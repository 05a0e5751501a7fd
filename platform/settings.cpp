/*
 * Maps the header's setting table onto the profile functions and fills in the default where a
 * value is missing or empty. File holds only the path, so every read and write goes back to those
 * functions and no value is cached here. ReadWindow and WriteWindow move the main window's group
 * of settings through the same typed calls. Numbers come back without a check against Min and Max.
 */
#include "platform/settings.h"

#include "platform/profile.h"
#include "text/sjistext.h"

#include <utility>

namespace Settings {

namespace {

template<typename Setting> std::string Quoted(const Setting& setting)
{
    return std::string("\"") + setting.Section + "\"/\"" + setting.Key + "\"";
}

bool InPortRange(int number)
{
    return number >= Port.Min && number <= Port.Max;
}

} // namespace

std::string Name(const Text& setting)
{
    return Quoted(setting);
}

std::string Name(const Number& setting)
{
    return Quoted(setting);
}

File::File(std::string path)
    : path_(std::move(path))
{
}

int File::ReadStored(const Number& setting) const
{
    return GetPrivateProfileInt(setting.Section, setting.Key, 0, path_);
}

int File::Read(const Number& setting) const
{
    // A stored 0 survives only on this branch: Backup stored as 0 reads as 0, while Port stored as
    // 0 reads as 2.
    if (!setting.ZeroIsDefault) {
        return GetPrivateProfileInt(setting.Section, setting.Key, setting.Default, path_);
    }
    const int value = ReadStored(setting);
    return value == 0 ? setting.Default : value;
}

std::string File::Read(const Text& setting) const
{
    const std::string value
        = GetPrivateProfileString(setting.Section, setting.Key, setting.Default, setting.Size, path_);
    return value.empty() ? setting.Default : value;
}

std::string File::ReadPortDevice(int number) const
{
    if (!InPortRange(number)) {
        return std::string();
    }
    const std::string key = PortKeyPrefix + std::to_string(number);
    // Number 3 looks up "COM3" and falls back to "/dev/ttyS2".
    const std::string def = PortDevicePrefix + std::to_string(number - 1);
    const std::string device = GetPrivateProfileString(Ports, key, def, PortDeviceSize, path_);
    return device.empty() ? def : device;
}

bool File::Write(const Number& setting, long value) const
{
    return WritePrivateProfileString(setting.Section, setting.Key, Sjis::NumText(value), path_);
}

bool File::Write(const Text& setting, const std::string& value) const
{
    return WritePrivateProfileString(setting.Section, setting.Key, value, path_, setting.OwnerOnly && !value.empty());
}

bool File::WritePortDevice(int number, const std::string& device) const
{
    return WritePrivateProfileString(Ports, PortKeyPrefix + std::to_string(number), device, path_);
}

Window ReadWindow(const File& file)
{
    Window v;
    v.Top = file.Read(Top);
    v.Left = file.Read(Left);
    v.Height = file.Read(Height);
    v.Width = file.Read(Width);
    v.Port = file.Read(Port);
    v.Speed = file.Read(Speed);
    // Kept in 16 bits as the port takes it; what is 0 there was never chosen.
    v.Handshaking = static_cast<int16_t>(file.ReadStored(Handshaking));
    // Tested after the narrowing, which File::Read could not do: 65536 from ReadStored becomes 0
    // in 16 bits and so takes the default, 2.
    if (v.Handshaking == 0) {
        v.Handshaking = static_cast<int16_t>(Handshaking.Default);
    }
    return v;
}

bool WriteWindow(const File& file, const Window& values)
{
    bool written = true;
    // The write stands left of &&, so an earlier failure never skips a later key.
    const auto write = [&](const auto& setting, const auto& value) { written = file.Write(setting, value) && written; };
    // When not placed, the four stored position keys stay as they were.
    if (values.Placed) {
        write(Top, values.Top);
        write(Left, values.Left);
        write(Height, values.Height);
        write(Width, values.Width);
    }
    write(Port, values.Port);
    write(Speed, values.Speed);
    write(Handshaking, values.Handshaking);
    return written;
}

} // namespace Settings
