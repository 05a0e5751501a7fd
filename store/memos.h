#pragma once
// Adding memos and the category codes they are filed under: one rule for the
// entry dialog, the importers and palnote-cli.

#include <string>

class MemoStore;

namespace Memos {

// The full-width blank that an empty category code is filed under (Shift-JIS).
const std::string& BlankCategoryCode();

// code, or the full-width blank when it is empty.
std::string FilingCode(const std::string& code);

// True when code (Shift-JIS) is one of the 55 category codes or the full-width blank.
bool IsFilingCode(const MemoStore& store, const std::string& code);

// A category code typed as UTF-8 (palnote-cli's options) in its Shift-JIS form;
// false when it is no filing code.
bool ParseFilingCode(const MemoStore& store, const std::string& utf8, std::string& code);

// Stores a new live memo behind the records in use and returns its slot, or -1
// when the store is full (nothing changed). The index is not rebuilt: callers
// that add many memos rebuild once.
int AddMemo(MemoStore& store, const std::string& code, const std::string& name, std::string text, bool secret);

// A double quote would end a field of the memo file early (the format has no
// escape), so every field stored or written has its quotes as apostrophes. A
// quote is never the second byte of a Shift-JIS character: bytes will do.
void DropQuotes(char* begin, char* end);
void DropQuotes(std::string& field);
std::string NoQuotes(std::string field);

} // namespace Memos
