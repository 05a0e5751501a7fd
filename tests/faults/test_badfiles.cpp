// Bad files given as memo files and as logs: each gets its message, the store
// is left as the loader or the importer promises, and memory stays bounded.

#include "tests/faults/faults_support.h"
#include "tests/support/memos.h"
#include "tests/support/messagebox.h"

#include "formats/memofile.h"
#include "import/importer.h"
#include "import/jsonimport.h"
#include "platform/messagebox.h"
#include "text/sjistext.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <random>

using TestSupport::ReadBytes;
using TestSupport::S;
using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

// Equals 10240 kB, the figure to hold against the memory bounds further down, which are in kB.
const std::size_t TenMB = 10 * 1024 * 1024;

std::string Header()
{
    return TestSupport::MemoFileHeader();
}

// A memo whose text is the given bytes as they are.
std::string Record(const std::string& text)
{
    // The text goes in without S, so invalid bytes such as a lone 0x81 reach the file unchanged.
    return TestSupport::MemoFields(" ", S("あ"), S("分類"), text) + "\r\n";
}

// The texts count from 0, so Records(2) holds "memo 0" and "memo 1" after one header. Callers that
// append these records to other content cut that header off with substr(Header().size()), since a
// file has it only once.
std::string Records(int n)
{
    std::string out = Header();
    for (int i = 0; i < n; ++i) {
        out += Record("memo " + std::to_string(i));
    }
    return out;
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on every run and a
// failure can be repeated from its seed.
std::string Binary(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out) {
        // One draw in four gives a zero outright, and the others take a second draw for the byte.
        // NULs therefore make up a little over a quarter of the data, far more than the 1 in 256
        // of even noise.
        c = static_cast<char>(rng() % 4 == 0 ? 0 : rng() & 0xFF);
    }
    return out;
}

// What a path in the table names: a file with bytes, a directory or nothing.
enum class Kind
{
    File,
    Directory,
    Missing
};

struct MemoCase
{
    const char* Name;
    Kind What;
    // A function, not a string, so an input of 10 MB is built only when its case runs and is gone
    // before the next one.
    std::function<std::string()> Bytes;
    LoadResult Expect;
    // Counts only the memos the load adds to the five already in the store.
    int Added;
    // first is the slot of the first added memo. It is 5 here, because loading appends after the
    // memos already present.
    std::function<void(const MemoStore&, int first)> Check;
};

// For Missing nothing is created and the returned path names no file, which holds only while dir
// is fresh. The bytes are used for File alone.
std::string PathFor(const TempDir& dir, Kind what, const std::string& bytes)
{
    // The name matters beyond this function: the text importer puts it into its page heads, and
    // the log test expects "input.txt P:" there.
    const std::string path = dir.File("input.txt");
    if (what == Kind::File) {
        WriteBytes(path, bytes);
    } else if (what == Kind::Directory) {
        ::mkdir(path.c_str(), 0755);
    }
    return path;
}

