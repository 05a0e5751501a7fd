#pragma once
// Turning text files and forum logs into memos. Toolkit-free: the window
// program and palnote-cli both run these and then do their own finishing
// (the category list, Dirty). Works on Shift-JIS bytes, reads the file as a
// stream line by line, and tells the user through Platform::MsgBox.

#include <string>

class MemoStore;

enum class ImportKind
{
    Text, // plain text file cut into numbered pages
    Nif, // NIF forum log
    People // People forum log
};

// The category every memo of one run is filed under (Shift-JIS).
struct ImportCategory
{
    std::string Code;
    std::string Name;
};

struct ImportResult
{
    int Added = 0; // memos appended to the store
    bool StoreFull = false; // stopped by "ログファイルが大きすぎて読み込めません"
    bool FileError = false; // "指定されたファイル名は誤りです": nothing was added
};

// Appends the memos of the file at path (a file system path) behind the
// records already in the store and rebuilds the index. At the capacity stop
// the memos added so far stay; after a read error none do.
ImportResult ImportFile(MemoStore& store, ImportKind kind, const std::string& path, const ImportCategory& category);

ImportResult ImportTextFile(MemoStore& store, const std::string& path, const ImportCategory& category);
ImportResult ImportNifLog(MemoStore& store, const std::string& path, const ImportCategory& category);
ImportResult ImportPeopleLog(MemoStore& store, const std::string& path, const ImportCategory& category);

// The page head name of a text import: the path after its last "/", as
// Shift-JIS (characters without a Shift-JIS form become "?").
std::string ImportBaseName(const std::string& path);

// The four import defaults as the program reads them at start-up from the
// "Import" section of the settings file: a missing or empty code is "　",
// a missing name empty.
struct ImportDefaults
{
    std::string Log_C, Log_M, Text_C, Text_M;
};
ImportDefaults ReadImportDefaults(const std::string& settingsFile);
// Writes the four back as they are; false when any could not be written.
bool WriteImportDefaults(const ImportDefaults& defaults, const std::string& settingsFile);
