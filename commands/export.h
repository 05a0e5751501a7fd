#pragma once
// The memos as UTF-8 for other tools: one writer for the window's export and
// palnote-cli export, so both give the same bytes.

#include <cstddef>
#include <functional>
#include <string>

class MemoStore;

namespace Commands {

enum class ExportFormat
{
    Json, // an array of {"code", "name", "secret", "text"}
    Tsv, // a header line, then one TAB-separated line per memo
    Markdown // one section per category, the memos as paragraphs
};

// "json", "tsv" or "markdown"; false for any other name.
bool ParseExportFormat(const std::string& name, ExportFormat& format);

// Every visible memo in display order (secret memos only while they are
// shown), as UTF-8 with LF line breaks inside a memo.
std::string ExportMemos(const MemoStore& store, ExportFormat format);
// The same bytes handed to write piece by piece (JSON memo by memo in pieces
// of about 64 kB, the other formats whole), so that a large export needs no
// second copy of the store in memory; stops after write returns false.
using ExportSink = std::function<bool(const char* bytes, std::size_t size)>;
void ExportMemos(const MemoStore& store, ExportFormat format, const ExportSink& write);

// Writes ExportMemos to path through the one file writer; on failure
// "ファイルを保存できませんでした", the path and the reason are shown and false is returned.
bool ExportToFile(const MemoStore& store, ExportFormat format, const std::string& path);

} // namespace Commands