std::vector<MemoCase> MemoCases()
{
    // Builds a check that compares texts[i] with slot first + i, so two texts and first = 5 look
    // at slots 5 and 6. The list is captured by value because the returned function outlives this
    // call.
    auto textIs = [](std::vector<std::string> texts) {
        return [texts](const MemoStore& s, int first) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                // EXPECT_EQ would print both texts on a mismatch, and some are 10 MB long. This
                // form reports only the index.
                EXPECT_TRUE(s.Record[first + static_cast<int>(i)].Text == texts[i]) << "memo " << i;
            }
        };
    };
    // For cases that add nothing. The count and empty-slot checks in the test already cover them.
    auto none = [](const MemoStore&, int) {};
    // 0x81 begins a two-byte Shift-JIS character, but a quote or CR is no valid second byte, so it
    // must still end the field or line. What stays depends on the result: BadData and FileError
    // add nothing, even when a complete record came first, as with "x" before the stray 0x81.
    // TooLarge keeps the memos that fit, MaxMemos - 5 beside the five present, and only the first
    // two of them are compared by text.
    return {
        {"binary with NUL bytes", Kind::File, [] { return "\0\x01\xff\r\n\0bin\0\r\n" + Binary(4096, 1); },
         LoadResult::NotMemoData, 0, none},
        {"NUL bytes inside a field", Kind::File, [] { return Header() + Record(std::string("a\0b", 3)) + Record("c"); },
         LoadResult::Loaded, 2, textIs({std::string("a\0b", 3), "c"})},
        {"lone lead byte at the end of a field", Kind::File,
         [] { return Header() + Record("abc\x81") + Record("next"); }, LoadResult::Loaded, 2,
         textIs({"abc\x81", "next"})},
        {"lone lead byte at the end of a line", Kind::File,
         [] { return Header() + "D, ," + S("あ") + ",name,abc\x81\r\n" + Record("next"); }, LoadResult::Loaded, 2,
         textIs({"abc\x81", "next"})},
        {"lone lead byte at the end of the file", Kind::File, [] { return Header() + Record("x") + "\x81"; },
         LoadResult::BadData, 0, none},
        {"lone lead byte in a field the file cuts off", Kind::File,
         [] { return Header() + "\"D\",\" \",\"" + S("あ") + "\",\"n\",\"abc\x81"; }, LoadResult::FileError, 0, none},
        {"a 10 MB first line", Kind::File,
         [] { return std::string(TenMB, 'x') + "\r\n" + MemoTitleLine() + Record("x"); }, LoadResult::Loaded, 1,
         textIs({"x"})},
        {"a 10 MB memo text", Kind::File, [] { return Header() + Record(std::string(TenMB, 'y')) + Record("z"); },
         LoadResult::Loaded, 2, textIs({std::string(TenMB, 'y'), "z"})},
        {"a single 10 MB line", Kind::File, [] { return std::string(TenMB, 'x'); }, LoadResult::FileError, 0, none},
        {"10,000 records", Kind::File, [] { return Records(10000); }, LoadResult::TooLarge, MaxMemos - 5,
         textIs({"memo 0", "memo 1"})},
        {"an empty file", Kind::File, [] { return std::string(); }, LoadResult::FileError, 0, none},
        {"a directory", Kind::Directory, [] { return std::string(); }, LoadResult::FileError, 0, none},
        {"a path that does not exist", Kind::Missing, [] { return std::string(); }, LoadResult::FileError, 0, none},
    };
}

// Each case gets its own directory and a store that already holds five memos, so the test can tell
// memos added by the load from damage to those that were there.
TEST(BadMemoFiles, EachGetsItsMessageAndTheStoreAsPromised)
{
    for (const MemoCase& c : MemoCases()) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string path = PathFor(dir, c.What, c.Bytes());
        MemoStore store;
        Faults::FillStore(store, 5, 50, 1);
        // Copied before the load, because LoadMemoFile changes the store in place.
        std::vector<std::string> before;
        for (int r = 0; r < MaxMemos; ++r) {
            before.push_back(store.Record[r].Text);
        }
        // Recording must start before the load, or its message box would not be among the recorded
        // messages.
        Platform::StartRecording();
        EXPECT_EQ(LoadMemoFile(store, path), c.Expect);
        const auto& shown = Platform::RecordedMessages();
        if (c.Expect == LoadResult::Loaded) {
            EXPECT_TRUE(shown.empty());
        } else {
            // ASSERT, not EXPECT: the lines after it read shown[0], which does not exist if no
            // message came.
            ASSERT_EQ(shown.size(), 1u);
            // rfind with position 0 can match only at the start, so this tests a prefix. More text
            // may follow the message, and for FileError the check below fixes it exactly: a
            // newline and the path.
            EXPECT_EQ(shown[0].Text.rfind(LoadResultMessage(c.Expect), 0), 0u) << shown[0].Text;
            EXPECT_EQ(shown[0].Flags, Platform::vbExclamation);
            if (c.Expect == LoadResult::FileError) {
                EXPECT_EQ(shown[0].Text, std::string(LoadResultMessage(c.Expect)) + "\n" + path);
            }
        }
        // For the 10,000 records this is 5 + (MaxMemos - 5) = MaxMemos, a store filled to its last
        // slot.
        EXPECT_EQ(store.RecordCount, 5 + c.Added);
        for (int r = 0; r < 5; ++r) {
            EXPECT_TRUE(store.Record[r].Text == before[r]);
        }
        // A load that fails midway must not leave parts of its memos behind the count. With a full
        // store the loop has nothing to look at.
        for (int r = store.RecordCount; r < MaxMemos; ++r) {
            EXPECT_TRUE(store.Record[r].Tag.empty() && store.Record[r].Text.empty()) << "slot " << r;
        }
        c.Check(store, 5);
        Platform::StopRecording();
    }
}

