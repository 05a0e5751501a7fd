#include "commands/export.h"

#include "platform/atomicfile.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <algorithm>
#include <vector>

namespace {

struct Memo
{
    std::string Code;
    std::string Name;
    bool Secret = false;
    std::string Text; // UTF-8, LF line breaks
};

std::vector<Memo> VisibleMemos(const MemoStore& store)
{
    std::vector<Memo> memos;
    for (int p = 0; p < store.VisibleCount; ++p) {
        const int slot = store.VisibleIndex[p];
        const MemoRecord& r = store.Record[slot];
        Memo m;
        m.Code = Sjis::ToUtf8(r.CategoryCode);
        m.Name = Sjis::ToUtf8(r.CategoryName);
        m.Secret = r.Secret == "*";
        // Every 0x1F is a break, as the text pane shows it, even after a broken lead byte.
        std::string text = store.GetMemoText(slot);
        std::replace(text.begin(), text.end(), '\x1f', '\n');
        m.Text = Sjis::ToUtf8(text);
        memos.push_back(std::move(m));
    }
    return memos;
}

std::string JsonString(const std::string& s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string ToJson(const std::vector<Memo>& memos)
{
    if (memos.empty()) {
        return "[]\n";
    }
    std::string out = "[\n";
    for (std::size_t i = 0; i < memos.size(); ++i) {
        const Memo& m = memos[i];
        out += "  {\"code\": " + JsonString(m.Code) + ", \"name\": " + JsonString(m.Name)
            + ", \"secret\": " + (m.Secret ? "true" : "false") + ", \"text\": " + JsonString(m.Text) + "}";
        out += i + 1 < memos.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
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

std::string ExportMemos(const MemoStore& store, ExportFormat format)
{
    const std::vector<Memo> memos = VisibleMemos(store);
    switch (format) {
    case ExportFormat::Json:
        return ToJson(memos);
    case ExportFormat::Tsv:
        return ToTsv(memos);
    case ExportFormat::Markdown:
        break;
    }
    return ToMarkdown(memos);
}

bool ExportToFile(const MemoStore& store, ExportFormat format, const std::string& path)
{
    std::string reason;
    if (Platform::WriteFileAtomically(path, ExportMemos(store, format), &reason)) {
        return true;
    }
    Platform::Beep();
    Platform::MsgBox("ファイルを保存できませんでした\n" + path + "\n" + reason, Platform::vbExclamation);
    return false;
}

} // namespace Commands
