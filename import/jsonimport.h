#pragma once
// JSON back into memos: the array that palnote-cli export --format json and the
// window's export write, or the same shape from another tool.

#include "import/importer.h"

#include <string>

class MemoStore;

// The most bytes of a memo's text, as the entry dialog takes it.
constexpr std::size_t MemoTextLimit = 1000;

// Appends one memo per object of the array in the file at path behind the
// records in use and rebuilds the index. Each object's "code" (one of the 55
// codes or "　"; missing or empty files under "　"), "name" (cut to 20 bytes),
// "secret" (true/false) and "text" ("\n" a line break, "\r\n" kept as it is;
// cut to MemoTextLimit bytes) may be missing. Malformed JSON, an element that
// is no such object or an unknown code (quoted up to 1000 bytes) adds nothing,
// with one message; at the capacity stop the memos added so far stay.
// Characters without a Shift-JIS form become "〓", named in one message after
// the import. The file is read as a stream: whatever its size, what is held is
// the memos that fit and the member being read, cut where its memo is.
ImportResult ImportJsonFile(MemoStore& store, const std::string& path);
