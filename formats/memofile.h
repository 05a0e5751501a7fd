#pragma once
// Memo files in the organizer's transfer text: an item line, a title line, then
// one quoted five-field line per memo, every line ending in CR LF.

#include <string>

class MemoStore;

enum class LoadResult
{
    Loaded, // every record of the file was appended
    NotMemoData, // "メモ・データーではありません": store unchanged
    BadData, // "データーが異常です": store unchanged
    TooLarge, // "データーが大きすぎて読み込めません": memos up to the 300th slot kept
    FileError // "指定されたファイル名は誤りです": store unchanged
};

// The message the loader shows for a result ("" for Loaded); a FileError's
// message is followed by a line with the file name.
const char* LoadResultMessage(LoadResult result);

// Appends the memos of fileName behind the records already in the store, then
// RebuildIndex. Problems are told to the user through Platform::MsgBox. A UTF-8
// file is read as its Shift-JIS conversion (TextInput); fromUtf8 tells so.
// The caller shows TextInput::ShowReplaced at the end of its command.
// shownName, when given, is the name the FileError message shows in place of
// fileName (a private file stands for what the user gave).
LoadResult LoadMemoFile(MemoStore& store, const std::string& fileName, bool* fromUtf8 = nullptr,
                        const std::string& shownName = std::string());

// Writes every live memo (secret ones included) in display order. The old file
// is replaced only when every byte was written (Platform::AtomicFile, whose
// fault hook reaches this save too); on failure a message is shown, false is
// returned and the old file stays as it was. With keepVersion the old file's
// bytes are first written to KeptVersionName(fileName) (Platform::WriteKeptVersion,
// synced before the file is touched); when no kept version can be made the file
// is saved all the same and, once it is, NoKeptVersionMessage with the kept
// file's name and the reason is shown (keptNone tells so). A file written in
// place needs its old bytes on disk first: without a kept version the writer
// keeps a copy of its own, or refuses. A new file holding a secret memo is made
// 0600 (less the umask); an existing one keeps its mode.
bool SaveMemoFile(MemoStore& store, const std::string& fileName, bool keepVersion = false, bool* keptNone = nullptr);

// "前の版を残さずに保存しました": the file was saved without a kept version.
extern const char* const NoKeptVersionMessage;

// "NAME~": the one kept version of a memo file, beside it.
std::string KeptVersionName(const std::string& fileName);

// The setting "Backup" of section "Option" in settingsFile: 0 keeps no
// version; missing or any other value keeps one.
bool KeepVersionSetting(const std::string& settingsFile);

// The lines of the format, each with its CR LF.
std::string MemoItemLine();
std::string MemoTitleLine();
std::string MemoDataLine(const MemoStore& store, int slot);
