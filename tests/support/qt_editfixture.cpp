/*
 * Runs the main form over an emptied global store inside a temporary directory, and gives tests
 * helpers to fill, list and select memos. The constructor saves the current directory, resets the
 * shared state and only then creates the form; the destructor undoes this in reverse. Memos added
 * by AddMemo reach the list through Refresh. The timer and event helpers at the end need a running
 * QApplication.
 */
#include "tests/support/qt_editfixture.h"

#include <QDir>
#include <QListWidget>
#include <unistd.h>

#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "text/sjistext.h"
#include "ui/formmain.h"

namespace EditTest {

MainWindow::MainWindow(const std::string& ini)
{
    char buf[4096];
    // An empty string records that the directory could not be read; the destructor then restores
    // nothing.
    oldDir_ = getcwd(buf, sizeof buf) ? buf : "";
    if (!ini.empty()) {
        TestSupport::WriteBytes(IniPath(), ini);
    }
    EXPECT_EQ(chdir(dir_.Path().c_str()), 0);
    QDir::setCurrent(QString::fromStdString(dir_.Path()));
    // These variables are shared by the whole process, so leftovers of an earlier test are cleared
    // before the form can read them.
    Store.Clear();
    Store.SecretShown = false;
    CancelFlag = 0;
    Platform::InputBox::ClearScript();
    w_ = std::make_unique<FormMain>();
    w_->show();
}

MainWindow::~MainWindow()
{
    w_->Dirty = false;
    // The form is destroyed before the store is cleared, so it never shows records that are gone.
    w_.reset();
    Store.Clear();
    Store.SecretShown = false;
    Platform::InputBox::ClearScript();
    // This runs before the member dir_ is destroyed, so the process has left the temporary
    // directory by then.
    if (!oldDir_.empty()) {
        QDir::setCurrent(QString::fromStdString(oldDir_));
        (void)chdir(oldDir_.c_str());
    }
}

int MainWindow::AddMemo(const char* code, const char* name, const char* text, bool secret)
{
    const int r = Store.RecordCount;
    MemoRecord& rec = Store.Record[r];
    rec.Tag = "D";
    rec.Secret = secret ? "*" : " ";
    rec.CategoryCode = TestSupport::S(code);
    rec.CategoryName = TestSupport::S(name);
    std::string t = TestSupport::S(text);
    for (char& c : t) {
        if (c == '\n') {
            c = 0x1F;
        }
    }
    Store.SetMemoText(r, t);
    ++Store.RecordCount;
    return r;
}

void MainWindow::Refresh()
{
    // AddMemo does not touch the index, so it is rebuilt before the list is filled from it.
    Store.RebuildIndex();
    w_->AllListBotn_Click();
}

bool MainWindow::Close()
{
    w_->Dirty = false;
    return w_->close();
}

std::vector<std::string> ListLines(const FormMain* w)
{
    std::vector<std::string> out;
    for (int i = 0; i < w->List1->count(); ++i) {
        out.push_back(w->List1->item(i)->text().toStdString());
    }
    return out;
}

std::vector<std::string> VisibleTexts(int first, int n)
{
    std::vector<std::string> out;
    // The range is cut at the last visible memo: with 3 visible, first 1 and n 5 give positions 1
    // and 2.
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
    // The first row is made the current line through the form, then the rows are added to the
    // selection. Each row must exist, since item() returns null for others.
    w->SelectListLine(rows.front());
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
        // The individual list is reached from the category list, so that button is pressed first.
        w->Bunrui_Botn_Click();
        w->KobetuBotn_Click();
        break;
    case ModeSearchResult:
        w->ListMode = ModeSearchResult;
        w->ShowAllList(searchRow);
        break;
    default:
        w->AllListBotn_Click();
        break;
    }
}

// Returns at once; the watch runs from a timer, which also fires inside the event loop of a modal
// window. The lambda copies the started clock, so the time counts from this call.
void FailOnModal(int ms)
{
    // Owned by the application, so a watch that outlives its test is still freed.
    auto* timer = new QTimer(QCoreApplication::instance());
    QElapsedTimer clock;
    clock.start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=]() {
        // A tick that comes late belongs to whatever runs next: it only ends the watch.
        if (clock.elapsed() > ms) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className();
            // Closing the window ends its event loop, so the command that opened it can return.
            modal->close();
        }
    });
    timer->start();
}

void Pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // With ms at 0 the loop body does not run and no events are handled.
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace EditTest
