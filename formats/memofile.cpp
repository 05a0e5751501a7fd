#include "formats/memofile.h"

#include "formats/textinput.h"

#include "platform/atomicfile.h"
#include "platform/inputfile.h"
#include "platform/messagebox.h"
#include "platform/settings.h"
#include "platform/uihooks.h"
#include "store/memos.h"
#include "store/memostore.h"
#include "text/sjistext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int EndOfData = -1;
constexpr char Quote = '"';
constexpr char EofMark = '\x1A';

// Buffered reading of a file descriptor in large pieces, so a file of any size
// is read in one pass without holding it in memory. Fields are taken out of a
// piece whole (memchr), never a byte at a time.
class ByteReader
{
public:
    explicit ByteReader(TextInput::Source& source)
        : source_(source)
        , buf_(new char[Piece])
    {
    }

    int Peek()
    {
        if (pos_ == len_ && !Fill()) {
            return EndOfData;
        }
        return static_cast<unsigned char>(buf_[pos_]);
    }

    int Get()
    {
        const int c = Peek();
        if (c != EndOfData) {
            ++pos_;
        }
        return c;
    }

    // Skips every blank, CR and LF: the bytes that stand between two fields.
    void SkipBlanksAndLineEnds()
    {
        for (;;) {
            if (pos_ == len_ && !Fill()) {
                return;
            }
            const char c = buf_[pos_];
            if (c != ' ' && c != '\r' && c != '\n') {
                return;
            }
            ++pos_;
        }
    }