// The cases are brace-initialised by position, so the order of the members is part of the table:
// the three lists stand in the order Nif, People, Text, and the flags come last.
struct LogCase
{
    const char* Name;
    Kind What;
    std::function<std::string()> Bytes;
    // Per importer: the texts of the memos (after the page head for text files).
    std::vector<std::string> Nif, People, Text;
    bool Full = false;
    // True for a directory and a missing path. An empty file is no error for the importers: it
    // adds no memo and shows no message, while LoadMemoFile answers FileError for one.
    bool FileError = false;
};

// Each message is a numbered head line and one body line. NifMessages(2) starts with "00001/00002
// ABC01234", and five digits still hold 10000 without changing the width.
std::string NifMessages(int n)
{
    std::string out;
    for (int i = 1; i <= n; ++i) {
        // Two 32-bit numbers at their widest take 11 characters each. With the slash, the space
        // and the closing NUL that makes 25, so the head is not cut.
        char head[32];
        std::snprintf(head, sizeof head, "%05d/%05d ", i, n);
        out += std::string(head) + "ABC01234\r\nbody of the message, long enough to fill text pages\r\n";
    }
    return out;
}

std::vector<LogCase> LogCases()
{
    // The length is given because a constructor that takes only the pointer would stop at the NUL
    // and keep just "a".
    const std::string nulLine("a\0b", 3);
    // An importer joins the lines of a memo with 0x1f, and the last line end adds none:
    // "abc\r\nde" and "abc\r\nde\r\n" both end in "de". The literals are split after \x1f because
    // a hex escape takes every hex digit that follows, so "\x1fc" would be one escape and not 0x1f
    // and "c".
    return {
        {"NUL bytes",
         Kind::File,
         [=] { return nulLine + "\r\nc\r\n"; },
         {nulLine
          + "\x1f"
            "c"},
         {nulLine
          + "\x1f"
            "c"},
         {nulLine
          + "\x1f"
            "c"}},
        {"lone lead byte at the end of a line",
         Kind::File,
         [] { return std::string("abc\x81\r\ndef\r\n"); },
         {"abc\x81\x1f"
          "def"},
         {"abc\x81\x1f"
          "def"},
         {"abc\x81\x1f"
          "def"}},
        {"lone lead byte at the end of the file",
         Kind::File,
         [] { return std::string("abc\r\nde\x81"); },
         {"abc\x1f"
          "de\x81"},
         {"abc\x1f"
          "de\x81"},
         {"abc\x1f"
          "de\x81"}},
        {"an empty file", Kind::File, [] { return std::string(); }, {}, {}, {}},
        {"a directory", Kind::Directory, [] { return std::string(); }, {}, {}, {}, false, true},
        {"a path that does not exist", Kind::Missing, [] { return std::string(); }, {}, {}, {}, false, true},
    };
}

