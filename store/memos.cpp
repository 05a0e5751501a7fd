/*
 * Appends memos to the store, settles which category code they are filed under, and turns double
 * quotes into apostrophes. AddMemo stores its strings as given, so codes go through FilingCode or
 * ParseFilingCode and text through the quote functions beforehand.
 */
#include "store/memos.h"

#include "store/memostore.h"
#include "text/sjistext.h"

#include <cstring>
#include <utility>

namespace Memos {

const std::string& BlankCategoryCode()
{
    return Sjis::SJ("　");
}

std::string FilingCode(const std::string& code)
{
    return code.empty() ? BlankCategoryCode() : code;
}

bool IsFilingCode(const MemoStore& store, const std::string& code)
{
    return store.IsCategoryCode(code) || code == BlankCategoryCode();
}

bool ParseFilingCode(const MemoStore& store, const std::string& utf8, std::string& code)
{
    std::string sjis;
    // Either failure leaves the caller's code untouched.
    if (!Sjis::FromUtf8(utf8, sjis) || !IsFilingCode(store, sjis)) {
        return false;
    }
    code = sjis;
    return true;
}

int AddMemo(MemoStore& store, const std::string& code, const std::string& name, std::string text, bool secret)
{
    const int slot = store.RecordCount;
    // Slots fill from the front, so the count is also the next free slot.
    if (slot < 0 || slot >= MaxMemos) {
        return -1;
    }
    MemoRecord& rec = store.Record[slot];
    rec.Text = std::move(text); // a long text is not copied again
    rec.Tag = "D";
    rec.Secret = secret ? "*" : " ";
    rec.CategoryCode = code;
    rec.CategoryName = name;
    store.RecordCount = static_cast<int16_t>(slot + 1);
    return slot;
}

void DropQuotes(char* begin, char* const end)
{
    // After a quote in the last byte begin equals end, and the zero-length search returns null and
    // ends the loop.
    while ((begin = static_cast<char*>(std::memchr(begin, '"', static_cast<std::size_t>(end - begin))))) {
        *begin++ = '\'';
    }
}

void DropQuotes(std::string& field)
{
    DropQuotes(field.data(), field.data() + field.size());
}

std::string NoQuotes(std::string field)
{
    DropQuotes(field);
    return field;
}

} // namespace Memos
