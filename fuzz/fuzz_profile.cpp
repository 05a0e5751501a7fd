// The profile file: any file content, then one key written and read back; a
// refused write leaves the file as it was, and no other key changes.

#include "fuzz_support.h"

#include "platform/profile.h"

namespace {

// Cuts s into exactly parts pieces. The loop stops one short, so the last piece keeps any further
// separators, and resize adds empty pieces when s runs out: "a,b" cut at commas into 3 parts gives
// a, b and an empty one.
std::vector<std::string> Split(const std::string& s, char sep, size_t parts)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (out.size() + 1 < parts) {
        const size_t at = s.find(sep, i);
        if (at == std::string::npos) {
            break;
        }
        out.push_back(s.substr(i, at - i));
        i = at + 1;
    }
    out.push_back(s.substr(std::min(i, s.size())));
    out.resize(parts);
    return out;
}

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// An empty string counts as trimmed; testing that first keeps front and back from being called on
// it.
bool Trimmed(const std::string& s)
{
    return s.empty() || (!Blank(s.front()) && !Blank(s.back()));
}

std::string Lower(const std::string& s)
{
    return Sjis::LCaseAscii(s);
}

// For a string of blanks only, b reaches e and the result is empty.
std::string Trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && Blank(s[b])) {
        ++b;
    }
    while (e > b && Blank(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input in(data, size);
    const uint8_t how = in.Byte();
    // file content | section | key | value | other section | other key
    const std::vector<std::string> p = Split(in.Rest(), '\0', 6);
    const std::string& section = p[1];
    const std::string& key = p[2];
    const std::string& value = p[3];
    const std::string& section2 = p[4];
    const std::string& key2 = p[5];

    const std::string ini = Fuzz::ScratchFile("palnote.ini");
    ::unlink(ini.c_str());
    // An odd how starts without a file. ReadFile then gives an empty string, so the check after a
    // refused write works for that case too.
    if (!(how & 1)) {
        Fuzz::WriteFile(ini, p[0]);
    }
    const std::string before = Fuzz::ReadFile(ini);
    // A default that a file is unlikely to hold, so that an absent key can be told from an empty
    // value.
    const std::string missing = "\x01missing";
    const std::string other = GetPrivateProfileString(section2, key2, missing, 1 << 20, ini);
    (void)GetPrivateProfileInt(section, key, -7, ini);

    const bool ok = WritePrivateProfileString(section, key, value, ini);
    if (!ok) {
        FUZZ_CHECK(Fuzz::ReadFile(ini) == before);
        return 0;
    }
    const std::string got = GetPrivateProfileString(section, key, missing, 1 << 20, ini);
    if (Trimmed(section) && Trimmed(key)) {
        // Values are read without the blanks around them.
        FUZZ_CHECK(got == Trim(value) || (!Trimmed(value) && got != missing));
        if (Trimmed(value)) {
            FUZZ_CHECK(got == value);
        }
        const int n = GetPrivateProfileInt(section, key, -7, ini);
        // At most eight digits, so the number fits an int and atoi cannot overflow: 0042 must read
        // as 42.
        if (!value.empty() && value.size() < 9 && value.find_first_not_of("0123456789") == std::string::npos) {
            FUZZ_CHECK(n == std::atoi(value.c_str()));
        }
        // The buffer size cuts by bytes.
        const std::string cut = GetPrivateProfileString(section, key, missing, 4, ini);
        // The size of 4 includes the closing null, which leaves three bytes: hello gives hel.
        FUZZ_CHECK(cut == got.substr(0, 3));
    }
    // Blanks around a name and ASCII case do not count, so " Main" and "main" name one key, which
    // the write was meant to change.
    const bool sameKey = Lower(Trim(section)) == Lower(Trim(section2)) && Lower(Trim(key)) == Lower(Trim(key2));
    if (!sameKey && Trimmed(section2) && Trimmed(key2)) {
        FUZZ_CHECK(GetPrivateProfileString(section2, key2, missing, 1 << 20, ini) == other);
    }
    return 0;
}
