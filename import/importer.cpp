#include "import/importer.h"

#include "commands/memos.h"
#include "formats/memofile.h"
#include "import/linereader.h"
#include "platform/messagebox.h"
#include "platform/settings.h"
#include "platform/uihooks.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr char LineBreak = '\x1f';
// A message longer than this (bytes + 1 per line) is cut at a line boundary.
constexpr std::size_t LogMemoLimit = 999;
// Plain text pages: a line longer than this is cut, and a page is closed
// before the next line would take it past this.
constexpr std::size_t PageLineLimit = 985;
// A page filled from a long line stops growing once it has this many bytes.
constexpr std::size_t PageFillLimit = 990;
// The line buffer never holds more lines than this; a full buffer becomes a memo.
constexpr std::size_t MaxBufferedLines = 300;

const char* const StoreFullMessage = "ログファイルが大きすぎて読み込めません";

// A double quote would end a field of the memo file early.
void DropQuotes(char* p, char* const end)
{
    while ((p = static_cast<char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p))))) {
        *p++ = '\'';
    }
}

void DropQuotes(std::string& s)
{
    DropQuotes(s.data(), s.data() + s.size());
}

std::string NoQuotes(std::string s)
{
    DropQuotes(s);
    return s;
}

template<std::size_t N> bool StartsWith(const std::string& s, const char (&prefix)[N])
{
    if (s.size() < N - 1) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (s[i] != prefix[i]) {
            return false;
        }
    }
    return true;
}

// One import run: the line buffer, storing memos, the capacity stop and the
// data part of the closing steps.
class ImportRun
{
public:
    ImportRun(MemoStore& store, const ImportCategory& category)
        : store_(store)
        // An emptied code box leaves the code empty until the next start; a memo
        // without any code would make the category table read as empty.
        , code_(Commands::FilingCode(NoQuotes(category.Code)))
        , name_(NoQuotes(category.Name))
        , start_(store.RecordCount)
    {
    }

    LineReader Reader;
    // The buffered lines, already joined by line breaks: no line is kept on its own.
    std::string Buffered;
    std::size_t LineCount = 0;
    std::size_t Bytes = 0; // sum of (byte length + 1) over the buffered lines
    ImportResult Result;

    bool Open(const std::string& path)
    {
        path_ = path;
        if (Reader.Open(path)) {
            return true;
        }
        fileError();
        return false;
    }

    bool Stopped() const { return Result.StoreFull; }

    // Takes the line; what is left in it is only room for the next one.
    void Append(std::string& line)
    {
        Bytes += line.size() + 1;
        if (LineCount++ == 0) {
            // A line too long to share a memo is taken over, not copied, so a huge
            // line is never held twice; a short one goes into the buffer's room.
            if (line.size() > LogMemoLimit) {
                Buffered.swap(line);
            } else {
                Buffered = line;
            }
            DropQuotes(Buffered);
            return;
        }
        Buffered += LineBreak;
        const std::size_t at = Buffered.size();
        Buffered += line;
        DropQuotes(Buffered.data() + at, Buffered.data() + Buffered.size());
    }

    const std::string& Joined() const { return Buffered; }

    void ClearBuffer()
    {
        Buffered.clear();
        LineCount = 0;
        Bytes = 0;
    }

    // Stores one memo behind the others. A full store is tested first, so
    // nothing is ever written past the last slot; false means the run stopped.
    bool StoreMemo(std::string text)
    {
        if (!CheckCapacity()) {
            return false;
        }
        Commands::AddMemo(store_, code_, name_, std::move(text), false);
        ++Result.Added;
        return true;
    }

    // The buffered lines as one memo; emptyAsBreak stores an empty text as
    // one line break (the NIF rule).
    bool Emit(bool emptyAsBreak)
    {
        // A single line, however long, is moved rather than copied; otherwise the
        // buffer keeps its room for the next memo.
        std::string text = LineCount == 1 ? std::move(Buffered) : Buffered;
        ClearBuffer();
        if (text.empty() && emptyAsBreak) {
            text = std::string(1, LineBreak);
        }
        return StoreMemo(std::move(text));
    }

    // False (after the stop) when the store is full.
    bool CheckCapacity()
    {
        if (Result.StoreFull) {
            return false;
        }
        if (store_.RecordCount <= MaxMemos - 1) {
            return true;
        }
        Result.StoreFull = true;
        Platform::MsgBox(StoreFullMessage, Platform::vbExclamation);
        Reader.Close();
        ClearBuffer();
        store_.RebuildIndex();
        return false;
    }

    // End of the file reached. False when it could not be read to its end:
    // then nothing of it stays in the store.
    bool ReadToEnd()
    {
        if (!Reader.Failed()) {
            return true;
        }
        Reader.Close();
        for (int r = start_; r < store_.RecordCount && r < MaxMemos; ++r) {
            store_.Record[r] = MemoRecord();
        }
        store_.RecordCount = static_cast<int16_t>(start_);
        ClearBuffer();
        fileError();
        return false;
    }

