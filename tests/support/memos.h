#pragma once
// Memos and memo files for the tests, the CLI tests included: fields are given
// as readable UTF-8 and become the Shift-JIS bytes the program stores.

#include <string>
#include <vector>

class MemoStore;

namespace TestSupport {

struct MemoSpec
{
    const char* Code;
    const char* Name;
    const char* Text; // UTF-8; "\x1f" (or '\n') for a line break
    bool Secret = false;
};

// The fields of one data line without its line end; the fields are bytes as stored.
std::string MemoFields(const std::string& secret, const std::string& code, const std::string& name,
                       const std::string& text);
// One data line with CR LF, from UTF-8 fields (secret "*" or " ").
std::string MemoLine(const char* secret, const char* code, const char* name, const char* text);
std::string MemoLine(const MemoSpec& m);
// The item and title lines every memo file begins with, CR LF each.
std::string MemoFileHeader();
// A memo file (Shift-JIS, CR LF) holding the memos.
std::string MemoFileBytes(const std::vector<MemoSpec>& memos);

// A live memo in the next slot of store (no RebuildIndex); returns the slot.
int PutMemo(MemoStore& store, const MemoSpec& m);
// The same into the program's store.
int PutMemo(const MemoSpec& m);

} // namespace TestSupport
