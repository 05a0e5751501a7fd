#include "commands/export.h"

#include "commands/exporttext.h"
#include "platform/atomicfile.h"
#include "platform/messagebox.h"
#include "store/memostore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

struct Memo
{
    std::string Code;
    std::string Name;
    bool Secret = false;
    std::string Text; // UTF-8, LF line breaks
};

// The memo at visible position p in UTF-8, into m's buffers, which keep their
// room from one memo to the next. The text keeps its 0x1F breaks: no character
// converts to a byte 0x1F but the 0x1F itself (or a broken lead byte's
// replacement followed by it), so a break can be turned into a line feed
// after the conversion as well as before (JSON writes it as its escape).
void ReadVisible(const MemoStore& store, int p, Memo& m)
{
    const MemoRecord& r = store.Record[store.VisibleIndex[p]];
    m.Code.clear();
    Commands::AppendUtf8(r.CategoryCode, m.Code);
    m.Name.clear();
    Commands::AppendUtf8(r.CategoryName, m.Name);
    m.Secret = r.Secret == "*";
    m.Text.clear();
    Commands::AppendUtf8(r.Text, m.Text);
}

std::vector<Memo> VisibleMemos(const MemoStore& store)
{
    std::vector<Memo> memos;
    memos.reserve(static_cast<std::size_t>(std::max<int>(store.VisibleCount, 0)));
    Memo m;
    for (int p = 0; p < store.VisibleCount; ++p) {
        ReadVisible(store, p, m);
        // Every 0x1F is a break, as the text pane shows it, even after a broken lead byte.
        std::replace(m.Text.begin(), m.Text.end(), '\x1f', '\n');
        memos.push_back(m); // a copy holds only the bytes, not the room
    }
    return memos;
}

// The escape of each byte a JSON string may not hold as it is; nullptr for
// the rest. In a memo's text 0x1F is the line break, written as a line feed.
struct JsonEscapes
{
    Commands::AsciiEscapes Of {};
    Commands::AsciiEscapes InText {};
    std::array<std::array<char, 7>, 0x20> Control {};
    JsonEscapes()
    {
        static const char hex[] = "0123456789abcdef";
        for (int c = 0; c < 0x20; ++c) {
            Control[c] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], '\0'};
            Of[c] = Control[c].data();
        }
        Of['"'] = "\\\"";
        Of['\\'] = "\\\\";
        Of['\n'] = "\\n";
        Of['\r'] = "\\r";
        Of['\t'] = "\\t";
        Of['\b'] = "\\b";
        Of['\f'] = "\\f";
        InText = Of;
        InText[0x1f] = "\\n";
    }
};

const JsonEscapes& Escapes()
{
    static const JsonEscapes escapes;
    return escapes;
}

// The JSON output as it is written: a buffer that grows (and is zero-filled)
// only when a memo needs more room than it ever had, emptied into write.
class JsonWriter
{
public:
    explicit JsonWriter(const Commands::ExportSink& write)
        : write_(write)
        , buffer_(Piece + 4096, '\0')
    {
    }

    void Put(const char* text, std::size_t n)
    {
        std::memcpy(Room(n), text, n);
        used_ += n;
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }

    // A Shift-JIS field as a quoted JSON string, converted and escaped in one pass.
    void PutString(const std::string& sjis, const Commands::AsciiEscapes& escapes)
    {
        char* to = Room(Commands::Utf8Room(sjis.size(), true) + 2);
        *to++ = '"';
        to = Commands::PutUtf8(to, sjis, &escapes);
        *to++ = '"';
        used_ = static_cast<std::size_t>(to - buffer_.data());
    }

    // Hands a full piece on; false once a write failed.
    bool Flush(bool always = false)
    {
        if (used_ >= Piece || (always && used_ > 0)) {
            ok_ = write_(buffer_.data(), used_);
            used_ = 0;
        }
        return ok_;
    }

private:
    static constexpr std::size_t Piece = 64 * 1024;

    char* Room(std::size_t n)
    {
        if (used_ + n > buffer_.size()) {
            buffer_.resize(std::max(2 * buffer_.size(), used_ + n));
        }
        return buffer_.data() + used_;
    }

