#pragma once
// Memo text as UTF-8 for everything written out (exports, palnote-cli's
// lines): the same bytes as Sjis::ToUtf8, but each distinct character goes
// through the C library's converter once per run and is copied after that,
// since a full store is a few hundred kilobytes of the same few hundred
// characters.

#include <array>
#include <cstddef>
#include <string>

namespace Commands {

// What to write in place of each ASCII byte of the output (at most 6 bytes,
// as a JSON \u escape); nullptr keeps the byte.
using AsciiEscapes = std::array<const char*, 128>;

// Appends sjis converted as Sjis::ToUtf8 converts it, each ASCII byte of the
// result through escapes when given.
void AppendUtf8(const std::string& sjis, std::string& out, const AsciiEscapes* escapes = nullptr);
// The same written at to, which has Utf8Room(sjis.size(), escapes != nullptr)
// bytes of room; returns the end of what was written.
std::size_t Utf8Room(std::size_t size, bool escaped);
char* PutUtf8(char* to, const std::string& sjis, const AsciiEscapes* escapes = nullptr);
std::string Utf8Text(const std::string& sjis);

// A field of a line of columns (the TSV export, palnote-cli list): a TAB, CR
// or LF in it as \t, \r or \n and a backslash as \\, so that a field never
// ends its column or its line.
const AsciiEscapes& ColumnEscapes();
// A UTF-8 field with ColumnEscapes applied.
std::string ColumnField(const std::string& utf8);

} // namespace Commands