    // Appends to out every byte before the next stop and consumes the stop too.
    // False when the data end first.
    bool TakeUntil(char stop, std::string& out)
    {
        for (;;) {
            if (pos_ == len_ && !Fill()) {
                return false;
            }
            const char* from = buf_.get() + pos_;
            const std::size_t left = len_ - pos_;
            const void* found = std::memchr(from, stop, left);
            if (found) {
                const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(found) - from);
                out.append(from, n);
                pos_ += n + 1;
                return true;
            }
            out.append(from, left);
            pos_ = len_;
        }
    }

    // Consumes c when it is the next byte of the piece at hand.
    bool SkipIf(char c)
    {
        if (pos_ < len_ && buf_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Appends to out every byte before the next comma or line end and consumes
    // that comma or line end (CR LF, a lone CR or a lone LF).
    void TakeUnquoted(std::string& out)
    {
        for (;;) {
            if (pos_ == len_ && !Fill()) {
                return;
            }
            const char* const from = buf_.get() + pos_;
            const char* const end = buf_.get() + len_;
            const char* at = from;
            while (at != end && *at != ',' && *at != '\r' && *at != '\n') {
                ++at;
            }
            out.append(from, static_cast<std::size_t>(at - from));
            pos_ += static_cast<std::size_t>(at - from);
            if (at != end) {
                const char stop = *at;
                ++pos_;
                if (stop == '\r' && Peek() == '\n') {
                    ++pos_;
                }
                return;
            }
        }
    }

    bool Failed() const { return failed_; }

private:
    // A field inside one piece is taken out in one go; the rest are joined.
    static constexpr std::size_t Piece = 64 * 1024;

    bool Fill()
    {
        if (done_) {
            return false;
        }
        const long got = source_.Read(buf_.get(), Piece);
        if (got > 0) {
            pos_ = 0;
            len_ = static_cast<std::size_t>(got);
            return true;
        }
        failed_ = got < 0;
        done_ = true;
        return false;
    }

    TextInput::Source& source_;
    std::unique_ptr<char[]> buf_; // not cleared first: every byte used was read

    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool done_ = false;
    bool failed_ = false;
};

// Consumes a line end at the reader's position: CR LF, a lone CR or a lone LF.
bool SkipLineEnd(ByteReader& in)
{
    const int c = in.Peek();
    if (c == '\n') {
        in.Get();
        return true;
    }
    if (c == '\r') {
        in.Get();
        if (in.Peek() == '\n') {
            in.Get();
        }
        return true;
    }
    return false;
}

// Skips a whole line and its line end; false when the file has no further line.
bool SkipLine(ByteReader& in)
{
    if (in.Peek() == EndOfData) {
        return false;
    }
    while (in.Peek() != EndOfData && !SkipLineEnd(in)) {
        in.Get();
    }
    return true;
}

// Reads a whole line and tells whether target stands in it at a character
// boundary (as Sjis::InStr finds it). The line is searched a piece at a time,
// so a line of any length costs no more memory than a piece. False when the
// file has no further line.
bool LineHolds(ByteReader& in, const std::string& target, bool& holds)
{
    holds = false;
    if (in.Peek() == EndOfData) {
        return false;
    }
    constexpr std::size_t Piece = 64 * 1024;
    std::string window; // whole characters from a character boundary on
    for (;;) {
        const int c = in.Peek();
        const bool ended = c == EndOfData || SkipLineEnd(in);
        if (!ended) {
            in.Get();
            window += static_cast<char>(c);
            // A lead byte keeps its trail byte in the same piece (a line end is never one).
            const int next = in.Peek();
            if (Sjis::IsLeadByte(static_cast<unsigned char>(c)) && next != EndOfData
                && Sjis::IsTrailByte(static_cast<unsigned char>(next))) {
                window += static_cast<char>(in.Get());
            }
        }
        if (ended || window.size() >= Piece) {
            // Every character start is a place a match may begin; the last few
            // characters stay for the next piece, where a match may go on.
            std::size_t at = 0;
            for (; at < window.size() && window.size() - at >= target.size(); at += Sjis::CharLen(window, at)) {
                if (!holds && window[at] == target[0] && window.compare(at, target.size(), target) == 0) {
                    holds = true;
                }
            }
            if (ended) {
                return true;
            }
            window.erase(0, at);
        }
    }
}

enum class NextData
{
    None, // the data have ended
    Record, // another record begins
    Marked // the end-of-file mark stands before more data
};

// What follows the last record. Blank lines are not data, nor is a DOS
// end-of-file mark followed by nothing but line ends; a mark with more data
// after it begins a record whose tag is not "D".
NextData PeekNextData(ByteReader& in)
{
    in.SkipBlanksAndLineEnds();
    const int c = in.Peek();
    if (c == EndOfData) {
        return NextData::None;
    }
    if (c != static_cast<unsigned char>(EofMark)) {
        return NextData::Record;
    }
    in.Get();
    in.SkipBlanksAndLineEnds();
    return in.Peek() == EndOfData ? NextData::None : NextData::Marked;
}

// One field of a data record. False when the data end before the field is
// complete (nothing left, or a quote that is never closed).
bool ReadField(ByteReader& in, std::string& out)
{
    out.clear();
    in.SkipBlanksAndLineEnds();
    int c = in.Peek();
    if (c == EndOfData) {
        return false;
    }
    if (c == Quote) {
        in.Get();
        if (!in.TakeUntil(Quote, out)) {
            return false;
        }
        if (in.SkipIf(',')) {
            return true;
        }
        // Whatever stands between the closing quote and the separator is dropped.
        for (;;) {
            c = in.Peek();
            if (c == EndOfData || SkipLineEnd(in)) {
                return true;
            }
            in.Get();
            if (c == ',') {
                return true;
            }
        }
    }
    in.TakeUnquoted(out);
    const std::size_t last = out.find_last_not_of(' ');
    out.erase(last == std::string::npos ? 0 : last + 1);
    return true;
}

void Warn(const std::string& text)
{
    Platform::Beep();
    Platform::MsgBox(text, Platform::vbExclamation);
}

LoadResult Warn(LoadResult result)
{
    Warn(std::string(LoadResultMessage(result)));
    return result;
}

LoadResult FileError(const std::string& fileName)
{
    // The one warning of the loader without the beep.
    Platform::QuietMsgBox(std::string(LoadResultMessage(LoadResult::FileError)) + "\n" + fileName,
                          Platform::vbExclamation);
    return LoadResult::FileError;
}

// A field as the format writes it, appended to line.
void AppendField(std::string& line, const char* bytes, std::size_t size)
{
    line += Quote;
    const std::size_t start = line.size();
    line.append(bytes, size);
    // A stray quote would make the whole file unreadable.
    Memos::DropQuotes(line.data() + start, line.data() + line.size());
    line += Quote;
}

void AppendField(std::string& line, const std::string& value)
{
    AppendField(line, value.data(), value.size());
}

std::string Line(std::initializer_list<std::string> fields)
{
    std::string line;
    bool first = true;
    for (const std::string& f : fields) {
        if (!first) {
            line += ',';
        }
        first = false;
        AppendField(line, f);
    }
    line += "\r\n";
    return line;
}

// The data line of rec up to its text field, which follows.
void AppendDataHead(std::string& line, const MemoRecord& rec)
{
    line += "\"D\",";
    AppendField(line, rec.Secret);
    line += ',';
    AppendField(line, rec.CategoryCode);
    line += ',';
    AppendField(line, rec.CategoryName);
    line += ',';
}

void AppendDataLine(std::string& line, const MemoRecord& rec)
{
    AppendDataHead(line, rec);
    AppendField(line, rec.Text);
    line += "\r\n";
}

// A data line whose text is large goes out piece by piece: the same bytes as
// MemoDataLine, without holding the text a second time.
constexpr std::size_t LargeText = 1024 * 1024;

bool WriteLargeDataLine(Platform::AtomicFile& out, const MemoRecord& rec)
{
    std::string head;
    AppendDataHead(head, rec);
    head += Quote;
    bool ok = out.Write(head);
    for (std::size_t at = 0; ok && at < rec.Text.size(); at += LargeText) {
        std::string piece = rec.Text.substr(at, LargeText);
        Memos::DropQuotes(piece);
        ok = out.Write(piece);
    }
    return ok && out.Write(std::string(1, Quote) + "\r\n");
}

bool IsLarge(const MemoRecord& rec)
{
    return rec.Text.size() >= LargeText;
}

// The whole file is composed in one buffer and goes out in one write; only a
// large memo is written apart, so that its text is never held twice. oldKept:
// a kept version holds the old file's bytes.
bool WriteMemoLines(const MemoStore& store, const std::string& fileName, bool oldKept, std::string& reason)
{
    std::size_t size = 0;
    Platform::AtomicFile out;
    if (oldKept) {
        out.OldBytesKept();
    }
    // A new file with secret memos is for its owner's eyes only; an old one keeps its mode.
    if (!out.Open(fileName, store.ShowsSecretMemo() ? 0600 : 0666)) {
        reason = out.Reason();
        return false;
    }
    for (int p = 0; p < store.VisibleCount; ++p) {
        const int slot = store.VisibleIndex[p];
        if (slot >= 0 && slot < MaxMemos && !IsLarge(store.Record[slot])) {
            const MemoRecord& rec = store.Record[slot];
            // Five quoted fields, four commas, CR LF.
            size += 1 + rec.Secret.size() + rec.CategoryCode.size() + rec.CategoryName.size() + rec.Text.size() + 16;
        }
    }
    std::string bytes = MemoItemLine();
    bytes.reserve(bytes.size() + 64 + size);
    Platform::YieldToUI();
    bytes += MemoTitleLine();
    Platform::YieldToUI();
    bool ok = true;
    for (int p = 0; ok && p < store.VisibleCount; ++p) {
        const int slot = store.VisibleIndex[p];
        if (slot >= 0 && slot < MaxMemos) {
            const MemoRecord& rec = store.Record[slot];
            if (IsLarge(rec)) {
                ok = out.Write(bytes) && WriteLargeDataLine(out, rec);
                bytes.clear();
            } else {
                AppendDataLine(bytes, rec);
            }
        }
        Platform::YieldToUI();
    }
    ok = ok && out.Write(bytes) && out.Commit();
    reason = out.Reason();
    return ok;
}

// The old bytes of an existing regular file go to NAME~ before it is replaced.
// made: whether there is a kept version now; false with reason when the file
// had bytes to keep that could not be kept.
bool KeepVersion(const std::string& fileName, bool& made, std::string& reason)
{
    made = false;
    std::string why;
    struct stat st;
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !Platform::CanReplaceFile(fileName, why, true)) {
        return true; // nothing to keep, or the save itself fails and says why
    }
    std::string old;
    if (!Platform::ReadWholeFile(fileName, old, st)) {
        reason = std::strerror(errno);
        return false;
    }
    // The kept version holds the same memos, secret ones too: never more open than the file.
    made = Platform::WriteKeptVersion(KeptVersionName(fileName), old, st, reason);
    return made;
}

