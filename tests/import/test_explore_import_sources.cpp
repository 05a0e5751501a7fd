// What the line reader takes as text: files and pipes, not devices.
#include "import/importer.h"
#include "import/linereader.h"
#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TestSupport::TempDir;

namespace {

// Opens a pseudo-terminal pair; the slave is a terminal nobody types into.
struct Pty
{
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            slave = ptsname(master);
        }
    }
    ~Pty()
    {
        if (master >= 0) {
            close(master);
        }
    }
    int master = -1;
    std::string slave;
};

} // namespace

TEST(ImportSourceTest, DevicesAreNoTextFiles)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null"), pty.slave}) {
        LineReader reader;
        EXPECT_FALSE(reader.Open(path)) << path;
    }
}

TEST(ImportSourceTest, DeviceGivesTheFileMessageAndAddsNothing)
{
    auto store = std::make_unique<MemoStore>();
    store->FillCategoryCodeTable();
    Platform::StartRecording();
    // Text import: without the refusal it would cut the endless line into pages until the store is full.
    const ImportResult r = ImportTextFile(*store, "/dev/zero", {"", ""});
    const std::vector<Platform::ShownMessage> shown = Platform::RecordedMessages();
    Platform::StopRecording();
    EXPECT_TRUE(r.FileError);
    EXPECT_EQ(store->RecordCount, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "指定されたファイル名は誤りです\n/dev/zero");
}

TEST(ImportSourceTest, PipeWhoseWriterComesLaterIsReadWhole)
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
