#pragma once
// The main window: the memo list, the text pane, the category row, seven
// buttons and the menus. Controls and handlers carry the names the rest of
// the program uses. The lists are built by its ListPresenter (Lists); the
// dialogs see only the owner interfaces of ui/dialogowner.h it implements.
//
// The handlers are split over several files by command group:
//   formmain.cpp         start-up, list mode buttons, list clicks, resize, shutdown,
//                        memo commands, file commands, modify
//   formmain_link.cpp    receive, send, link settings, serial events
//   formmain_import.cpp  text and forum-log import, import categories
//   formmain_edit.cpp    secret memos, category change, move, search, Edit menu, help

#include "formats/linkstream.h"
#include "ui/dialogowner.h"
#include "ui/listpresenter.h"

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QCloseEvent;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;
class LineShape;
class MSComm;
struct LayoutScale;

struct DesignMetrics
{
    int MinWidth = 0; // twips
    int MinHeight = 0;
    int ListHeight = 0;
    int TextWidth = 0;
    int Line20Y2 = 0;
    int Line21Y2 = 0;
    int Line23Y1 = 0;
    int Line23Y2 = 0;
    int Line31X = 0;
    int Line32X2 = 0;
    int Line33X2 = 0;
    int ModifyLeft = 0;
    int AddLeft = 0;
    int DelLeft = 0;
    int ListWidth = 0; // pixels, without a scroll bar
    double ListRight = 0; // twips: the right line of the list's frame
    double TextLeft = 0; // twips: the left line of the text pane's frame
};

