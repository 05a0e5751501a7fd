/*
 * Drives ImportFile with fuzzed input and compares the stored memos with a second, plainer
 * implementation of the log rules. Run spends the first byte on the setup, writes the rest to a
 * scratch file and imports it into the shared store. For the log kinds the same bytes go through
 * SplitLines and LogModel, whose memo texts must match the new records one for one. Text files
 * have no model here and are held to their page head and a size bound. A splitting rule changed in
 * the importer has to change in LogModel too.
 */
#pragma once
// One importer on arbitrary file bytes, appended to stores of varying fill,
// checked against the store's invariants and against the splitting rules.

#include "fuzz_support.h"

#include "import/importer.h"

namespace ImportFuzz {

// The lines as the importers read them: CR LF, a lone CR or a bare LF ends a
// line; a last line without an end counts too.
inline std::vector<std::string> SplitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::string cur;
    size_t i = 0;
    bool open = false;
    while (i < bytes.size()) {
        const char c = bytes[i++];
        if (c == '\r' || c == '\n') {
            // i already points past c, so CR LF is swallowed as one end: "a\r\n\nb" gives "a", ""
            // and "b".
            if (c == '\r' && i < bytes.size() && bytes[i] == '\n') {
                ++i;
            }
            lines.push_back(cur);
            cur.clear();
            open = false;
        } else {
            cur += c;
            open = true;
        }
    }
    // open is false right after a line end, so "a\n" gives one line and an empty file none.
    if (open) {
        lines.push_back(cur);
    }
    return lines;
}

// First "/" at character position 6 or 4 and a single-byte "*".."9" second character.
inline bool NifHeader(const std::string& l)
{
    size_t pos = 0;
    size_t slash = 0;
    size_t second = std::string::npos;
    for (size_t i = 0; i < l.size(); i += Sjis::CharLen(l, i)) {
        ++pos;
        if (pos == 2) {
            second = i;
        }
        // Only the first slash counts, by character and not by byte: "123/" has it at 4 and
        // passes, "12//" has it at 3 and fails.
        if (l[i] == '/' && Sjis::CharLen(l, i) == 1 && slash == 0) {
            slash = pos;
        }
    }
    if (slash != 6 && slash != 4) {
        return false;
    }
    if (second == std::string::npos || Sjis::CharLen(l, second) != 1) {
        return false;
    }
    const unsigned char c = static_cast<unsigned char>(l[second]);
    return c > ')' && c < ':';
}

inline bool StartsWith(const std::string& s, const char* p)
{
    return s.compare(0, std::strlen(p), p) == 0;
}

// The texts the import should add, in order. Full means it stopped early, and the lines still
// buffered then are lost.
struct Model
{
    std::vector<std::string> Memos;
    bool Full = false;
};

// The log rules written out plainly, as the reference the importer is held to.
inline Model LogModel(ImportKind kind, const std::vector<std::string>& lines, int before)
{
    Model m;
    std::vector<std::string> buf;
    size_t bytes = 0;
    int k = 1;
    auto emit = [&]() {
        std::string text;
        for (size_t i = 0; i < buf.size(); ++i) {
            if (i) {
                text += '\x1f';
            }
            text += buf[i];
        }
        // Only a buffer of one empty line joins to nothing; two empty lines already have a break
        // between them.
        if (text.empty() && kind == ImportKind::Nif) {
            text = "\x1f";
        }
        m.Memos.push_back(text);
        buf.clear();
        bytes = 0;
    };
    for (std::string l : lines) {
        if (!buf.empty()) {
            if (kind == ImportKind::Nif) {
                // bytes counts one extra per line for its break: lines of 500 and 498 bytes share
                // a memo (501 + 498 = 999), 500 and 499 do not.
                if (NifHeader(l) || StartsWith(l, "- F") || StartsWith(l, "- M") || bytes + l.size() > 999
                    || buf.size() >= 300) {
                    emit();
                }
            } else {
                const bool head = StartsWith(l, "===");
                // A "===" line that would be the memo's second does not split by itself and stays
                // unnumbered, for example right under "***".
                if ((head && buf.size() > 1) || StartsWith(l, "***")) {
                    emit();
                    if (head) {
                        char num[16];
                        std::snprintf(num, sizeof num, "%03d", k++);
                        // Exactly three digits are copied, so the line keeps its length: "===A"
                        // becomes "001A".
                        l.replace(0, 3, num, 3);
                    }
                } else if (bytes + l.size() > 999 || buf.size() >= 300) {
                    emit();
                }
            }
        }
        l = Fuzz::NoQuotes(l);
        bytes += l.size() + 1;
        buf.push_back(l);
        // A line read once the last slot is taken sets Full and is dropped. If the final emit
        // below fills that slot, Full stays false.
        if (before + static_cast<int>(m.Memos.size()) >= MaxMemos) {
            m.Full = true;
            return m;
        }
    }
    if (!buf.empty()) {
        emit();
        // An emit into a full store never happens: the line before it stopped the run.
    }
    return m;
}

