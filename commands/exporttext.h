#pragma once
// Memo text as UTF-8 for everything written out (exports, palnote-cli's
// lines): the same bytes as Sjis::ToUtf8, but each distinct character goes
// through the C library's converter once per run and is copied after that,
// since a full store is a few hundred kilobytes of the same few hundred
// characters.

#include <string>

namespace Commands {

// Appends sjis converted as Sjis::ToUtf8 converts it.
void AppendUtf8(const std::string& sjis, std::string& out);
std::string Utf8Text(const std::string& sjis);

} // namespace Commands
