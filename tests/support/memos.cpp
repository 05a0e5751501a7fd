/*
 * Builds memo test data in two forms: lines and whole files as the program stores them on disk,
 * and records put straight into a store. The line builders all end in MemoFields, so quoting and
 * field order are set in one place, while PutMemo fills a record without any parsing.
 */
#include "tests/support/memos.h"

#include "formats/memofile.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"

namespace TestSupport {

std::string MemoFields(const std::string& secret, const std::string& code, const std::string& name,
                       const std::string& text)
{
    return "\"D\",\"" + secret + "\",\"" + code + "\",\"" + name + "\",\"" + text + "\"";
}

std::string MemoLine(const char* secret, const char* code, const char* name, const char* text)
{
    return MemoFields(S(secret), S(code), S(name), S(text)) + "\r\n";
}

std::string MemoLine(const MemoSpec& m)
{
    return MemoLine(m.Secret ? "*" : " ", m.Code, m.Name, m.Text);
}

std::string MemoFileHeader()
{
    return MemoItemLine() + MemoTitleLine();
}

std::string MemoFileBytes(const std::vector<MemoSpec>& memos)
{
    std::string out = MemoFileHeader();
    for (const MemoSpec& m : memos) {
        out += MemoLine(m);
    }
    return out;
}

int PutMemo(MemoStore& store, const MemoSpec& m)
{
    // The old count is the slot: with 3 records the memo goes to slot 3 and the count becomes 4.
    const int r = store.RecordCount++;
    MemoRecord& rec = store.Record[r];
    rec.Tag = "D";
    rec.Secret = m.Secret ? "*" : " ";
    rec.CategoryCode = S(m.Code);
    rec.CategoryName = S(m.Name);
    std::string text = S(m.Text);
    // A line break inside a memo is stored as the byte 0x1F. A Shift-JIS trail byte is never 0x0A,
    // so going byte by byte cannot damage a character.
    for (char& c : text) {
        if (c == '\n') {
            c = 0x1F;
        }
    }
    store.SetMemoText(r, text);
    return r;
}

int PutMemo(const MemoSpec& m)
{
    return PutMemo(Store, m);
}

} // namespace TestSupport