inline MemoStore& TheStore()
{
    static MemoStore store;
    return store;
}

inline int Run(ImportKind kind, const uint8_t* data, size_t size)
{
    MemoStore& store = TheStore();
    Fuzz::Input in(data, size);
    const uint8_t how = in.Byte();
    Fuzz::Setup(store);
    Fuzz::Prefill(store, Fuzz::FillFor(how), how >> 4);
    const std::string bytes = in.Rest();
    const std::string file = Fuzz::ScratchFile("import.log");
    Fuzz::WriteFile(file, bytes);

    ImportCategory cat;
    cat.Code = (how & 0x80) ? Sjis::SJ("　") : Sjis::SJ("あ");
    cat.Name = (how & 0x40) ? std::string("a\"b") : Sjis::SJ("ログ");
    // Taken after the prefill and before the import, so it separates old records from added ones.
    const Fuzz::Snapshot before(store);
    const ImportResult result = ImportFile(store, kind, file, cat);
    Fuzz::CheckIndex(store);

    FUZZ_CHECK(!result.FileError);
    FUZZ_CHECK(result.Added == store.RecordCount - before.RecordCount);
    FUZZ_CHECK(result.Added >= 0);
    for (int r = 0; r < before.RecordCount; ++r) {
        FUZZ_CHECK(Fuzz::SameRecord(before.Records[r], store.Record[r]));
    }
    const auto& shown = Platform::RecordedMessages();
    if (result.StoreFull) {
        FUZZ_CHECK(store.RecordCount == MaxMemos);
        FUZZ_CHECK(shown.size() == 1 && shown[0].Text == "ログファイルが大きすぎて読み込めません");
    } else {
        FUZZ_CHECK(shown.empty());
    }
    const std::string base = ImportBaseName(file);
    for (int r = before.RecordCount; r < store.RecordCount; ++r) {
        const MemoRecord& m = store.Record[r];
        FUZZ_CHECK(m.Tag == "D" && m.Secret == " ");
        FUZZ_CHECK(m.CategoryCode == cat.Code && m.CategoryName == Fuzz::NoQuotes(cat.Name));
        // Memo text never carries a quote or a line end.
        FUZZ_CHECK(m.Text.find_first_of("\"\r\n") == std::string::npos);
        if (kind == ImportKind::Text) {
            FUZZ_CHECK(m.Text.rfind(base + " P:", 0) == 0);
            // The 20 covers " P:", the page number and the break. Pages close at 985 or 990 bytes,
            // so 1000 leaves room for a last two-byte character.
            FUZZ_CHECK(m.Text.size() <= base.size() + 20 + 1000);
        }
    }

    if (kind != ImportKind::Text) {
        const Model model = LogModel(kind, SplitLines(bytes), before.RecordCount);
        FUZZ_CHECK(model.Full == result.StoreFull);
        // The counts are compared first because the loop indexes model.Memos up to result.Added.
        FUZZ_CHECK(static_cast<int>(model.Memos.size()) == result.Added);
        for (int i = 0; i < result.Added; ++i) {
            FUZZ_CHECK(store.Record[before.RecordCount + i].Text == model.Memos[i]);
        }
    }
    Fuzz::CheckCategoryTable(store);
    Platform::StopRecording();
    return 0;
}

} // namespace ImportFuzz
