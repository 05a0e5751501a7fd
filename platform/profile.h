#pragma once
// Profile (INI) file access with the semantics of the Windows functions the
// program was written against. Values are raw bytes; names are case-insensitive.

#include <string>

// The settings file, in the current directory at start-up.
extern const char* const SettingsFileName; // "palnote.ini"

// Leading digits of the value (optional sign); def when the key is missing or empty.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int def, const std::string& file);

// At most size - 1 bytes of the value (the 50-byte buffer gives 49); def when missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& def,
                                    std::size_t size, const std::string& file);

// Sets one key, keeping every other line; creates the file or section when missing.
// Every line is written with CR LF.
// The file is replaced by Platform::AtomicFile, under its rules for links, special
// files and permissions; a new file is made 0600 (less the umask), as it holds the
// password's hash, and an existing one keeps its mode, or with ownerOnly (a
// password's hash is written) loses every right of the group and others; one
// that cannot lose them (another user's) is not written. Returns false when it
// could not be written.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file, bool ownerOnly = false);
