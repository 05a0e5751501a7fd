#include "platform/profile.h"

#include "platform/atomicfile.h"
#include "platform/inputfile.h"
#include "text/sjistext.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char* const SettingsFileName = "palnote.ini";

namespace {

struct Line
{
    std::string Text; // without the line end
};

enum class Kind
{
    Other,
    Section,
    Key
};

struct Parsed
{
    Kind What = Kind::Other;
    std::string Name; // section or key name, trimmed
    std::string Value; // key value, trimmed
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    // A blank is never a trail byte, so trimming from the end cannot split a character.
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// A value in matching quotes is read without them.
bool InMatchingQuotes(const std::string& s)
{
    return s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0];
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && Sjis::LCaseAscii(a) == Sjis::LCaseAscii(b);
}

Parsed Parse(const std::string& text)
{
    Parsed p;
    const std::string t = Trim(text);
    if (t.empty() || t[0] == ';')
        return p;
    if (t[0] == '[') {
        const std::size_t close = t.find(']');
        p.What = Kind::Section;
        p.Name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return p;
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos)
        return p;
    p.What = Kind::Key;
    p.Name = Trim(t.substr(0, eq));
    p.Value = Trim(t.substr(eq + 1));
    return p;
}

// A settings file holds a few dozen short lines; anything far larger is no settings file.
constexpr off_t MaxSettingsBytes = 1 << 20;

// False when the file cannot be read, or is not a regular file (a FIFO would block,
// a device never end) or is larger than a settings file can be: it then reads as
// missing and is not written over.
bool ReadFile(const std::string& path, std::string& bytes, bool& missing)
{
    bytes.clear();
    const int fd
        = Platform::OpenInputFile(path, Platform::InputKind::RegularFile, Platform::InputCheck::LookFirst, &missing);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || st.st_size > MaxSettingsBytes) {
        close(fd);
        return false;
    }
    char buffer[8192];
    for (;;) {
        const long n = Platform::ReadSome(fd, buffer, sizeof buffer);
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (bytes.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(MaxSettingsBytes)) {
            close(fd);
            bytes.clear();
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

std::vector<Line> SplitLines(const std::string& bytes)
{
    std::vector<Line> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t nl = bytes.find('\n', i);
        Line line;
        if (nl == std::string::npos) {
            line.Text = bytes.substr(i);
            i = bytes.size();
        } else {
            std::size_t end = nl;
            if (end > i && bytes[end - 1] == '\r')
                --end;
            line.Text = bytes.substr(i, end - i);
            i = nl + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Index of the first line holding key in section, or -1; sectionLine gets the header's index or -1.
long FindKey(const std::vector<Line>& lines, const std::string& section, const std::string& key, long& sectionLine)
{
    sectionLine = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed p = Parse(lines[i].Text);
        if (p.What == Kind::Section) {
            if (sectionLine >= 0)
                break;
            if (SameName(p.Name, section))
                sectionLine = static_cast<long>(i);
        } else if (p.What == Kind::Key && sectionLine >= 0 && SameName(p.Name, key)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

bool LookUp(const std::string& section, const std::string& key, const std::string& file, std::string& value)
{
    std::string bytes;
    bool missing = false;
    if (!ReadFile(file, bytes, missing))
        return false;
    const std::vector<Line> lines = SplitLines(bytes);
    long sectionLine = -1;
    const long at = FindKey(lines, section, key, sectionLine);
    if (at < 0)
        return false;
    value = Parse(lines[static_cast<std::size_t>(at)].Text).Value;
    if (InMatchingQuotes(value))
        value = value.substr(1, value.size() - 2);
    return true;
}

bool HasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

} // namespace

int GetPrivateProfileInt(const std::string& section, const std::string& key, int def, const std::string& file)
{
    std::string value;
    if (!LookUp(section, key, file, value) || value.empty())
        return def;
    std::size_t i = 0;
    while (i < value.size() && IsBlank(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + (value[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        n = -n;
    if (n > INT_MAX)
        n = INT_MAX;
    return static_cast<int>(n);
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& def,
                                    std::size_t size, const std::string& file)
{
    std::string value;
    if (!LookUp(section, key, file, value))
        value = def;
    // The value is cut by bytes like the fixed buffer of the original call.
    if (size == 0)
        return std::string();
    if (value.size() > size - 1)
        value.resize(size - 1);
    return value;
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file, bool ownerOnly)
{
    // Names and values the file would read back differently (line breaks, brackets, comments,
    // blanks around a name) are refused rather than written.
    if (Trim(section).empty() || Trim(key).empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)
        || section.find(']') != std::string::npos || key.find('=') != std::string::npos || Trim(key) != key
        || Trim(section) != section || key[0] == '[' || key[0] == ';')
        return false;

    std::string bytes;
    bool missing = false;
    if (!ReadFile(file, bytes, missing) && !missing)
        return false;
    std::vector<Line> lines = SplitLines(bytes);

    // The file is written back with CR LF after every line, as the Windows profile writer does.
    const std::string eol = "\r\n";

    // A value whose trimmed text is in matching quotes would lose them on reading (the
    // reader trims first): keep them, and the blanks outside them, by quoting once more.
    std::string stored = value;
    if (InMatchingQuotes(Trim(value)))
        stored = "\"" + stored + "\"";

    long sectionLine = -1;
    const long at = FindKey(lines, section, key, sectionLine);
    if (at >= 0) {
        Line& line = lines[static_cast<std::size_t>(at)];
        line.Text = Parse(line.Text).Name + "=" + stored;
    } else {
        Line keyLine {Trim(key) + "=" + stored};
        if (sectionLine < 0) {
            if (!lines.empty() && !Trim(lines.back().Text).empty())
                lines.push_back(Line {std::string()});
            lines.push_back(Line {"[" + Trim(section) + "]"});
            lines.push_back(keyLine);
        } else {
            // After the section's last non-blank line, so that a blank line before the next section stays.
            std::size_t insertAt = static_cast<std::size_t>(sectionLine) + 1;
            for (std::size_t i = insertAt; i < lines.size(); ++i) {
                const Parsed p = Parse(lines[i].Text);
                if (p.What == Kind::Section)
                    break;
                if (!Trim(lines[i].Text).empty())
                    insertAt = i + 1;
            }
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), keyLine);
        }
    }

    std::string out;
    out.reserve(bytes.size() + key.size() + value.size() + section.size() + 16);
    for (const Line& line : lines)
        out += line.Text + eol;
    // It holds the password's hash: a new one is for its owner's eyes only, and so is
    // an old one once the hash goes into it.
    Platform::AtomicFile writer;
    if (ownerOnly) {
        writer.LimitMode(0600);
    }
    return writer.Open(file, 0600) && writer.Write(out) && writer.Commit();
}