bool WriteMemos(const MemoStore& store, const std::string& fileName, bool oldKept, std::string& reason)
{
    try {
        return WriteMemoLines(store, fileName, oldKept, reason);
    } catch (const std::bad_alloc&) {
        // A memo too large to be written out again: the save fails, and the old
        // file and the store stay as they were (the writer undoes its part).
        reason = std::strerror(ENOMEM);
        return false;
    }
}

} // namespace

std::string MemoItemLine()
{
    return Line({"i", "SCRT", "CLSC", "CLAS", "MEM1"});
}

std::string MemoTitleLine()
{
    return Line({"T", Sjis::SJ("シークレット"), Sjis::SJ("分類コード"), Sjis::SJ("分類名"), Sjis::SJ("メモ内容")});
}

std::string MemoDataLine(const MemoStore& store, int slot)
{
    if (slot < 0 || slot >= MaxMemos) {
        return std::string();
    }
    std::string line;
    AppendDataLine(line, store.Record[slot]);
    return line;
}

const char* LoadResultMessage(LoadResult result)
{
    switch (result) {
    case LoadResult::NotMemoData:
        return "メモ・データーではありません";
    case LoadResult::BadData:
        return "データーが異常です";
    case LoadResult::TooLarge:
        return "データーが大きすぎて読み込めません";
    case LoadResult::FileError:
        return "指定されたファイル名は誤りです";
    case LoadResult::Loaded:
        break;
    }
    return "";
}

