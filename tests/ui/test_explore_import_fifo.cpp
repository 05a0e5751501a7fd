// An import whose chosen file is a named pipe is refused at once instead of
// freezing the window while it waits for a writer.
#include <gtest/gtest.h>

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/qt_modal.h"
#include "ui/formmain.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using TestSupport::MainWindow;

TEST(ImportFifoTest, NamedPipeIsRefusedWithTheFileMessage)
{
    const struct
    {
        const char* name;
        void (FormMain::*run)();
    } commands[] = {
        {"text", &FormMain::Menu_TextRead_Click},
        {"nif", &FormMain::Menu_LogRead_Click},
        {"people", &FormMain::Menu_PLogRead_Click},
    };
    for (const auto& c : commands) {
        MainWindow w;
        const std::string fifo = w.Dir().File("pipe.log");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Should the import wait for a writer after all, one comes (and goes)
        // after a while, so the test ends either way.
        std::atomic<bool> done {false};
        std::thread rescue([&] {
            for (int i = 0; i < 100 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!done) {
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    close(fd);
                }
            }
        });
        Platform::CommonDialog::SetNextFileName(QString::fromStdString(fifo));
        (w.get()->*c.run)();
        done = true;
        rescue.join();
        EXPECT_EQ(Store.RecordCount, 0) << c.name;
        EXPECT_FALSE(w->Dirty) << c.name;
        ASSERT_EQ(Platform::RecordedMessages().size(), 1u) << c.name;
        EXPECT_EQ(Platform::RecordedMessages()[0].Text, "指定されたファイル名は誤りです\n" + fifo);
        EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
    }
}