    const Commands::ExportSink& write_;
    std::string buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// Written memo by memo into pieces of about 64 kB.
void WriteJson(const MemoStore& store, const Commands::ExportSink& write)
{
    if (store.VisibleCount <= 0) {
        write("[]\n", 3);
        return;
    }
    JsonWriter out(write);
    out.Put("[\n");
    const JsonEscapes& escapes = Escapes();
    for (int p = 0; p < store.VisibleCount; ++p) {
        const MemoRecord& r = store.Record[store.VisibleIndex[p]];
        out.Put("  {\"code\": ");
        out.PutString(r.CategoryCode, escapes.Of);
        out.Put(", \"name\": ");
        out.PutString(r.CategoryName, escapes.Of);
        out.Put(r.Secret == "*" ? ", \"secret\": true, \"text\": " : ", \"secret\": false, \"text\": ");
        out.PutString(r.Text, escapes.InText);
        out.Put(p + 1 < store.VisibleCount ? "},\n" : "}\n");
        if (!out.Flush()) {
            return;
        }
    }
    out.Put("]\n");
    out.Flush(true);
}

std::string TsvField(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string ToTsv(const std::vector<Memo>& memos)
{
    std::string out = "code\tname\tsecret\ttext\n";
    for (const Memo& m : memos) {
        out += TsvField(m.Code) + '\t' + TsvField(m.Name) + '\t' + (m.Secret ? "true" : "false") + '\t'
            + TsvField(m.Text) + '\n';
    }
    return out;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One line of memo text as Markdown inline text that shows the same characters.
std::string MarkdownLine(const std::string& line)
{
    static const std::string special = "\\`*_[]<>#|~&!";
    std::string out;
    std::size_t i = 0;
    // Leading blanks as entities, so that indentation neither makes a code
    // block nor disappears.
    for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i) {
        out += line[i] == ' ' ? "&nbsp;" : "&nbsp;&nbsp;&nbsp;&nbsp;";
    }
    // Characters that would start a list, a heading underline or a rule.
    if (i < line.size() && (line[i] == '-' || line[i] == '+' || line[i] == '=')) {
        out += '\\';
        out += line[i++];
    } else {
        std::size_t digits = i;
        while (i < line.size() && IsDigit(line[i])) {
            out += line[i++];
        }
        if (i > digits && i < line.size() && (line[i] == '.' || line[i] == ')')) {
            out += '\\';
            out += line[i++];
        }
    }
    for (; i < line.size(); ++i) {
        if (special.find(line[i]) != std::string::npos) {
            out += '\\';
        }
        out += line[i];
    }
    return out;
}

// Lines joined by hard breaks; an empty line would end the paragraph, so it
// is kept as a non-breaking space.
std::string MarkdownParagraph(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out += line.empty() ? "&nbsp;" : MarkdownLine(line);
        if (end == std::string::npos) {
            break;
        }
        out += "\\\n";
        start = end + 1;
    }
    return out;
}

std::string ToMarkdown(const std::vector<Memo>& memos)
{
    std::string out = "# PALNOTE\n";
    for (std::size_t i = 0; i < memos.size(); ++i) {
        const Memo& m = memos[i];
        if (i == 0 || memos[i - 1].Code != m.Code) {
            // The name of the category's first memo, as the category list shows it.
            out += "\n## " + MarkdownLine(m.Name) + " \\[" + MarkdownLine(m.Code) + "\\]\n";
        }
        out += '\n';
        if (m.Secret) {
            out += "【シークレット】";
            out += m.Text.empty() ? "\n" : "\\\n";
        }
        if (!m.Text.empty() || !m.Secret) {
            out += MarkdownParagraph(m.Text) + "\n";
        }
    }
    return out;
}

} // namespace

namespace Commands {

bool ParseExportFormat(const std::string& name, ExportFormat& format)
{
    if (name == "json") {
        format = ExportFormat::Json;
    } else if (name == "tsv") {
        format = ExportFormat::Tsv;
    } else if (name == "markdown") {
        format = ExportFormat::Markdown;
    } else {
        return false;
    }
    return true;
}

void ExportMemos(const MemoStore& store, ExportFormat format, const ExportSink& write)
{
    std::string whole;
    switch (format) {
    case ExportFormat::Json:
        WriteJson(store, write);
        return;
    case ExportFormat::Tsv:
        whole = ToTsv(VisibleMemos(store));
        break;
    case ExportFormat::Markdown:
        whole = ToMarkdown(VisibleMemos(store));
        break;
    }
    write(whole.data(), whole.size());
}

std::string ExportMemos(const MemoStore& store, ExportFormat format)
{
    std::string out;
    ExportMemos(store, format, [&out](const char* bytes, std::size_t size) {
        out.append(bytes, size);
        return true;
    });
    return out;
}

bool ExportToFile(const MemoStore& store, ExportFormat format, const std::string& path)
{
    std::string reason;
    // Secret memos shown go out too: a new file then is for its owner's eyes only, as a memo file is.
    if (Platform::WriteFileAtomically(path, ExportMemos(store, format), &reason,
                                      store.ShowsSecretMemo() ? 0600 : 0666)) {
        return true;
    }
    Platform::Beep();
    Platform::MsgBox("ファイルを保存できませんでした\n" + path + "\n" + reason, Platform::vbExclamation);
    return false;
}

} // namespace Commands
