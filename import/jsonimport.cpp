#include "import/jsonimport.h"

#include "formats/textinput.h"

#include "commands/memos.h"
#include "formats/memofile.h"
#include "import/json.h"
#include "platform/messagebox.h"
#include "platform/uihooks.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

constexpr std::size_t NameLimit = 20;
// An unknown code is quoted in its message up to this many bytes.
constexpr std::size_t CodeQuoteLimit = 1000;
// Longer than any key of a memo's object.
constexpr std::size_t KeyKept = 8;

const char* const StoreFullMessage = "ログファイルが大きすぎて読み込めません";

struct Pending
{
    std::string Code, Name, Text;
    bool Secret = false;
};

// Reads the length off the lead byte, so i must be at the start of a character: E3 gives 3. The
// minimum keeps the result inside the string.
std::size_t SequenceLength(const std::string& s, std::size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - i);
}

// Adds each character of utf8 that chars does not hold yet, in order.
void AddNewChars(std::string& chars, const std::string& utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = SequenceLength(utf8, i);
        const std::string one = utf8.substr(i, n);
        if (chars.find(one) == std::string::npos) {
            chars += one;
        }
        i += n;
    }
}

// The reader hands over well-formed UTF-8 only, so the text splits into characters.
std::string ToSjisWithGeta(const std::string& utf8, std::string& replaced)
{
    std::string out;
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
            AddNewChars(replaced, one);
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

// A string member in Shift-JIS, taken piece by piece and held only as far as
// its cut reaches, with every character that became 〓.
class CutText
{
public:
    CutText(std::size_t limit, bool memoBreaks)
        : limit_(limit)
        , memoBreaks_(memoBreaks)
    {
    }

    void Clear()
    {
        sjis_.clear();
        replaced_.clear();
        afterCr_ = false;
    }

    void Append(const char* bytes, std::size_t size)
    {
        std::string utf8(bytes, size);
        if (memoBreaks_) {
            // A lone LF is the memo's line break; CR LF is kept as the bytes a memo file may hold.
            for (char& c : utf8) {
                const bool cr = c == '\r';
                if (c == '\n' && !afterCr_) {
                    c = '\x1f';
                }
                afterCr_ = cr;
            }
        }
        const std::string sjis = ToSjisWithGeta(utf8, replaced_);
        // Held past the limit, the cut falls where it would in the whole text.
        if (sjis_.size() <= limit_) {
            sjis_ += sjis;
        }
    }

    std::string Result() const { return Sjis::CutBytes(NoQuotes(sjis_), limit_); }
    const std::string& Replaced() const { return replaced_; }

private:
    std::size_t limit_;
    bool memoBreaks_;
    std::string sjis_;
    std::string replaced_; // characters that became 〓 (UTF-8)
    bool afterCr_ = false;
};

// Collects the memos of the array as it is read: each element is checked when
// it ends, and only the memos the store has room for are held. The first
// refusal waits for the end, as a fault of syntax anywhere comes before it.
class MemoReader : public Json::Handler
{
public:
    MemoReader(const MemoStore& store, const std::string& path)
        : store_(store)
        , path_(path)
        , room_(static_cast<std::size_t>(std::max(0, MaxMemos - static_cast<int>(store.RecordCount))))
    {
    }

    void Begin(Json::Type type, bool truth, long long line, long long column) override
    {
        inKey_ = false;
        target_ = Target::None;
        if (depth_ == 0) {
            rootArray_ = type == Json::Type::Array;
            root_ = {line, column};
        } else if (rootArray_ && depth_ == 1) {
            StartElement(type, line);
        } else if (inElement_ && depth_ == 2) {
            StartMember(type, truth);
        }
        if (type == Json::Type::Array || type == Json::Type::Object) {
            ++depth_;
        }
    }

    void Key() override
    {
        target_ = Target::None;
        inKey_ = inElement_ && depth_ == 2;
        key_.clear();
    }

    void Text(const char* bytes, std::size_t size) override
    {
        if (inKey_) {
            key_.append(bytes, std::min(size, KeyKept - std::min(KeyKept, key_.size())));
        } else if (target_ == Target::Code) {
            AppendCode(bytes, size);
        } else if (target_ == Target::Name) {
            name_.Append(bytes, size);
        } else if (target_ == Target::Text) {
            text_.Append(bytes, size);
        }
    }

    void End() override
    {
        --depth_;
        if (inElement_ && depth_ == 1) {
            FinishElement();
        }
    }

    bool RootIsArray() const { return rootArray_; }
    Json::Fault RootPosition() const { return root_; }
    // The message of the first element refused, empty when none was.
    const std::string& Refusal() const { return refusal_; }
    std::vector<Pending>& Memos() { return memos_; }
    // More memos followed than the store had room for.
    bool Overflow() const { return overflow_; }
    // The characters that became 〓 in the memos held.
    const std::string& Replaced() const { return replaced_; }

private:
    enum class Target
    {
        None,
        Code,
        Name,
        Text
    };

    // A member's value, the last one where the key repeats; missing counts as null.
    struct Member
    {
        Json::Type Kind = Json::Type::Null;
        bool Truth = false;
    };

    void StartElement(Json::Type type, long long line)
    {
        index_ = count_++;
        line_ = line;
        if (!refusal_.empty()) {
            return;
        }
        if (type != Json::Type::Object) {
            Refuse("メモのオブジェクトではありません");
            return;
        }
        inElement_ = true;
        codeKind_ = nameKind_ = textKind_ = secret_ = Member();
        code_.clear();
        codeCut_ = false;
        name_.Clear();
        text_.Clear();
    }

    void StartMember(Json::Type type, bool truth)
    {
        const bool isString = type == Json::Type::String;
        // A memo beyond the room is checked, never stored: its text is not needed.
        const bool stored = memos_.size() < room_;
        if (key_ == "code") {
            codeKind_ = {type, truth};
            code_.clear();
            codeCut_ = false;
            target_ = isString ? Target::Code : Target::None;
        } else if (key_ == "name") {
            nameKind_ = {type, truth};
            name_.Clear();
            target_ = isString && stored ? Target::Name : Target::None;
        } else if (key_ == "text") {
            textKind_ = {type, truth};
            text_.Clear();
            target_ = isString && stored ? Target::Text : Target::None;
        } else if (key_ == "secret") {
            secret_ = {type, truth};
        }
    }

    void AppendCode(const char* bytes, std::size_t size)
    {
        const std::string piece(bytes, size);
        for (std::size_t i = 0; i < piece.size() && !codeCut_;) {
            const std::size_t n = SequenceLength(piece, i);
            if (code_.size() + n > CodeQuoteLimit) {
                codeCut_ = true;
                break;
            }
            code_.append(piece, i, n);
            i += n;
        }
    }

    void FinishElement()
    {
        inElement_ = false;
        const std::pair<const char*, const Member*> strings[]
            = {{"code", &codeKind_}, {"name", &nameKind_}, {"text", &textKind_}};
        for (const auto& s : strings) {
            if (s.second->Kind != Json::Type::Null && s.second->Kind != Json::Type::String) {
                Refuse(std::string("\"") + s.first + "\" が文字列ではありません");
                return;
            }
        }
        if (secret_.Kind != Json::Type::Bool && secret_.Kind != Json::Type::Null) {
            Refuse("\"secret\" が true か false ではありません");
            return;
        }
        std::string sjisCode;
        if (codeCut_ || !Sjis::FromUtf8(code_, sjisCode)
            || !Commands::IsFilingCode(store_, Commands::FilingCode(sjisCode))) {
            Refuse("分類コード「" + code_ + (codeCut_ ? "…" : "") + "」はありません");
            return;
        }
        if (memos_.size() >= room_) {
            overflow_ = true;
            return;
        }
        Pending m;
        m.Code = Commands::FilingCode(sjisCode);
        m.Name = name_.Result();
        m.Text = text_.Result();
        m.Secret = secret_.Kind == Json::Type::Bool && secret_.Truth;
        memos_.push_back(std::move(m));
        AddNewChars(replaced_, name_.Replaced());
        AddNewChars(replaced_, text_.Replaced());
    }

    void Refuse(const std::string& why)
    {
        refusal_ = "JSON のメモが正しくありません（" + std::to_string(index_ + 1) + " 番目、" + std::to_string(line_)
            + " 行）: " + why + "\n" + path_;
    }

    const MemoStore& store_;
    const std::string& path_;
    const std::size_t room_;
    int depth_ = 0; // arrays and objects open
    bool rootArray_ = false;
    Json::Fault root_;
    std::size_t count_ = 0; // elements begun
    std::size_t index_ = 0; // of the element being read
    long long line_ = 0; // where it starts
    bool inElement_ = false; // an object element is being read and checked
    bool inKey_ = false;
    std::string key_; // as far as KeyKept
    Target target_ = Target::None;
    Member codeKind_, nameKind_, textKind_, secret_;
    std::string code_;
    bool codeCut_ = false;
    CutText name_ {NameLimit, false};
    CutText text_ {MemoTextLimit, true};
    std::string refusal_;
    std::vector<Pending> memos_;
    bool overflow_ = false;
    std::string replaced_;
};

// The file as the reader asks for it, a yield before each piece, so that a long
// import lets the window breathe as the line-by-line importers do.
class YieldingInput : public std::streambuf
{
public:
    explicit YieldingInput(std::streambuf& in)
        : in_(in)
    {
    }

protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override
    {
        Platform::YieldToUI();
        return in_.sgetn(s, n);
    }
    int_type underflow() override { return in_.sgetc(); }
    int_type uflow() override { return in_.sbumpc(); }

private:
    std::streambuf& in_;
};

} // namespace