// Expects the memos from slot first on to be exactly texts, in order. An empty head means the text
// stands alone, otherwise each memo starts with its own page head.
void ExpectTexts(const MemoStore& s, int first, const std::vector<std::string>& texts, const std::string& head)
{
    // Stops this helper before it reads slots that were not filled. It returns only from here, so
    // the calling test goes on to its StopRecording.
    ASSERT_EQ(s.RecordCount - first, static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Pages count from 1, so the memo at i = 0 is the head, the number 1, 0x1f and then its
        // text.
        const std::string want
            = head.empty() ? texts[i] : head + Sjis::NumText(static_cast<long>(i) + 1) + "\x1f" + texts[i];
        EXPECT_TRUE(s.Record[first + static_cast<int>(i)].Text == want) << "memo " << i;
    }
}

// Runs every log through all three importers, each time with a new directory, store and recording,
// so no run sees what another left.
TEST(BadLogs, EachImporterKeepsEveryByteAndTellsFileErrors)
{
    const ImportCategory cat {S("あ"), S("ログ")};
    for (const LogCase& c : LogCases()) {
        for (ImportKind kind : {ImportKind::Nif, ImportKind::People, ImportKind::Text}) {
            SCOPED_TRACE(std::string(c.Name) + " / kind " + std::to_string(static_cast<int>(kind)));
            TempDir dir;
            const std::string path = PathFor(dir, c.What, c.Bytes());
            MemoStore store;
            Faults::FillStore(store, 5, 50, 1);
            Platform::StartRecording();
            const ImportResult r = ImportFile(store, kind, path, cat);
            EXPECT_EQ(r.FileError, c.FileError);
            const auto& shown = Platform::RecordedMessages();
            if (c.FileError) {
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0].Text, "指定されたファイル名は誤りです\n" + path);
                // A file that cannot be read must leave the count as it was, with the five memos
                // from FillStore.
                EXPECT_EQ(store.RecordCount, 5);
            } else {
                EXPECT_TRUE(shown.empty());
                const std::vector<std::string>& texts = kind == ImportKind::Nif ? c.Nif
                    : kind == ImportKind::People                                ? c.People
                                                                                : c.Text;
                // Only the text importer writes page heads. This one is made of the file name
                // chosen in PathFor.
                ExpectTexts(store, 5, texts, kind == ImportKind::Text ? "input.txt P:" : "");
            }
            Platform::StopRecording();
        }
    }
}

// The log is written once and only read after that, but each importer needs a fresh store, since
// the one before filled its own.
TEST(BadLogs, TenThousandMessagesStopAtTheCapacityWithItsMessage)
{
    TempDir dir;
    const std::string path = dir.File("big.log");
    WriteBytes(path, NifMessages(10000));
    for (ImportKind kind : {ImportKind::Nif, ImportKind::People, ImportKind::Text}) {
        MemoStore store;
        Faults::FillStore(store, 5, 50, 1);
        Platform::StartRecording();
        const ImportResult r = ImportFile(store, kind, path, ImportCategory {S("あ"), ""});
        EXPECT_TRUE(r.StoreFull);
        EXPECT_EQ(store.RecordCount, MaxMemos);
        // A full store is not a failure that undoes the import: the memos that fit stay, and
        // r.Added leaves out the five that were there before.
        EXPECT_EQ(r.Added, MaxMemos - 5);
        ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
        EXPECT_EQ(Platform::RecordedMessages()[0].Text, "ログファイルが大きすぎて読み込めません");
        Platform::StopRecording();
    }
}