class FormMain : public QMainWindow,
                 public MoveOwner,
                 public MemoEntryOwner,
                 public SearchOwner,
                 public ImportDefaultsOwner,
                 public LinkSettingsOwner
{
    Q_OBJECT

public:
    // scale: the program's layout factors, which Form_Load computes from the font.
    // commandLine: the program's arguments joined with one blank.
    explicit FormMain(LayoutScale& scale, const QString& commandLine = QString(), QWidget* parent = nullptr);
    // The command line as the bytes of a file name, which need not be UTF-8.
    struct FileNameBytes
    {
        std::string Bytes;
    };
    FormMain(LayoutScale& scale, const FileNameBytes& commandLine, QWidget* parent = nullptr);
    ~FormMain() override;

    // ---- window state ----
    LayoutScale& Scale;
    ListPresenter Lists; // the list modes, the current position and the moving state
    int16_t MemoDialogMode = 0;
    bool Dirty = false;
    QString CurrentFileName; // empty = untitled; as shown (CurrentFilePath's bytes decoded)
    std::string CurrentFilePath; // the file's name as the file system has it
    bool CurrentFromUtf8 = false; // read from UTF-8: the first Save asks before writing Shift-JIS
    // The name Save writes to: CurrentFilePath while it is the file shown, else CurrentFileName's bytes.
    std::string CurrentPath() const;
    bool Loading = false;
    bool KeepVersions = true; // "Backup" of palnote.ini: a save keeps NAME~
    QString SettingsPath; // <start-up directory>/palnote.ini (SettingsFileName), set by Form_Load
    QString HelpFile = QStringLiteral("palnote.hlp");
    QString CommandLine;
    std::string CommandLineBytes; // CommandLine as the file system names it
    DesignMetrics Design;
    std::string Password; // stored form (hash, or a legacy plain value)
    bool PasswordNeedsUpgrade = false;
    // Import defaults (Shift-JIS)
    std::string Log_C, Log_M, Text_C, Text_M;

    // ---- controls ----
    QPushButton* Bunrui_Botn = nullptr;
    QPushButton* KobetuBotn = nullptr;
    QPushButton* ModifyBotn = nullptr;
    QPushButton* AddBotn = nullptr;
    QPushButton* DelBotn = nullptr;
    QPushButton* SeachBotn = nullptr;
    QPushButton* AllListBotn = nullptr;
    QListWidget* List1 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* LabelS = nullptr;
    LineShape* LineS[4] = {};
    LineShape* Line00 = nullptr;
    LineShape* Line01 = nullptr;
    LineShape* Line02 = nullptr;
    LineShape* Line03 = nullptr;
    LineShape* Line1[4] = {};
    LineShape* Line20 = nullptr;
    LineShape* Line21 = nullptr;
    LineShape* Line22 = nullptr;
    LineShape* Line23 = nullptr;
    LineShape* Line30 = nullptr;
    LineShape* Line31 = nullptr;
    LineShape* Line32 = nullptr;
    LineShape* Line33 = nullptr;
    MSComm* Comm1 = nullptr;
    // The organizer link: the transfer under way and the port settings; Comm1 is its port.
    LinkSession Link;

    // ---- menus ----
    QMenu* Menu_File = nullptr;
    QAction* Menu_New = nullptr;
    QAction* Menu_File_Read = nullptr;
    QAction* Menu_Add_File = nullptr;
    QAction* Menu_Save = nullptr;
    QAction* Menu_Save_As = nullptr;
    QAction* Menu_Export = nullptr;
    QMenu* Menu_Import = nullptr;
    QAction* Menu_TextRead = nullptr;
    QAction* Menu_LogRead = nullptr;
    QAction* Menu_PLogRead = nullptr;
    QAction* Menu_JsonRead = nullptr;
    QAction* Menu_Inp_BSet = nullptr;
    QAction* Menu_Exit = nullptr;
    QMenu* Menu_Edit = nullptr;
    QAction* Menu_Copy = nullptr;
    QAction* Menu_Add_Meno = nullptr;
    QAction* Menu_Modify = nullptr;
    QAction* Menu_Del = nullptr;
    QAction* Menu_Move = nullptr;
    QAction* Menu_CancelSecret = nullptr;
    QAction* Menu_SetSecret = nullptr;
    QMenu* Menu_Com = nullptr;
    QAction* Menu_NewRec = nullptr;
    QAction* Menu_AddRec = nullptr;
    QAction* Menu_AllSend = nullptr;
    QAction* Menu_SelectSend = nullptr;
    QAction* Menu_DBZCom = nullptr;
    QMenu* Menu_Help = nullptr;
    QAction* Menu_HelpIndex = nullptr;
    QAction* Menu_HelpKeyword = nullptr;
    QAction* Menu_About = nullptr;

    // ---- what the dialogs are given (ui/dialogowner.h) ----
    QWidget* OwnerWindow() override { return this; }
    const LayoutScale& OwnerScale() const override { return Scale; }
    ListPresenter& MemoList() override { return Lists; }
    void MemosChanged() override { Dirty = true; }
    QPoint MovePanelPlace(bool ownWindow) const override;
    void LockForMove(bool locked) override;
    int16_t EntryMode() const override { return MemoDialogMode; }
    QString SettingsFile() const override { return SettingsPath; }
    QPlainTextEdit* MemoPane() override { return Text1; }
    ImportDefaultsRef ImportCategories() override { return {Text_C, Text_M, Log_C, Log_M}; }
    MSComm* SettingsPort() override { return Comm1; }
    LinkSession& LinkSettings() override { return Link; }

    // Enables or disables the whole window (the transfer dialog locks it).
    void EnableMainWindow(bool enable);
    // The caption of CurrentFileName (MainCaption).
    void UpdateCaption();
    // The unsaved-changes question; after Yes it saves. Returns vbYes/vbNo/vbCancel,
    // and saved tells whether the save happened.
    int AskSaveChanges(bool* saved = nullptr);
    // Writes the window position, link settings and password to the settings file.
    void WriteSettings();

public slots:
    // formmain.cpp
    void Form_Load();
    void Form_Resize();
    bool Form_Unload(); // false: the close was cancelled
    void Bunrui_Botn_Click();
    void KobetuBotn_Click();
    void AllListBotn_Click();
    void List1_Click();
    void List1_DblClick();
    void AddBotn_Click();
    void DelBotn_Click();
    void ModifyBotn_Click();
    void Menu_Copy_Click();
    void Menu_New_Click();
    void Menu_File_Read_Click();
    void Menu_Add_File_Click();
    bool Menu_Save_Click(); // true when saved
    bool Menu_Save_As_Click(); // true when saved
    void Menu_Export_Click();
    void Menu_Exit_Click();
    void Menu_File_Click();
    void Menu_Com_Click();
    void Menu_About_Click();

    // formmain_link.cpp
    void InitComm();
    void Menu_AddRec_Click();
    void Menu_NewRec_Click();
    void Menu_AllSend_Click();
    void Menu_SelectSend_Click();
    void Comm1_OnComm();
    void Menu_DBZCom_Click();

    // formmain_import.cpp
    void Menu_TextRead_Click();
    void Menu_LogRead_Click();
    void Menu_PLogRead_Click();
    void Menu_JsonRead_Click();
    void Menu_Inp_BSet_Click();

    // formmain_edit.cpp
    void Menu_SetSecret_Click();
    void Menu_CancelSecret_Click();
    // The category change dialog for the selected category line (forCategory) or
    // the selected memo lines; false when it was left with Cancel.
    bool RunCategoryChange(bool forCategory);
    void Menu_Move_Click();
    void SeachBotn_Click();
    void Menu_Edit_Click();
    void Menu_HelpIndex_Click();
    void Menu_HelpKeyword_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Loads name as the current file; a load that fails leaves the collection untitled,
    // so a later Save can never write over that file.
    void LoadAsCurrentFile(const QString& name);
    void LoadAsCurrentPath(const std::string& path);
    void BuildControls();
    void BuildMenus();
    void ReadSettings();
    void SetModeMarker(int mode);
    void ShowCategoryRow(bool visible);
    // The marker, the category row and the buttons of a list mode.
    void DressForMode(int mode);
    // Deletes the memos of the selected lines and rebuilds the index; returns the
    // slot that followed the last of them (-1: none), or follow when none was selected.
    int DeleteSelectedLines(int follow);
    int MenuBarHeight() const;
    // Widens the list by its scroll bar while it has one, so that a list line's
    // 28 columns stay in view.
    void FitListWidth();
    QWidget* Client = nullptr;
    bool changedDuringPress_ = false; // the press already ran the click
    bool afterDoubleClick_ = false; // the release after a double-click is no click
    bool resizing_ = false;
    int listRoom_ = 0; // pixels the list grew by for its scroll bar
    double textShift_ = 0; // twips the text pane gave way for it
};

// The main window's caption for a memo file: "MEMO (" + name + ")", or
// "MEMO (無題)" when untitled. The running-copy check compares these.
QString MainCaption(const QString& fileName);

// A file name's bytes as shown: UTF-8 as it is, other bytes as Shift-JIS (what
// the display cannot show becomes U+FFFD).
QString ShownFileName(const std::string& bytes);

// What the running-copy check compares for a memo file named by bytes: the
// caption, for a name in UTF-8; for other bytes the caption and the bytes, so
// that two names shown alike are still told apart.
QString CaptionKey(const std::string& bytes);
