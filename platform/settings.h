#pragma once
// What palnote.ini holds: every section and key, the value a missing key stands
// for and the values the program takes, with typed access on top of the profile
// functions. The rest of the program names a setting only through this table.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Settings {

// A whole number. Missing or empty reads as Default, and so does 0 where
// ZeroIsDefault (a setting whose 0 means "never chosen"). Min and Max are the
// values the program takes.
struct Number
{
    const char* Section;
    const char* Key;
    int Default;
    bool ZeroIsDefault;
    int Min;
    int Max;
};

// Text read through a buffer of Size bytes: at most Size - 1 of them. Missing
// or empty reads as Default. An OwnerOnly setting takes the file from the group
// and others when a value is written into it (not when it is emptied).
struct Text
{
    const char* Section;
    const char* Key;
    const char* Default;
    std::size_t Size;
    bool OwnerOnly = false;
};

inline constexpr char Position[] = "Position";
inline constexpr char Option[] = "Option";
inline constexpr char Import[] = "Import";
inline constexpr char Ports[] = "Ports";

// The main window's place and size in twips (a size of 0 or less: as the design
// has it), and the entry dialog's size.
inline constexpr Number Top {Position, "Top", 0, false, INT_MIN, INT_MAX};
inline constexpr Number Left {Position, "Left", 0, false, INT_MIN, INT_MAX};
inline constexpr Number Height {Position, "Height", 0, false, 0, INT_MAX};
inline constexpr Number Width {Position, "Width", 0, false, 0, INT_MAX};
inline constexpr Number D_Height {Position, "D_Height", 0, false, 0, INT_MAX};
inline constexpr Number D_Width {Position, "D_Width", 0, false, 0, INT_MAX};
// The password's stored form (hashed, or plain from an earlier version).
inline constexpr Text Right {Position, "Right", "", 50, true};

// The link: COM1 to COM4, the line speed, and the flow control (0 none,
// 1 XON/XOFF, 2 RTS/CTS, 3 both).
inline constexpr Number Port {Option, "Port", 2, true, 1, 4};
inline constexpr Text Speed {Option, "Speed", "9600", 50};
inline constexpr const char* Speeds[] = {"1200", "2400", "4800", "9600"};
inline constexpr Number Handshaking {Option, "Handshaking", 2, true, 0, 3};
// 0 keeps no version of a saved memo file; any other value keeps one.
inline constexpr Number Backup {Option, "Backup", 1, false, INT_MIN, INT_MAX};

// The category code and name given to imported memos.
inline constexpr Text Log_C {Import, "Log_C", "", 50};
inline constexpr Text Log_M {Import, "Log_M", "", 50};
inline constexpr Text Text_C {Import, "Text_C", "", 50};
inline constexpr Text Text_M {Import, "Text_M", "", 50};

// "Ports": the device each port number of Port maps to, key "COMn"; missing
// or empty is /dev/ttyS(n-1). Read through a 1024-byte buffer.
inline constexpr char PortKeyPrefix[] = "COM";
inline constexpr char PortDevicePrefix[] = "/dev/ttyS";
inline constexpr std::size_t PortDeviceSize = 1024;

// "Section"/"Key", as messages name a setting.
std::string Name(const Text& setting);
std::string Name(const Number& setting);

// palnote.ini at one path (raw bytes, as the profile functions take it).
class File
{
public:
    explicit File(std::string path);

    const std::string& Path() const { return path_; }

    int Read(const Number& setting) const;
    // The number as stored, 0 when missing or empty: for a reader that tells a
    // setting never chosen from its default.
    int ReadStored(const Number& setting) const;
    std::string Read(const Text& setting) const;
    // The device of port number 1 to 4; empty for any other number.
    std::string ReadPortDevice(int number) const;

    // Each write sets one key, keeping the rest of the file; false when the file
    // could not be written. Numbers are written as the program always wrote them,
    // with the blank a positive number leads with.
    bool Write(const Number& setting, long value) const;
    bool Write(const Text& setting, const std::string& value) const;
    bool WritePortDevice(int number, const std::string& device) const;

private:
    std::string path_;
};

// The main window's place and link settings: read at start-up, handed back at
// close. The password and the import defaults go through their own commands.
struct Window
{
    // Written only when Placed (the window is neither minimised nor shrunk away).
    bool Placed = false;
    int Top = 0;
    int Left = 0;
    int Height = 0;
    int Width = 0;
    int Port = 0;
    std::string Speed;
    int16_t Handshaking = 0;
};

Window ReadWindow(const File& file);
// In the order they were always written; every one is tried, false when any failed.
bool WriteWindow(const File& file, const Window& values);

} // namespace Settings
