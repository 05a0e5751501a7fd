/*
 * Imports a JSON array of memos in two passes. The first loads and parses the whole file, and
 * ElementReader checks and converts each element into a Pending, stopping with a message at the
 * first one it refuses. Only then does the second pass append the memos to the store until it is
 * full and rebuild the index. Characters replaced on the way are gathered per memo and reported
 * once at the end.
 */
#include "import/jsonimport.h"

#include "formats/textinput.h"

#include "commands/memos.h"
#include "formats/memofile.h"
#include "import/json.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Counted in Shift-JIS bytes, so ten double-byte characters fill it.
constexpr std::size_t NameLimit = 20;

const char* const StoreFullMessage = "ログファイルが大きすぎて読み込めません";

// One checked memo, already in Shift-JIS and cut to length, waiting for the second pass.
struct Pending
{
    std::string Code, Name, Text;
    bool Secret = false;
    std::string Replaced; // characters that became 〓 (UTF-8)
};

// Reads the length off the lead byte, so i must be at the start of a character: E3 gives 3. The
// minimum keeps the result inside the string.
std::size_t SequenceLength(const std::string& s, std::size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - i);
}

// The reader hands over well-formed UTF-8 only, so the text splits into characters.
std::string ToSjisWithGeta(const std::string& utf8, std::string& replaced)
{
    std::string out;
    // The whole string is tried first; the slow way, character by character, is needed just to
    // find out which ones have no Shift-JIS form.
    if (Sjis::FromUtf8(utf8, out)) {
        return out;
    }
    out.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = SequenceLength(utf8, i);
        const std::string one = utf8.substr(i, n);
        std::string sjis;
        if (Sjis::FromUtf8(one, sjis)) {
            out += sjis;
        } else {
            out += Sjis::SJ("〓");
            // Lists a character once. Matching bytes is enough, because one UTF-8 character cannot
            // be found across the border of two others.
            if (replaced.find(one) == std::string::npos) {
                replaced += one;
            }
        }
        i += n;
    }
    return out;
}

// A double quote would end a field of the memo file early.
std::string NoQuotes(std::string s)
{
    // Works on single bytes of Shift-JIS text: a trail byte is never 0x22, so no double-byte
    // character is split, and the length stays the same.
    for (char& c : s) {
        if (c == '"') {
            c = '\'';
        }
    }
    return s;
}

// A lone LF is the memo's line break; CR LF is kept as the bytes a memo file may hold.
std::string MemoBreaks(const std::string& text)
{
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // "a\nb\r\nc" becomes "a\x1fb\r\nc". In a run of LFs each one is replaced, as the byte
        // before it is by then \x1f, not CR.
        if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) {
            out[i] = '\x1f';
        }
    }
    return out;
}

std::string Where(std::size_t index, const Json::Value& v)
{
    return "（" + std::to_string(index + 1) + " 番目、" + std::to_string(v.Line) + " 行）";
}

// Holds references to the store and the path, so both must outlive it. The store is const here:
// checking an element cannot change it.
class ElementReader
{
public:
    ElementReader(const MemoStore& store, const std::string& path)
        : store_(store)
        , path_(path)
    {
    }