namespace {

LoadResult LoadMemos(MemoStore& store, const std::string& fileName, const std::string& shownName, bool& fromUtf8)
{
    // A named pipe given by mistake cannot hang the window.
    const int fd = Platform::OpenInputFile(fileName, Platform::InputKind::RegularFile, Platform::InputCheck::OpenFirst);
    if (fd < 0) {
        return FileError(shownName);
    }
    TextInput::Source source(fd);
    if (!source.Open()) {
        return FileError(shownName);
    }
    fromUtf8 = source.FromUtf8();
    ByteReader in(source);

    // Line 1 is not examined; line 2 must be the title line.
    bool titled = false;
    if (!SkipLine(in) || !LineHolds(in, Sjis::SJ("分類コード"), titled) || in.Failed()) {
        return FileError(shownName);
    }
    if (!titled) {
        return Warn(LoadResult::NotMemoData);
    }

    const int first = std::clamp<int>(store.RecordCount, 0, MaxMemos);
    int n = first;
    Platform::BusyCursor busy;
    // Records are kept aside until the load is known to stand, so a failed
    // load leaves every slot exactly as it was.
    std::vector<MemoRecord> loaded;
    // One more for the record that finds the store full.
    loaded.reserve(static_cast<std::size_t>(MaxMemos - first) + 1);
    LoadResult result = LoadResult::Loaded;
    for (;;) {
        const NextData next = PeekNextData(in);
        if (next == NextData::None) {
            if (in.Failed()) {
                busy.Release();
                return FileError(shownName);
            }
            break;
        }
        Platform::YieldToUI();
        MemoRecord& rec = loaded.emplace_back();
        if (!ReadField(in, rec.Tag)) {
            busy.Release();
            return FileError(shownName);
        }
        if (next == NextData::Marked || rec.Tag != "D") {
            busy.Release();
            return Warn(LoadResult::BadData);
        }
        if (!ReadField(in, rec.Secret) || !ReadField(in, rec.CategoryCode) || !ReadField(in, rec.CategoryName)) {
            busy.Release();
            return FileError(shownName);
        }
        // The capacity counts deleted slots too; nothing is written past the last slot.
        if (n >= MaxMemos) {
            busy.Release();
            if (in.Failed()) {
                return FileError(shownName);
            }
            loaded.pop_back();
            result = Warn(LoadResult::TooLarge);
            break;
        }
        if (!ReadField(in, rec.Text)) {
            busy.Release();
            return FileError(shownName);
        }
        ++n;
    }

    for (std::size_t i = 0; i < loaded.size(); ++i) {
        store.Record[first + static_cast<int>(i)] = std::move(loaded[i]);
    }
    store.RecordCount = static_cast<int16_t>(n);
    busy.Release();
    store.RebuildIndex();
    return result;
}

} // namespace

LoadResult LoadMemoFile(MemoStore& store, const std::string& fileName, bool* fromUtf8, const std::string& shownName)
{
    const std::string& shown = shownName.empty() ? fileName : shownName;
    bool utf8 = false;
    if (fromUtf8) {
        *fromUtf8 = false;
    }
    try {
        const LoadResult result = LoadMemos(store, fileName, shown, utf8);
        if (fromUtf8) {
            *fromUtf8 = utf8;
        }
        return result;
    } catch (const std::bad_alloc&) {
        // A field too large for the memory there is: the file cannot be read. What
        // was read of it is gone with the unwinding; the store is as it was.
        return FileError(shown);
    }
}

const char* const NoKeptVersionMessage = "前の版を残さずに保存しました";

std::string KeptVersionName(const std::string& fileName)
{
    return fileName + "~";
}

bool KeepVersionSetting(const std::string& settingsFile)
{
    return Settings::File(settingsFile).Read(Settings::Backup) != 0;
}

bool SaveMemoFile(MemoStore& store, const std::string& fileName, bool keepVersion, bool* keptNone)
{
    bool made = false;
    std::string keptReason;
    bool keptAll = true;
    if (keepVersion) {
        try {
            keptAll = KeepVersion(fileName, made, keptReason);
        } catch (const std::bad_alloc&) {
            keptAll = false;
            keptReason = std::strerror(ENOMEM);
        }
    }
    const bool wasShown = store.SecretShown;
    if (!wasShown) {
        store.SecretShown = true;
        store.RebuildIndex();
    }
    std::string reason;
    bool ok;
    {
        Platform::BusyCursor busy;
        ok = WriteMemos(store, fileName, made, reason);
    }
    store.SecretShown = wasShown;
    if (!wasShown) {
        store.RebuildIndex();
    }
    if (!ok) {
        Warn(std::string("ファイルを保存できませんでした") + "\n" + fileName + "\n" + reason);
    } else if (!keptAll) {
        // Told once the file itself is saved; a failed save says only why it failed.
        Warn(std::string(NoKeptVersionMessage) + "\n" + KeptVersionName(fileName) + "\n" + keptReason);
    }
    if (keptNone) {
        *keptNone = ok && !keptAll;
    }
    return ok;
}
