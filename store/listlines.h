#pragma once
// List lines and the conversions between stored text (0x1F line breaks) and
// text-box text (CR LF). Pure functions over Shift-JIS bytes.

#include <string>

class MemoStore;

// The name column of a category line; the dialogs hold a typed name to it.
constexpr std::size_t CategoryNameBytes = 20;

// First line of the memo, at most 28 bytes, never half a double-byte character.
std::string MemoListLine(const MemoStore& store, int slot);
// Category name in 20 bytes (padded, or cut at a character), then "[" code "]".
std::string CategoryListLine(const MemoStore& store, int slot);

// Every 0x1F becomes CR LF.
std::string DisplayText(const std::string& stored);
// CR LF, a lone CR and a lone LF each become one 0x1F.
std::string StoreText(const std::string& typed);
