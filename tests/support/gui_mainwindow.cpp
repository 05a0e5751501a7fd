/*
 * Runs a FormMain over the global Store inside a temporary current directory and offers helpers
 * that drive and read its list. A MainWindow sets up the directory, module state and recording,
 * then Open builds the index and the window; MainWindowTest wraps one that starts without a
 * window. Memos added after Open need Refresh before they show, since adding one does not rebuild
 * the index.
 */
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"

#include "platform/messagebox.h"
#include "store/memostore.h"
#include "tests/support/qt_modal.h"
#include "tests/support/state.h"
#include "text/sjistext.h"
#include "ui/formmain.h"

#include <QDir>
#include <QListWidget>

namespace TestSupport {

MainWindow::MainWindow(const std::string& ini, Start start)
{
    oldDir_ = QDir::currentPath();
    if (!ini.empty()) {
        WriteBytes(IniPath(), ini);
    }
    EXPECT_TRUE(QDir::setCurrent(QString::fromStdString(dir_.Path())));
    ResetModuleState();
    Platform::StartRecording();
    if (start == Start::Now) {
        Open();
    }
}

// The window goes first, while the store and its directory are still there. The current directory
// is restored in the body because dir_ is removed only afterwards, when the members are destroyed.
MainWindow::~MainWindow()
{
    if (w_) {
        w_->Dirty = false;
        w_.reset();
    }
    ResetModuleState();
    QDir::setCurrent(oldDir_);
}

FormMain* MainWindow::Open(const QString& commandLine)
{
    Store.RebuildIndex();
    w_ = std::make_unique<FormMain>(scale_, commandLine);
    w_->show();
    Pump();
    return w_.get();
}

int MainWindow::AddMemo(const char* code, const char* name, const char* text, bool secret)
{
    return PutMemo({code, name, text, secret});
}

void MainWindow::Refresh()
{
    Store.RebuildIndex();
    w_->AllListBotn_Click();
}

bool MainWindow::Close()
{
    w_->Dirty = false;
    return w_->close();
}

void MainWindowTest::TearDown()
{
    // w refers to the pointer inside window, so the fixture's destructor later finds it null and
    // only resets the state and directory.
    w.reset();
}

FormMain* MainWindowTest::Open(const QString& commandLine, const char* ini)
{
    if (ini) {
        WriteBytes(Ini(), S(ini));
    }
    return window.Open(commandLine);
}

void MainWindowTest::PutStandardMemos()
{
    PutMemo({"あ", "仕事", "会議は月曜"}); // slot 0, position 1
    PutMemo({"あ", "仕事", "出張\x1f精算"}); // slot 1, position 2
    PutMemo({"か", "買い物", "牛乳"}); // slot 2, position 3
    PutMemo({"か", "買い物", "卵"}); // slot 3, position 4
    PutMemo({"１", "電話", "山田 03-1234-5678"}); // slot 4, position 0
}

QStringList ListTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->item(i)->text();
    }
    return out;
}

std::vector<std::string> ListLines(const FormMain* w)
{
    std::vector<std::string> out;
    for (const QString& line : ListTexts(w->List1)) {
        out.push_back(line.toStdString());
    }
    return out;
}

std::vector<std::string> VisibleTexts(int first, int n)
{
    std::vector<std::string> out;
    // Both ends are bounded: with VisibleCount 5, first 3 and n 4 give positions 3 and 4 only.
    for (int p = first; p < first + n && p < Store.VisibleCount; ++p) {
        out.push_back(Sjis::ToUtf8(Store.GetMemoText(Store.VisibleIndex[p])));
    }
    return out;
}

void SelectRows(FormMain* w, const std::vector<int>& rows)
{
    if (rows.empty()) {
        w->List1->clearSelection();
        return;
    }
    // The first row is made the selected line through the presenter, then the loop adds the
    // others: {2, 4} starts at 2 and adds 4. Each row must exist, as item() returns null outside
    // the list.
    w->Lists.SelectListLine(rows.front());
    for (int r : rows) {
        w->List1->item(r)->setSelected(true);
    }
}

void ShowListMode(FormMain* w, int16_t mode, int searchRow)
{
    switch (mode) {
    case ModeCategoryList:
        w->Bunrui_Botn_Click();
        break;
    case ModeIndividualList:
        // The individual list is reached through the category list, so both clicks are needed in
        // this order.
        w->Bunrui_Botn_Click();
        w->KobetuBotn_Click();
        break;
    case ModeSearchResult:
        // No click handler sets this mode here, so it is set by hand before the list is built.
        w->Lists.ListMode = ModeSearchResult;
        w->Lists.ShowAllList(searchRow);
        break;
    default:
        w->AllListBotn_Click();
        break;
    }
}

std::vector<std::string> MessageTexts()
{
    std::vector<std::string> out;
    for (const auto& m : Platform::RecordedMessages()) {
        out.push_back(m.Text);
    }
    return out;
}

} // namespace TestSupport