// What noise turns into cannot be listed, so the test checks only rules that hold for any input.
// It does not ask whether the store got full, as that depends on the bytes.
TEST(BadLogs, BinaryDataNeverBreaksTheStore)
{
    TempDir dir;
    const std::string path = dir.File("noise.log");
    for (unsigned seed = 1; seed <= 3; ++seed) {
        // In 256 kB of this noise each nonzero byte value turns up about 770 times (262144 * 3/4 /
        // 256), so quotes, CR and LF are plentiful.
        WriteBytes(path, Binary(256 * 1024, seed));
        for (ImportKind kind : {ImportKind::Nif, ImportKind::People, ImportKind::Text}) {
            MemoStore store;
            Faults::FillStore(store, 5, 50, 1);
            Platform::StartRecording();
            const ImportResult r = ImportFile(store, kind, path, ImportCategory {S("あ"), ""});
            EXPECT_FALSE(r.FileError);
            EXPECT_EQ(store.RecordCount, 5 + r.Added);
            for (int i = 5; i < store.RecordCount; ++i) {
                EXPECT_EQ(store.Record[i].Tag, "D");
                // In a memo file quotes enclose the fields and CR LF ends a record, so none of
                // these bytes may stay in an imported text.
                EXPECT_EQ(store.Record[i].Text.find_first_of("\"\r\n"), std::string::npos);
            }
            Platform::StopRecording();
        }
    }
}

// Peak memory of palnote-cli importing a log: a 10 MB line costs about its own
// size once, not once per memo.
long ImportPeakKb(const TempDir& dir, const std::string& kind, const std::string& input)
{
    // The import runs as its own process, so its peak does not include the large strings this test
    // holds.
    const Faults::ChildResult r = Faults::RunChild(
        {PALNOTE_CLI_PATH, "import", "--kind", kind, "--code", "あ", "-o", dir.File("out.txt"), input}, dir.Path());
    // Exit code 1 is let through, because the big log is meant to fill the store. A run ended by a
    // signal is caught below, or its peak might pass for a low one.
    EXPECT_NE(r.ExitCode, 2) << r.Err;
    EXPECT_EQ(r.Signal, 0) << r.Err;
    return r.PeakKb;
}

TEST(BadLogs, ATenMegabyteLineKeepsMemoryBounded)
{
    TempDir dir;
    const std::string small = dir.File("small.log");
    WriteBytes(small, NifMessages(2));
    const std::string big = dir.File("big.log");
    // The long line, then enough messages to fill the store: were the line
    // copied into every memo, this would take gigabytes.
    WriteBytes(big, NifMessages(1) + std::string(TenMB, 'x') + "\r\n" + NifMessages(400));
    for (const char* kind : {"nif", "people", "text"}) {
        SCOPED_TRACE(kind);
        // The small log gives the cost of the program itself, which is subtracted so that the
        // bound covers only what the long line adds.
        const long base = ImportPeakKb(dir, kind, small);
        const long peak = ImportPeakKb(dir, kind, big);
        std::printf("%s: %ld kB for a small log, %ld kB with a 10 MB line\n", kind, base, peak);
        if (Faults::MemoryFiguresMeaningful) {
            // A peak of zero would mean nothing was measured. The bound after it is 25600 kB
            // against a line of 10240 kB: two copies fit, three do not.
            EXPECT_GT(base, 0);
            // Read, kept and written again at about its own size, never copied into every memo.
            EXPECT_LT(peak - base, 25 * 1024L);
        }
    }
}

