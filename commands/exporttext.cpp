#include "commands/exporttext.h"

#include "text/sjistext.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// The UTF-8 of one unit of the input: a single byte, or a lead byte with the
// byte after it. A broken pair converts to the replacement and the second
// byte's own character, so 7 bytes always suffice.
struct Unit
{
    uint8_t Length = 0xFF; // not converted yet
    bool HasAscii = false; // only the replacement of a broken pair and the byte after it
    std::array<char, 7> Bytes {};
};

using Row = std::array<Unit, 256>;

// Converted alone, a unit gives what it gives inside any text: the converter
// keeps no state between characters and restarts after each broken one.
const Unit& Converted(Unit& unit, const char* bytes, std::size_t n)
{
    if (unit.Length == 0xFF) {
        const std::string utf8 = Sjis::ToUtf8(std::string(bytes, n));
        unit.Length = static_cast<uint8_t>(utf8.size());
        utf8.copy(unit.Bytes.data(), utf8.size());
        for (const char c : utf8) {
            unit.HasAscii = unit.HasAscii || static_cast<unsigned char>(c) < 0x80;
        }
    }
    return unit;
}

Row SingleUnits;
// One row per lead byte, made when the lead byte is first met.
std::array<std::unique_ptr<Row>, 256> PairUnits;

Unit& PairUnit(unsigned char lead, unsigned char second)
{
    std::unique_ptr<Row>& row = PairUnits[lead];
    if (!row) {
        row = std::make_unique<Row>();
    }
    return (*row)[second];
}

// The byte c, or what stands for it.
char* PutAscii(char* to, char c, const Commands::AsciiEscapes* escapes)
{
    const char* escape = escapes ? (*escapes)[static_cast<unsigned char>(c)] : nullptr;
    if (!escape) {
        *to = c;
        return to + 1;
    }
    const std::size_t n = std::strlen(escape);
    std::memcpy(to, escape, n);
    return to + n;
}

} // namespace

namespace Commands {

std::size_t Utf8Room(std::size_t n, bool escaped)
{
    // No byte grows more than sixfold (an escape), nor threefold unescaped; a
    // unit is copied whole, hence the slack.
    return (escaped ? 6 : 3) * n + sizeof(Unit::Bytes);
}

char* PutUtf8(char* to, const std::string& sjis, const AsciiEscapes* escapes)
{
    const char* s = sjis.data();
    const std::size_t n = sjis.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            to = PutAscii(to, s[i], escapes);
            ++i;
            continue;
        }
        // The characters of Sjis::CharLen, which is how the converter reads them.
        const std::size_t len = Sjis::CharLenAt(s, i, n);
        const bool pair = len == 2;
        Unit& slot = pair ? PairUnit(c, static_cast<unsigned char>(s[i + 1])) : SingleUnits[c];
        const Unit& unit = Converted(slot, s + i, len);
        if (unit.HasAscii && escapes) {
            for (std::size_t k = 0; k < unit.Length; ++k) {
                if (static_cast<unsigned char>(unit.Bytes[k]) < 0x80) {
                    to = PutAscii(to, unit.Bytes[k], escapes);
                } else {
                    *to++ = unit.Bytes[k];
                }
            }
        } else {
            std::memcpy(to, unit.Bytes.data(), sizeof(Unit::Bytes));
            to += unit.Length;
        }
        i += len;
    }
    return to;
}

void AppendUtf8(const std::string& sjis, std::string& out, const AsciiEscapes* escapes)
{
    const std::size_t begin = out.size();
    out.resize(begin + Utf8Room(sjis.size(), escapes != nullptr));
    char* end = PutUtf8(out.data() + begin, sjis, escapes);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string Utf8Text(const std::string& sjis)
{
    std::string out;
    AppendUtf8(sjis, out);
    return out;
}

const AsciiEscapes& ColumnEscapes()
{
    static const AsciiEscapes escapes = [] {
        AsciiEscapes e {};
        e['\t'] = "\\t";
        e['\r'] = "\\r";
        e['\n'] = "\\n";
        e['\\'] = "\\\\";
        return e;
    }();
    return escapes;
}

std::string ColumnField(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const char* escape
            = static_cast<unsigned char>(c) < 0x80 ? ColumnEscapes()[static_cast<unsigned char>(c)] : nullptr;
        if (escape) {
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace Commands