    bool Read(std::size_t index, const Json::Value& v, Pending& out)
    {
        if (v.Kind != Json::Type::Object) {
            return Refuse(index, v, "メモのオブジェクトではありません");
        }
        std::string code, name, text;
        // Stops at the first bad field, so one element leads to one message.
        if (!Field(index, v, "code", code) || !Field(index, v, "name", name) || !Field(index, v, "text", text)) {
            return false;
        }
        const Json::Value* secret = v.Find("secret");
        if (secret && secret->Kind != Json::Type::Bool && secret->Kind != Json::Type::Null) {
            return Refuse(index, v, "\"secret\" が true か false ではありません");
        }
        out.Secret = secret && secret->Kind == Json::Type::Bool && secret->Bool;

        std::string sjisCode;
        // A code without a Shift-JIS form is refused, not patched with 〓 as names and texts are,
        // since that would make it a different code.
        if (!Sjis::FromUtf8(code, sjisCode) || !Commands::IsFilingCode(store_, Commands::FilingCode(sjisCode))) {
            return Refuse(index, v, "分類コード「" + code + "」はありません");
        }
        out.Code = Commands::FilingCode(sjisCode);
        out.Name = Sjis::CutBytes(NoQuotes(ToSjisWithGeta(name, out.Replaced)), NameLimit);
        // The cut comes last because the limit counts Shift-JIS bytes: あ takes three bytes in
        // UTF-8 but two here. Name and text share one Replaced list.
        out.Text = Sjis::CutBytes(NoQuotes(ToSjisWithGeta(MemoBreaks(text), out.Replaced)), MemoTextLimit);
        return true;
    }

private:
    // A missing key and an explicit null both give an empty string; any other non-string value is
    // refused.
    bool Field(std::size_t index, const Json::Value& v, const char* key, std::string& out)
    {
        const Json::Value* f = v.Find(key);
        if (!f || f->Kind == Json::Type::Null) {
            out.clear();
            return true;
        }
        if (f->Kind != Json::Type::String) {
            return Refuse(index, v, std::string("\"") + key + "\" が文字列ではありません");
        }
        out = f->Text;
        return true;
    }

    bool Refuse(std::size_t index, const Json::Value& v, const std::string& why)
    {
        Platform::MsgBox("JSON のメモが正しくありません" + Where(index, v) + ": " + why + "\n" + path_,
                         Platform::vbExclamation);
        return false;
    }

    const MemoStore& store_;
    const std::string& path_;
};

} // namespace

ImportResult ImportJsonFile(MemoStore& store, const std::string& path)
{
    ImportResult result;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (!in && !in.eof()) {
            result.FileError = true;
            Platform::MsgBox(std::string(LoadResultMessage(LoadResult::FileError)) + "\n" + path,
                             Platform::vbExclamation);
            return result;
        }
    }
    Json::Value root;
    Json::Fault fault;
    if (!Json::Parse(bytes, root, fault) || root.Kind != Json::Type::Array) {
        if (root.Kind != Json::Type::Array && fault.Line == 0) {
            fault = {root.Line, root.Column};
        }
        Platform::MsgBox("JSON の形式が正しくありません（" + std::to_string(fault.Line) + " 行 "
                             + std::to_string(fault.Column) + " 文字目）\n" + path,
                         Platform::vbExclamation);
        result.FileError = true;
        return result;
    }

    // Every element is checked before the first memo is stored: a refused file adds nothing.
    std::vector<Pending> memos(root.Items.size());
    ElementReader reader(store, path);
    for (std::size_t i = 0; i < root.Items.size(); ++i) {
        if (!reader.Read(i, root.Items[i], memos[i])) {
            result.FileError = true;
            return result;
        }
    }

    std::string replaced;
    for (Pending& m : memos) {
        // Tested before each memo, so a full store keeps what was added. The break still leads to
        // the index rebuild below.
        if (store.RecordCount >= MaxMemos) {
            result.StoreFull = true;
            Platform::MsgBox(StoreFullMessage, Platform::vbExclamation);
            break;
        }
        Commands::AddMemo(store, m.Code, m.Name, std::move(m.Text), m.Secret);
        ++result.Added;
        // Merges the lists of stored memos only, so characters from memos that no longer fit are
        // not reported.
        for (std::size_t i = 0; i < m.Replaced.size();) {
            const std::size_t n = SequenceLength(m.Replaced, i);
            const std::string one = m.Replaced.substr(i, n);
            if (replaced.find(one) == std::string::npos) {
                replaced += one;
            }
            i += n;
        }
    }
    store.RebuildIndex();
    if (!replaced.empty()) {
        Platform::MsgBox(TextInput::ReplacedMessage(replaced), Platform::vbExclamation);
    }
    return result;
}