TEST(BadMemoFiles, TenThousandRecordsAndATenMegabyteMemoKeepMemoryBounded)
{
    TempDir dir;
    WriteBytes(dir.File("small.txt"), Records(2));
    WriteBytes(dir.File("many.txt"), Records(10000));
    // The header is cut from the second part, so the long memo and the 400 short ones form one
    // file with a single header.
    WriteBytes(dir.File("long.txt"), Header() + Record(std::string(TenMB, 'y')) + Records(400).substr(Header().size()));
    auto peak = [&](const char* name) {
        // Merging in a child process measures the program alone and starts each file from the same
        // state.
        const Faults::ChildResult r
            = Faults::RunChild({PALNOTE_CLI_PATH, "merge", "-o", dir.File("out.txt"), dir.File(name)}, dir.Path());
        EXPECT_EQ(r.Signal, 0) << r.Err;
        EXPECT_NE(r.ExitCode, 2) << r.Err;
        return r.PeakKb;
    };
    // A title line is searched for "分類コード", never held: its length costs nothing.
    WriteBytes(dir.File("title.txt"),
               MemoItemLine() + std::string(TenMB, 'z') + "\r\n" + Records(2).substr(Header().size()));
    const long base = peak("small.txt");
    const long many = peak("many.txt");
    const long longMemo = peak("long.txt");
    const long longTitle = peak("title.txt");
    std::printf(
        "merge: %ld kB small, %ld kB for 10,000 records, %ld kB with a 10 MB memo, %ld kB with a 10 MB title line\n",
        base, many, longMemo, longTitle);
    if (Faults::MemoryFiguresMeaningful) {
        EXPECT_GT(base, 0);
        // 51200 kB over 10,000 records allows about 5 kB for each.
        EXPECT_LT(many - base, 50 * 1024L);
        EXPECT_LT(longMemo - base, 25 * 1024L); // read, kept and saved at about its own size
        // The title line is five times this bound, so the test fails if the line is held even
        // once.
        EXPECT_LT(longTitle - base, 2 * 1024L);
    }
}

// A file of head, then size bytes of zeros that take no disk (a hole), then tail.
void WriteSparse(const std::string& path, const std::string& head, off_t size, const std::string& tail)
{
    // O_TRUNC drops earlier content, which could otherwise show up where the gap must read as
    // zeros.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // Writing past the end makes the file grow, and the gap reads as zeros. With a head of 10
    // bytes and a size of 256 MiB the tail goes to offset 268435466. The tail must not be empty,
    // since a write of no bytes does not extend the file.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size()) + size),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

// Lines and fields far larger than the memory the program may use: the file
// gets its read message and the program goes on, instead of ending with
// std::bad_alloc.
TEST(BadFiles, HugeLinesAndFieldsUnderAMemoryLimitAreReadFailures)
{
    if (!Faults::MemoryFiguresMeaningful) {
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any memory limit allows";
    }
    TempDir dir;
    const off_t huge = off_t(256) << 20; // 256 MiB, well past the limit below
    struct Case
    {
        const char* Name;
        std::vector<std::string> Args;
        std::string Message;
    };
    WriteSparse(dir.File("title.txt"), MemoItemLine(), huge, "\r\n");
    WriteSparse(dir.File("field.txt"), Header() + "\"D\",\" \",\"" + S("あ") + "\",\"x\",\"", huge, "\"\r\n");
    // A complete message stands on each side of the huge line. Even the first one must not reach
    // the output, which is checked after the loop.
    WriteSparse(dir.File("line.log"), NifMessages(1), huge, "\r\n" + NifMessages(1));
    const Case cases[] = {
        {"a huge title line is read, not held", {"list", dir.File("title.txt")}, "メモ・データーではありません"},
        {"a huge memo text",
         {"list", dir.File("field.txt")},
         "指定されたファイル名は誤りです " + dir.File("field.txt")},
        {"a huge NIF line",
         {"import", "--kind", "nif", "--code", "あ", "-o", dir.File("out.txt"), dir.File("line.log")},
         "指定されたファイル名は誤りです " + dir.File("line.log")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // ulimit counts in kB, so 98304 is 96 MiB of address space. The limit survives exec, which
        // also replaces the shell, so the exit code is the program's own. The arguments are put in
        // single quotes and so must not contain one.
        std::string command = "ulimit -v 98304; exec '" PALNOTE_CLI_PATH "'";
        for (const std::string& a : c.Args) {
            command += " '" + a + "'";
        }
        const TestSupport::ProcessResult r = TestSupport::RunProcess({"/bin/sh", "-c", command}, "", dir.Path());
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        // The whole of stderr is compared, so a message from an uncaught exception would fail the
        // test as well.
        EXPECT_EQ(r.Err, "palnote-cli: " + c.Message + "\n");
    }
    // The import added nothing from the file it could not read: OUT holds no memo.
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), Header());
}

