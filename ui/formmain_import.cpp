// Text and forum-log import, and the import categories, of the main window.
#include "ui/formmain.h"

#include "formats/memofile.h"
#include "formats/textinput.h"
#include "import/importer.h"
#include "import/jsonimport.h"
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "platform/uihooks.h"
#include "store/memostore.h"
#include "ui/formdefs.h"

#include <QFile>

#include <sys/stat.h>

namespace {

Platform::FileDialogSettings OpenSettings(ImportKind kind)
{
    Platform::FileDialogSettings s;
    s.Save = false;
    s.DialogTitle = U8("ファイルを開く");
    if (kind == ImportKind::Text) {
        s.Filter = QStringLiteral("Text File (*.TXT)|*.TXT|All Files (*.*)|*.*|");
        s.DefaultExt = QStringLiteral("Txt");
    } else {
        s.Filter = QStringLiteral("Log File (*.LOG)|*.LOG|All Files (*.*)|*.*|");
        s.DefaultExt = QStringLiteral("LOG");
    }
    s.FilterIndex = 1;
    s.HideReadOnly = true;
    s.OverwritePrompt = false;
    return s;
}

// The window yields to its events while importing; a second import started
// from there would append into the middle of the first.
bool importRunning = false;

struct RunningFlag
{
    RunningFlag() { importRunning = true; }
    ~RunningFlag() { importRunning = false; }
};

// The chosen file's path, or empty when cancelled or refused.
std::string ChooseInput(FormMain* f, const Platform::FileDialogSettings& settings)
{
    int error = 0;
    const QString name = Platform::CommonDialog::Show(f, settings, &error);
    if (error != 0 || name.isEmpty()) {
        return std::string();
    }
    const std::string path = QFile::encodeName(name).toStdString();
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        // Reading a named pipe would wait for its writer with the window frozen.
        Platform::QuietMsgBox(std::string(LoadResultMessage(LoadResult::FileError)) + "\n" + path,
                              Platform::vbExclamation);
        return std::string();
    }
    return path;
}

void FinishImport(FormMain* f, const ImportResult& r)
{
    TextInput::ShowReplaced();
    if (r.FileError) {
        return;
    }
    f->Bunrui_Botn_Click();
    // At the capacity stop the memos added before it are changes too.
    if (!r.StoreFull || r.Added > 0) {
        f->Dirty = true;
    }
}

void RunImport(FormMain* f, ImportKind kind)
{
    if (importRunning) {
        return;
    }
    const std::string path = ChooseInput(f, OpenSettings(kind));
    if (path.empty()) {
        return;
    }
    RunningFlag running;
    Platform::BusyCursor busy;
    Platform::FrameYields yields;
    ImportCategory category;
    if (kind == ImportKind::Text) {
        category = {f->Text_C, f->Text_M};
    } else {
        category = {f->Log_C, f->Log_M};
    }
    FinishImport(f, ImportFile(Store, kind, path, category));
}

void RunJsonImport(FormMain* f)
{
    if (importRunning) {
        return;
    }
    Platform::FileDialogSettings s;
    s.DialogTitle = U8("ファイルを開く");
    s.Filter = QStringLiteral("JSON File (*.json)|*.json|All Files (*.*)|*.*|");
    s.DefaultExt = QStringLiteral("json");
    const std::string path = ChooseInput(f, s);
    if (path.empty()) {
        return;
    }
    RunningFlag running;
    Platform::BusyCursor busy;
    Platform::FrameYields yields;
    FinishImport(f, ImportJsonFile(Store, path));
}

} // namespace

void FormMain::Menu_TextRead_Click()
{
    RunImport(this, ImportKind::Text);
}

void FormMain::Menu_LogRead_Click()
{
    RunImport(this, ImportKind::Nif);
}

void FormMain::Menu_PLogRead_Click()
{
    RunImport(this, ImportKind::People);
}

void FormMain::Menu_JsonRead_Click()
{
    RunJsonImport(this);
}

void FormMain::Menu_Inp_BSet_Click()
{
    FormDefSet dialog(this);
    dialog.exec();
}