    void Finish()
    {
        Reader.Close();
        store_.RebuildIndex();
    }

private:
    void fileError()
    {
        Result = ImportResult();
        Result.FileError = true;
        Platform::MsgBox(std::string(LoadResultMessage(LoadResult::FileError)) + "\n" + path_, Platform::vbExclamation);
    }

    MemoStore& store_;
    std::string code_;
    std::string name_;
    int start_;
    std::string path_;
};

// The second character is one of the single-byte characters "*" to "9".
bool HeaderSecondChar(const std::string& line)
{
    if (line.empty()) {
        return false;
    }
    std::size_t second = Sjis::CharLen(line, 0);
    if (second >= line.size() || Sjis::CharLen(line, second) != 1) {
        return false;
    }
    unsigned char c = static_cast<unsigned char>(line[second]);
    return c > ')' && c < ':';
}

// The first "/" is the 4th or the 6th character: only the first six characters
// can decide, however long the line is.
bool NifHeader(const std::string& line)
{
    std::size_t i = 0;
    for (int pos = 1; pos <= 6 && i < line.size(); ++pos) {
        if (line[i] == '/') {
            return (pos == 4 || pos == 6) && HeaderSecondChar(line);
        }
        i += Sjis::CharLen(line, i);
    }
    return false;
}

std::string PageHead(const std::string& baseName, long page)
{
    return baseName + " P:" + Sjis::NumText(page) + LineBreak;
}

// UTF-8 sequence length from its first byte (1 for a stray byte).
std::size_t Utf8Len(unsigned char c)
{
    if (c >= 0xF0 && c < 0xF8) {
        return 4;
    }
    if (c >= 0xE0) {
        return c < 0xF0 ? 3 : 1;
    }
    if (c >= 0xC0) {
        return 2;
    }
    return 1;
}

} // namespace

std::string ImportBaseName(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string sjis;
    if (!Sjis::FromUtf8(name, sjis)) {
        sjis.clear();
        for (std::size_t i = 0; i < name.size();) {
            std::size_t n = Utf8Len(static_cast<unsigned char>(name[i]));
            if (i + n > name.size()) {
                n = 1;
            }
            std::string one;
            if (Sjis::FromUtf8(name.substr(i, n), one) && !one.empty()) {
                sjis += one;
            } else {
                sjis += '?';
            }
            i += n;
        }
    }
    // The head line is memo text: no quote, no control character.
    for (std::size_t i = 0; i < sjis.size(); i += Sjis::CharLen(sjis, i)) {
        unsigned char c = static_cast<unsigned char>(sjis[i]);
        if (c == '"') {
            sjis[i] = '\'';
        } else if (c < 0x20 || c == 0x7F) {
            sjis[i] = '?';
        }
    }
    return sjis;
}

namespace {

// The shared reading of a forum log. opensMemo(run, line) tells whether line
// starts a new memo (and may rewrite it); the size limit and the full line
// buffer end a memo too. emptyAsBreak: the NIF way of storing an empty text.
template<class OpensMemo>
ImportResult ImportLog(MemoStore& store, const std::string& path, const ImportCategory& category, bool emptyAsBreak,
                       OpensMemo opensMemo)
{
    ImportRun run(store, category);
    if (!run.Open(path)) {
        return run.Result;
    }
    std::string line;
    while (run.Reader.ReadLine(line)) {
        Platform::YieldToUI();
        if (run.LineCount > 0
            && (opensMemo(run, line) || run.Bytes + line.size() > LogMemoLimit || run.LineCount >= MaxBufferedLines)
            && !run.Emit(emptyAsBreak)) {
            return run.Result;
        }
        run.Append(line);
        if (!run.CheckCapacity()) {
            return run.Result;
        }
    }
    if (!run.ReadToEnd()) {
        return run.Result;
    }
    if (run.LineCount > 0 && !run.Emit(emptyAsBreak)) {
        return run.Result;
    }
    run.Finish();
    return run.Result;
}

// Running out of memory while reading (a line or message too large for what
// there is) is that file's read failure: nothing of it stays in the store.
template<class Body> ImportResult Guarded(MemoStore& store, const std::string& path, Body body)
{
    const int start = store.RecordCount;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        for (int r = start; r < store.RecordCount && r < MaxMemos; ++r) {
            store.Record[r] = MemoRecord();
        }
        store.RecordCount = static_cast<int16_t>(start);
        store.RebuildIndex();
        ImportResult result;
        result.FileError = true;
        Platform::MsgBox(std::string(LoadResultMessage(LoadResult::FileError)) + "\n" + path, Platform::vbExclamation);
        return result;
    }
}

ImportResult ReadNifLog(MemoStore& store, const std::string& path, const ImportCategory& category)
{
    return ImportLog(store, path, category, true, [](const ImportRun&, const std::string& line) {
        return NifHeader(line) || StartsWith(line, "- F") || StartsWith(line, "- M");
    });
}

