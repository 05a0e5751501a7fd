#include "store/listlines.h"

#include "store/memostore.h"
#include "text/sjistext.h"

namespace {

constexpr std::size_t MemoLineBytes = 28;
constexpr char StoredBreak = '\x1F';

} // namespace

std::string MemoListLine(const MemoStore& store, int slot)
{
    std::string t = Sjis::CutBytes(store.GetMemoText(slot), MemoLineBytes);
    // 0x1F is never the second byte of a double-byte character, so a byte search is safe.
    const std::size_t brk = t.find(StoredBreak);
    if (brk != std::string::npos) {
        t.erase(brk);
    }
    return t;
}

std::string CategoryListLine(const MemoStore& store, int slot)
{
    if (slot < 0 || slot >= MaxMemos) {
        return std::string(CategoryNameBytes, ' ') + "[]";
    }
    const MemoRecord& rec = store.Record[slot];
    // A longer name (from a file or the organizer) is cut so that the code still shows.
    std::string line = Sjis::CutBytes(rec.CategoryName, CategoryNameBytes);
    if (line.size() < CategoryNameBytes) {
        line.append(CategoryNameBytes - line.size(), ' ');
    }
    line += '[';
    line += rec.CategoryCode;
    line += ']';
    return line;
}

std::string DisplayText(const std::string& stored)
{
    if (stored.find(StoredBreak) == std::string::npos) {
        return stored;
    }
    std::string out;
    out.reserve(stored.size() + 16);
    for (char c : stored) {
        if (c == StoredBreak) {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string StoreText(const std::string& typed)
{
    if (typed.find_first_of("\r\n") == std::string::npos) {
        return typed;
    }
    std::string out;
    out.reserve(typed.size());
    std::size_t i = 0;
    while (i < typed.size()) {
        // A lead byte before a line end is a character of its own: it never swallows the line end.
        const std::size_t len = Sjis::CharLen(typed, i);
        const char c = typed[i];
        if (len == 1 && c == '\r') {
            // CR LF is one break; a lone CR is a break of its own and eats nothing.
            out += StoredBreak;
            i += (i + 1 < typed.size() && typed[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (len == 1 && c == '\n') {
            out += StoredBreak;
            ++i;
            continue;
        }
        out.append(typed, i, len);
        i += len;
    }
    return out;
}
