#include "tests/support/gui_mainwindow.h"

#include "formats/memofile.h"
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "store/memostore.h"
#include "tests/support/qt_modal.h"
#include "text/sjistext.h"
#include "ui/formmain.h"

#include <QDir>
#include <QListWidget>

namespace TestSupport {

void ResetStore()
{
    Store.RecordCount = MaxMemos;
    Store.Clear();
    Store.SecretShown = false;
    Store.FillCategoryCodeTable();
    for (CategoryEntry& e : Store.CategoryTable) {
        e = CategoryEntry();
    }
    CancelFlag = 0;
}

int PutMemo(const MemoSpec& m)
{
    const int r = Store.RecordCount++;
    MemoRecord& rec = Store.Record[r];
    rec.Tag = "D";
    rec.Secret = m.Secret ? "*" : " ";
    rec.CategoryCode = S(m.Code);
    rec.CategoryName = S(m.Name);
    rec.Text = S(m.Text);
    return r;
}

std::string MemoFileBytes(const std::vector<MemoSpec>& memos)
{
    std::string out = MemoItemLine() + MemoTitleLine();
    for (const MemoSpec& m : memos) {
        out += "\"D\",\"" + std::string(m.Secret ? "*" : " ") + "\",\"" + S(m.Code) + "\",\"" + S(m.Name) + "\",\""
            + S(m.Text) + "\"\r\n";
    }
    return out;
}

QStringList ListTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->item(i)->text();
    }
    return out;
}

std::vector<std::string> MessageTexts()
{
    std::vector<std::string> out;
    for (const auto& m : Platform::RecordedMessages()) {
        out.push_back(m.Text);
    }
    return out;
}

void MainWindowTest::SetUp()
{
    oldDir_ = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.Path()));
    ResetStore();
    Platform::StartRecording();
    Platform::CommonDialog::ClearScript();
    Platform::InputBox::ClearScript();
    ClearModalActions();
}

void MainWindowTest::TearDown()
{
    w.reset();
    ClearModalActions();
    Platform::StopRecording();
    Platform::CommonDialog::ClearScript();
    Platform::InputBox::ClearScript();
    QDir::setCurrent(oldDir_);
    ResetStore();
}

FormMain* MainWindowTest::Open(const QString& commandLine, const char* ini)
{
    if (ini) {
        WriteBytes(Ini(), S(ini));
    }
    Store.RebuildIndex();
    w = std::make_unique<FormMain>(commandLine);
    w->show();
    Pump();
    return w.get();
}

void MainWindowTest::PutStandardMemos()
{
    PutMemo({"あ", "仕事", "会議は月曜"}); // slot 0, position 1
    PutMemo({"あ", "仕事", "出張\x1f精算"}); // slot 1, position 2
    PutMemo({"か", "買い物", "牛乳"}); // slot 2, position 3
    PutMemo({"か", "買い物", "卵"}); // slot 3, position 4
    PutMemo({"１", "電話", "山田 03-1234-5678"}); // slot 4, position 0
}

} // namespace TestSupport