// A memo of the JSON import: not secret, the fields Shift-JIS bytes.
std::string JsonMemo(const std::string& code, const std::string& name, const std::string& text)
{
    return TestSupport::MemoFields(" ", code, name, text) + "\r\n";
}

// JSON is read as a stream: under an address-space cap far below the input,
// /dev/zero, a huge text, code, key or number and a million memos each end
// with their memos or their message, never with the program aborted.
TEST(BadFiles, JsonOfAnySizeIsReadInBoundedMemory)
{
    // AddressSanitizer reserves more address space than any cap allows: there
    // smaller inputs run uncapped.
    const bool capped = Faults::MemoryFiguresMeaningful;
    const std::string cap = capped ? "ulimit -v 98304; " : "";
    const std::string huge = capped ? "134217728" : "8388608"; // 128 MiB, well past the cap
    const std::string run = "'" PALNOTE_CLI_PATH "' import --kind json -o out.txt";
    // Ends just before the second argument of tr, so the caller appends the letter to repeat: as +
    // "a" gives that many times "a".
    const std::string as = "head -c " + huge + " /dev/zero | tr '\\0' ";
    struct Case
    {
        const char* Name;
        std::string Input; // shell commands writing the JSON
        int Exit;
        std::string Err;
        std::string Memos;
    };
    // This store starts empty, so all MaxMemos slots hold an "x", and the "y" at the end of the
    // input never gets in. A memo without a code is expected under the full-width space.
    std::string full;
    for (int i = 0; i < MaxMemos; ++i) {
        full += JsonMemo(S("　"), "", "x");
    }
    // Only the text is cut and kept. A code too long to exist is an error that saves no memo, with
    // 1000 of its characters quoted, and members of other names are passed over whatever their
    // size. A full store also exits with 1 but keeps its memos.
    const Case cases[] = {
        {"/dev/zero", "", 1, "JSON の形式が正しくありません（1 行 1 文字目） /dev/zero", ""},
        {"a huge text is cut", "printf '[{\"code\": \"あ\", \"text\": \"'; " + as + "a; printf '\"}]'", 0, "",
         JsonMemo(S("あ"), "", std::string(MemoTextLimit, 'a'))},
        {"a huge code is quoted cut", "printf '[{\"code\": \"'; " + as + "a; printf '\"}]'", 1,
         "JSON のメモが正しくありません（1 番目、1 行）: 分類コード「" + std::string(1000, 'a')
             + "…」はありません /dev/stdin",
         ""},
        {"a huge key and number of another member",
         "printf '[{\"code\": \"い\", \"'; " + as + "k; printf '\": 1, \"n\": '; " + as
             + "1; printf ', \"text\": \"t\"}]'",
         0, "", JsonMemo(S("い"), "", "t")},
        {"a million memos stop at the capacity",
         "printf '['; yes '{\"text\": \"x\"},' | head -n 1000000; printf '{\"text\": \"y\"}]'", 1,
         "ログファイルが大きすぎて読み込めません", full},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cap is set before the pipeline starts and so holds for the program in it. The braces
        // send the output of all the commands into one pipe, and a pipeline returns the status of
        // its last command, here the program, even if a writer is cut off early.
        const std::string command = c.Input.empty() ? cap + "exec " + run + " /dev/zero"
                                                    : cap + "{ " + c.Input + "; } | " + run + " /dev/stdin";
        const TestSupport::ProcessResult r = TestSupport::RunProcess({"/bin/sh", "-c", command}, "", dir.Path());
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Err;
        EXPECT_EQ(r.Err, c.Err.empty() ? "" : "palnote-cli: " + c.Err + "\n");
        // The cases share out.txt, so comparing the whole file also shows that no memo of the case
        // before is left. After an error it holds just the header.
        EXPECT_EQ(ReadBytes(dir.File("out.txt")), Header() + c.Memos);
    }
}

} // namespace
