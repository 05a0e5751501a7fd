#pragma once
// The main-window fixture: a fresh module state, a temporary current directory
// (palnote.ini lands there), every seam scripted and recording, and the window
// created at once or on demand; everything undone at the end.
//
//     TestSupport::MainWindow w;           // as a value, e.g. one per table case
//     w.AddMemo("あ", "仕事", "会議");
//     w.Refresh();
//
//     class MyTest : public TestSupport::MainWindowTest {};
//     TEST_F(MyTest, Something) {
//         PutMemo({"あ", "仕事", "会議"});
//         FormMain* f = Open();            // Form_Load runs, the all list is shown
//         ...
//     }

#include "store/layout.h"
#include "tests/support/fixtures.h"
#include "tests/support/memos.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class FormMain;
class QListWidget;

namespace TestSupport {

class MainWindow
{
public:
    enum class Start
    {
        Now, // the window is created and shown by the constructor
        Later // by Open()
    };
    // ini: palnote.ini bytes (Shift-JIS), written before the window loads.
    explicit MainWindow(const std::string& ini = std::string(), Start start = Start::Now);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates and shows the window over the store as it is (index rebuilt).
    FormMain* Open(const QString& commandLine = QString());

    FormMain* operator->() const { return w_.get(); }
    FormMain* get() const { return w_.get(); }
    std::unique_ptr<FormMain>& Window() { return w_; }
    LayoutScale& Scale() { return scale_; }
    const TempDir& Dir() const { return dir_; }
    std::string IniPath() const { return dir_.File("palnote.ini"); }

    // Appends a live memo (UTF-8 literals) and returns its slot.
    int AddMemo(const char* code, const char* name, const char* text, bool secret = false);
    // RebuildIndex and the all list.
    void Refresh();
    // Closes the window as the user does (settings written); true when it closed.
    bool Close();

private:
    TempDir dir_;
    QString oldDir_;
    LayoutScale scale_; // the window's, fresh for each fixture
    std::unique_ptr<FormMain> w_;
};

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { }
    // Closes the window before the state goes.
    void TearDown() override;

    // Creates and shows the main window; ini (UTF-8, converted to Shift-JIS) is written first when given.
    FormMain* Open(const QString& commandLine = QString(), const char* ini = nullptr);
    // Five memos in three categories: １ 電話 (1), あ 仕事 (2), か 買い物 (2).
    void PutStandardMemos();
    std::string Ini() const { return window.IniPath(); }

    MainWindow window {std::string(), MainWindow::Start::Later};
    const TempDir& dir = window.Dir();
    std::unique_ptr<FormMain>& w = window.Window();
};

// The lines of a list widget.
QStringList ListTexts(const QListWidget* list);
// The texts (UTF-8) of the main list's lines, in order.
std::vector<std::string> ListLines(const FormMain* w);
// Memo texts (UTF-8) of the visible positions first .. first + n - 1.
std::vector<std::string> VisibleTexts(int first, int n);
// Selects exactly the given rows of the main list, as the user's clicks do.
void SelectRows(FormMain* w, const std::vector<int>& rows);
// Shows the list of a mode as its button does; the search list (which only the
// search opens) is built as the search leaves it, with searchRow selected.
void ShowListMode(FormMain* w, int16_t mode, int searchRow = 0);
// The recorded message box texts.
std::vector<std::string> MessageTexts();

} // namespace TestSupport
