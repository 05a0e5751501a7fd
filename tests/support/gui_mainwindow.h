#pragma once
// Fixture for tests of the main window and its dialogs: a fresh store, a
// temporary current directory (palnote.ini lands there), every seam scripted
// and recording, and the window created on demand.
//
//     class MyTest : public TestSupport::MainWindowTest {};
//     TEST_F(MyTest, Something) {
//         PutMemo("あ", "仕事", "会議");
//         FormMain* w = Open();          // Form_Load runs, the all list is shown
//         ...
//     }

#include "tests/support/fixtures.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class FormMain;
class QListWidget;

namespace TestSupport {

struct MemoSpec
{
    const char* Code;
    const char* Name;
    const char* Text; // UTF-8; "\x1f" for a line break
    bool Secret = false;
};

// The store emptied, secret memos hidden, the code table filled.
void ResetStore();
// A live memo in the next slot of the store (no RebuildIndex); returns the slot.
int PutMemo(const MemoSpec& m);
// A memo file (Shift-JIS, CR LF) holding the memos.
std::string MemoFileBytes(const std::vector<MemoSpec>& memos);
// The lines of a list widget.
QStringList ListTexts(const QListWidget* list);
// The recorded message box texts.
std::vector<std::string> MessageTexts();

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates and shows the main window; ini (UTF-8, converted to Shift-JIS) is written first when given.
    FormMain* Open(const QString& commandLine = QString(), const char* ini = nullptr);
    // Five memos in three categories: １ 電話 (1), あ 仕事 (2), か 買い物 (2).
    void PutStandardMemos();
    std::string Ini() const { return dir.File("palnote.ini"); }

    TempDir dir;
    std::unique_ptr<FormMain> w;

private:
    QString oldDir_;
};

} // namespace TestSupport