ImportResult ReadPeopleLog(MemoStore& store, const std::string& path, const ImportCategory& category)
{
    int k = 1;
    return ImportLog(store, path, category, false, [&k](const ImportRun& run, std::string& line) {
        const bool head = StartsWith(line, "===");
        if (!(head && run.LineCount > 1) && !StartsWith(line, "***")) {
            return false;
        }
        // A head that opens a memo gets the message number in its first three characters.
        if (head) {
            char number[16];
            std::snprintf(number, sizeof number, "%03d", k);
            line.replace(0, 3, number, 3);
            ++k;
        }
        return true;
    });
}

ImportResult ReadTextFile(MemoStore& store, const std::string& path, const ImportCategory& category)
{
    ImportRun run(store, category);
    if (!run.Open(path)) {
        return run.Result;
    }
    const std::string baseName = ImportBaseName(path);
    long page = 0;
    LineReader& reader = run.Reader;
    while (reader.NextLine()) {
        Platform::YieldToUI();
        reader.Want(PageLineLimit + 1);
        if (!reader.Complete() || reader.Part().size() > PageLineLimit) {
            // A long line becomes pages of its own; only the first takes the buffer.
            bool firstPage = true;
            for (;;) {
                std::string text = PageHead(baseName, ++page);
                bool withBuffer = false;
                if (firstPage && run.LineCount > 0) {
                    text += run.Joined();
                    run.ClearBuffer();
                    withBuffer = true;
                }
                firstPage = false;
                // Enough for a whole page; the line is fetched piece by piece.
                reader.Want(PageFillLimit + 8);
                const std::string& part = reader.Part();
                std::size_t taken = 0;
                while (taken < part.size() && (text.size() < PageFillLimit || (taken == 0 && !withBuffer))) {
                    std::size_t n = Sjis::CharLen(part, taken);
                    if (taken == 0 && withBuffer) {
                        text += LineBreak;
                    }
                    for (std::size_t b = 0; b < n; ++b) {
                        char c = part[taken + b];
                        text += c == '"' ? '\'' : c;
                    }
                    taken += n;
                }
                reader.Consume(taken);
                if (!run.StoreMemo(std::move(text)) || !run.CheckCapacity()) {
                    return run.Result;
                }
                reader.Want(PageLineLimit);
                if (reader.Complete() && reader.Part().size() < PageLineLimit) {
                    break;
                }
            }
        }
        std::string line = reader.Part();
        if (run.LineCount > 0 && (run.Bytes + line.size() > PageLineLimit || run.LineCount >= MaxBufferedLines)) {
            std::string text = PageHead(baseName, ++page) + run.Joined();
            run.ClearBuffer();
            if (!run.StoreMemo(std::move(text))) {
                return run.Result;
            }
        }
        run.Append(line);
        if (!run.CheckCapacity()) {
            return run.Result;
        }
    }
    if (!run.ReadToEnd()) {
        return run.Result;
    }
    if (run.LineCount > 0) {
        std::string text = PageHead(baseName, ++page) + run.Joined();
        run.ClearBuffer();
        if (!run.StoreMemo(std::move(text))) {
            return run.Result;
        }
    }
    run.Finish();
    return run.Result;
}

} // namespace

ImportResult ImportNifLog(MemoStore& store, const std::string& path, const ImportCategory& category)
{
    return Guarded(store, path, [&] { return ReadNifLog(store, path, category); });
}

ImportResult ImportPeopleLog(MemoStore& store, const std::string& path, const ImportCategory& category)
{
    return Guarded(store, path, [&] { return ReadPeopleLog(store, path, category); });
}

ImportResult ImportTextFile(MemoStore& store, const std::string& path, const ImportCategory& category)
{
    return Guarded(store, path, [&] { return ReadTextFile(store, path, category); });
}

ImportResult ImportFile(MemoStore& store, ImportKind kind, const std::string& path, const ImportCategory& category)
{
    switch (kind) {
    case ImportKind::Text:
        return ImportTextFile(store, path, category);
    case ImportKind::Nif:
        return ImportNifLog(store, path, category);
    case ImportKind::People:
        break;
    }
    return ImportPeopleLog(store, path, category);
}

ImportDefaults ReadImportDefaults(const std::string& settingsFile)
{
    const Settings::File file(settingsFile);
    ImportDefaults d;
    d.Log_C = file.Read(Settings::Log_C);
    d.Log_M = file.Read(Settings::Log_M);
    d.Text_C = file.Read(Settings::Text_C);
    d.Text_M = file.Read(Settings::Text_M);
    d.Log_C = Commands::FilingCode(d.Log_C);
    d.Text_C = Commands::FilingCode(d.Text_C);
    return d;
}

bool WriteImportDefaults(const ImportDefaults& defaults, const std::string& settingsFile)
{
    const Settings::File file(settingsFile);
    // Every one is tried, in the order the import defaults dialog has always written them.
    bool written = file.Write(Settings::Text_C, defaults.Text_C);
    written = file.Write(Settings::Text_M, defaults.Text_M) && written;
    written = file.Write(Settings::Log_C, defaults.Log_C) && written;
    return file.Write(Settings::Log_M, defaults.Log_M) && written;
}