ImportResult ImportJsonFile(MemoStore& store, const std::string& path)
{
    ImportResult result;
    const auto fileError = [&result, &path] {
        result.FileError = true;
        Platform::MsgBox(std::string(LoadResultMessage(LoadResult::FileError)) + "\n" + path, Platform::vbExclamation);
        return result;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fileError();
    }
    // Read as a stream: what is held is the memos that fit, never the file.
    MemoReader reader(store, path);
    Json::Fault fault;
    YieldingInput input(*in.rdbuf());
    bool read = false;
    try {
        read = Json::Read(input, reader, fault);
    } catch (const std::ios_base::failure&) {
        // A read that fails (a folder, a failing disk) is the file error the other importers give.
        return fileError();
    }
    if (!read || !reader.RootIsArray()) {
        if (read) {
            fault = reader.RootPosition();
        }
        Platform::MsgBox("JSON の形式が正しくありません（" + std::to_string(fault.Line) + " 行 "
                             + std::to_string(fault.Column) + " 文字目）\n" + path,
                         Platform::vbExclamation);
        result.FileError = true;
        return result;
    }
    // Every element is checked before the first memo is stored: a refused file adds nothing.
    if (!reader.Refusal().empty()) {
        Platform::MsgBox(reader.Refusal(), Platform::vbExclamation);
        result.FileError = true;
        return result;
    }

    for (Pending& m : reader.Memos()) {
        Commands::AddMemo(store, m.Code, m.Name, std::move(m.Text), m.Secret);
        ++result.Added;
    }
    if (reader.Overflow()) {
        result.StoreFull = true;
        Platform::MsgBox(StoreFullMessage, Platform::vbExclamation);
    }
    store.RebuildIndex();
    if (!reader.Replaced().empty()) {
        Platform::MsgBox(TextInput::ReplacedMessage(reader.Replaced()), Platform::vbExclamation);
    }
    return result;
}
