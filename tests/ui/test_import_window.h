#pragma once
// A main window over an empty store, started in a temporary current directory
// with a given palnote.ini, for the import command and dialog tests.

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_editfixture.h"
#include "ui/formmain.h"

#include <QApplication>
#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace ImportTest {

inline void ResetStore()
{
    for (MemoRecord& r : Store.Record) {
        r = MemoRecord();
    }
    Store.RecordCount = 0;
    Store.VisibleCount = 0;
    Store.SecretShown = false;
    Store.FillCategoryCodeTable();
}

class MainWindow
{
public:
    // ini: palnote.ini bytes (Shift-JIS), written before the window loads.
    explicit MainWindow(const std::string& ini = std::string())
    {
        char buf[4096];
        oldDir_ = getcwd(buf, sizeof buf) ? buf : "";
        if (!ini.empty()) {
            TestSupport::WriteBytes(IniPath(), ini);
        }
        EXPECT_EQ(chdir(dir_.Path().c_str()), 0);
        QDir::setCurrent(QString::fromStdString(dir_.Path()));
        ResetStore();
        Platform::CommonDialog::ClearScript();
        Platform::StartRecording();
        w_ = std::make_unique<FormMain>();
        w_->show();
    }
    ~MainWindow()
    {
        w_->Dirty = false;
        w_.reset();
        Platform::StopRecording();
        Platform::CommonDialog::ClearScript();
        ResetStore();
        if (!oldDir_.empty()) {
            QDir::setCurrent(QString::fromStdString(oldDir_));
            (void)chdir(oldDir_.c_str());
        }
    }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    FormMain* operator->() const { return w_.get(); }
    FormMain* get() const { return w_.get(); }
    const TestSupport::TempDir& Dir() const { return dir_; }
    std::string IniPath() const { return dir_.File("palnote.ini"); }

private:
    TestSupport::TempDir dir_;
    std::string oldDir_;
    std::unique_ptr<FormMain> w_;
};

// Runs fn on the first modal window that opens within timeoutMs, inside its
// event loop; a window still open afterwards is rejected, so nothing hangs.
inline void WhenModal(std::function<void(QWidget*)> fn, int timeoutMs = 5000)
{
    EditTest::WhenModal<QWidget>(std::move(fn), timeoutMs);
}

} // namespace ImportTest
