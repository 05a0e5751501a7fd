/*
 * Writes known bytes to temporary files or a FIFO and checks which lines LineReader gives back.
 * Whole-line tests open a path and call ReadLine until it returns false; the piecewise test calls
 * NextLine before each line, then Want to fetch bytes and Part to look at them. ReadLine and
 * NextLine also return false at the normal end of input, so Failed is what tells that end from a
 * read error.
 */
#include "import/linereader.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TestSupport::TempDir;
using TestSupport::WriteBytes;

namespace {

std::vector<std::string> ReadAll(const std::string& path)
{
    LineReader reader;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_TRUE(reader.Open(path));
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line)) {
        lines.push_back(line);
    }
    EXPECT_FALSE(reader.Failed());
    return lines;
}

} // namespace

TEST(LineReaderTest, LineEnds)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A CR directly followed by LF is one end, and any other CR or LF is an end by itself. So
    // "a\r\r\nb" gives "a", then an empty line between the first CR and the CRLF, then "b". An end
    // as the last bytes adds no further empty line.
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"one empty line", "\r\n", {""}},
        {"crlf", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"last line without end", "ab\r\ncd", {"ab", "cd"}},
        {"lone cr", "ab\rcd\r", {"ab", "cd"}},
        {"bare lf", "ab\ncd\n", {"ab", "cd"}},
        {"cr then crlf", "a\r\r\nb", {"a", "", "b"}},
        {"lf then cr", "\n\r", {"", ""}},
        {"empty lines", "\r\n\r\nx\r\n\r\n", {"", "", "x", ""}},
        {"shift-jis bytes kept", TestSupport::S("あい\r\nう"), {TestSupport::S("あい"), TestSupport::S("う")}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteBytes(dir.File("f"), c.bytes);
        EXPECT_EQ(ReadAll(dir.File("f")), c.lines) << c.name;
    }
}

TEST(LineReaderTest, CrLfSplitAcrossReadChunks)
{
    // The CR is the last byte of the first 64 KiB chunk, its LF the first of the next.
    for (std::size_t len : {65535u, 65534u, 65536u}) {
        TempDir dir;
        std::string first(len, 'a');
        WriteBytes(dir.File("f"), first + "\r\nb\r\n");
        EXPECT_EQ(ReadAll(dir.File("f")), (std::vector<std::string> {first, "b"})) << len;
    }
}

TEST(LineReaderTest, PiecewiseReading)
{
    TempDir dir;
    std::string big(200000, 'x');
    big[0] = 'A';
    WriteBytes(dir.File("f"), big + "\r\n0123456789\r\nlast");
    LineReader reader;
    ASSERT_TRUE(reader.Open(dir.File("f")));

    ASSERT_TRUE(reader.NextLine());
    reader.Want(10);
    EXPECT_GE(reader.Part().size(), 10u);
    // Part may hold more than was wanted, but not the whole 200000-byte line.
    EXPECT_LT(reader.Part().size(), big.size());
    EXPECT_FALSE(reader.Complete());
    EXPECT_EQ(reader.Part()[0], 'A');
    reader.Consume(1);
    EXPECT_EQ(reader.Part()[0], 'x');

    // The rest of the huge line is skipped without being asked for.
    ASSERT_TRUE(reader.NextLine());
    reader.Want(10);
    EXPECT_EQ(reader.Part(), "0123456789");
    EXPECT_TRUE(reader.Complete()) << "a line of exactly the wanted length is known to be complete";

    ASSERT_TRUE(reader.NextLine());
    // Only four bytes remain, so the end of the file satisfies the request early.
    reader.Want(100);
    EXPECT_EQ(reader.Part(), "last");
    EXPECT_TRUE(reader.Complete());
    EXPECT_FALSE(reader.NextLine());
    EXPECT_FALSE(reader.Failed());
}

TEST(LineReaderTest, UnreadablePaths)
{
    TempDir dir;
    LineReader reader;
    EXPECT_FALSE(reader.Open(dir.File("missing.log")));
    EXPECT_FALSE(reader.Open(dir.Path())) << "a directory is not a text file";
}

// What the reader takes as text: files and pipes, not devices.
TEST(LineReaderTest, DevicesAreNoTextFiles)
{
    // A terminal nobody types into.
    TestSupport::PseudoTerminal pty;
    ASSERT_TRUE(pty.Ok());
    for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null"), pty.SlavePath()}) {
        LineReader reader;
        EXPECT_FALSE(reader.Open(path)) << path;
    }
}

TEST(LineReaderTest, PipeWhoseWriterComesLaterIsReadWhole)
{
    TempDir dir;
    const std::string path = dir.File("in.log");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([path] {
        usleep(200 * 1000); // the reader is there first
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd >= 0) {
            const std::string text = "one\r\ntwo\r\n";
            (void)!write(fd, text.data(), text.size());
            close(fd);
        }
    });
    LineReader reader;
    // Checked only after the join: a fatal assertion here would return with the thread still
    // joinable, and its destructor would terminate the program.
    const bool opened = reader.Open(path);
    std::vector<std::string> lines;
    std::string line;
    while (opened && reader.ReadLine(line)) {
        lines.push_back(line);
    }
    writer.join();
    EXPECT_TRUE(opened);
    EXPECT_EQ(lines, (std::vector<std::string> {"one", "two"}));
}
