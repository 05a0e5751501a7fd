// Start-up, list modes, list clicks, resize, shutdown, the memo and file
// commands and modify of the main window.
#include "ui/formmain.h"

#include "commands/export.h"
#include "commands/secret.h"
#include "formats/linkstream.h"
#include "formats/memofile.h"
#include "formats/textinput.h"
#include "import/importer.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/help.h"
#include "platform/qt/qtext.h"
#include "platform/settings.h"
#include "platform/uihooks.h"
#include "store/layout.h"
#include "store/listlines.h"
#include "store/memostore.h"
#include "text/password.h"
#include "text/sjistext.h"
#include "ui/altkeys.h"
#include "ui/boxlabel.h"
#include "ui/formabou.h"
#include "ui/formmemo.h"
#include "ui/formmove.h"
#include "ui/lineshape.h"
#include "ui/memocolumns.h"
#include "ui/twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>

namespace {

// Grey is also the idle colour of the mode markers and Red the colour of the marker for the
// current mode. Grey and White in pairs draw the raised and sunken edges.
const QColor Grey(128, 128, 128);
const QColor Red(255, 0, 0);
const QColor White(255, 255, 255);

// Design layout (twips).
const TwipRect DesignForm {1245, 1965, 7125, 4410};

// Converts a Qt path to bytes in the system's file name encoding, the form the store, export and
// settings functions take.
std::string Local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Pure ASCII, or valid UTF-8: the name shows as it is.
bool IsUtf8Name(const std::string& bytes)
{
    // The cast matters where char is signed: without it a byte such as 0x83 would compare as
    // negative and pass for ASCII. An empty name counts as ASCII.
    const bool ascii
        = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii || TextInput::LooksUtf8(bytes);
}

std::string SettingsFileBytes(const FormMain* f)
{
    return Local(f->SettingsPath);
}

// Settings shared by the open and save dialogs for memo files. The filter index counts from 1, so
// 2 preselects "All Files". The overwrite question is asked only when saving.
Platform::FileDialogSettings FileSettings(bool save, const char* title)
{
    Platform::FileDialogSettings s;
    s.Save = save;
    s.DialogTitle = U8(title);
    s.Filter = QStringLiteral("Text File (*.TXT)|*.TXT|All Files (*.*)|*.*|");
    s.FilterIndex = 2;
    s.DefaultExt = QStringLiteral("TXT");
    s.HideReadOnly = true;
    s.OverwritePrompt = save;
    return s;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(U8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Keeps the default role with the button that gets it explicitly in BuildControls.
    b->setAutoDefault(false);
    return b;
}

// Plain text format stops Qt from reading a text that happens to look like HTML as markup.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text = QString(), bool boxed = false)
{
    QLabel* l = boxed ? new BoxLabel(text, parent) : new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QAction* MakeAction(QMenu* menu, const char* name, const char* caption)
{
    QAction* a = menu->addAction(U8(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

// Encodes the name and hands it to the byte constructor, so that both ways of starting share one
// path.
FormMain::FormMain(LayoutScale& scale, const QString& commandLine, QWidget* parent)
    : FormMain(scale, FileNameBytes {Local(commandLine)}, parent)
{
}

// Keeps the command line twice: decoded for the caption, and as the exact bytes for opening the
// file. The body's order matters, because Form_Load needs the menu bar for its height, the
// controls for placing, and Lists attached for the first list.
FormMain::FormMain(LayoutScale& scale, const FileNameBytes& commandLine, QWidget* parent)
    : QMainWindow(parent)
    , Scale(scale)
    , CommandLine(ShownFileName(commandLine.Bytes))
    , CommandLineBytes(commandLine.Bytes)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("MEMO"));
    InitPalnoteResources();
    setWindowIcon(QIcon(PalnotePicture()));
    KeepAltKeysFromTyping(); // for this window and every dialog it opens
    BuildMenus();
    BuildControls();
    Lists.Attach({List1, Label1, Label2, LabelS, Text1, ModifyBotn, DelBotn});
    // Has to be set before Form_Load, which ends by switching to the all list and relies on
    // DressForMode to match the window to it.
    Lists.ModeShown = [this](int mode) { DressForMode(mode); };
    InitComm();
    Form_Load();
}

FormMain::~FormMain() = default;

// Creates the controls and connects them but gives them no geometry; Form_Load places them. They
// are children of Client, so Qt deletes them with the window.
void FormMain::BuildControls()
{
    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(Client);

    Bunrui_Botn = MakeButton(Client, "Bunrui_Botn", "分類ﾘｽﾄ(&B)");
    KobetuBotn = MakeButton(Client, "KobetuBotn", "個別ﾘｽﾄ(&K)");
    KobetuBotn->setDefault(true);
    ModifyBotn = MakeButton(Client, "ModifyBotn", "修正(&M)");
    ModifyBotn->setEnabled(false);
    AddBotn = MakeButton(Client, "AddBotn", "新規(&A)");
    DelBotn = MakeButton(Client, "DelBotn", "削除(&D)");
    DelBotn->setEnabled(false);
    SeachBotn = MakeButton(Client, "SeachBotn", "検索(&S)");
    AllListBotn = MakeButton(Client, "AllListBotn", "全ﾘｽﾄ(&I)");

    List1 = new QListWidget(Client);
    List1->setObjectName(QStringLiteral("List1"));
    // Several lines can be selected at once; deleting and the category change work on the whole
    // selection.
    List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List1->setFont(MemoFont());
    // The view does not take ownership of a delegate, so List1 is passed as its parent to have it
    // freed.
    List1->setItemDelegate(new ColumnDelegate(List1));
    // Lets Qt size the lines from one of them instead of measuring each, which keeps long lists
    // quick. It requires that the lines have the same height.
    List1->setUniformItemSizes(true);
    // A line wider than the list is cut at the edge, as the list lines are built.
    List1->setTextElideMode(Qt::ElideNone);
    List1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both filters are needed: key presses arrive at the list itself, mouse presses at its
    // viewport.
    List1->installEventFilter(this);
    List1->viewport()->installEventFilter(this);
    // The list scrolls exactly when the range is not empty (the bar is shown as needed).
    connect(List1->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FormMain::FitListWidth);

    Text1 = new QPlainTextEdit(Client);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFont(MemoFont());
    // With the bar permanently shown, the wrap width does not change when a memo grows past the
    // pane.
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    Label3 = MakeLabel(Client, "Label3", U8("分類名"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1 = MakeLabel(Client, "Label1", QString(), true);
    Label1->setFont(MemoFont());
    Label2 = MakeLabel(Client, "Label2", QString(), true);
    Label2->setAlignment(Qt::AlignCenter);
    LabelS = MakeLabel(Client, "LabelS");
    LabelS->setAlignment(Qt::AlignCenter);

    for (int i = 0; i < 4; ++i) {
        // The index is the mode number: SetModeMarker picks the line to colour by it.
        LineS[i] = new LineShape(Client, QStringLiteral("LineS_%1").arg(i), Grey, 4);
    }
    // Each grey line with the white one just below it forms an etched rule across the window.
    Line00 = new LineShape(Client, QStringLiteral("Line00"), Grey);
    Line01 = new LineShape(Client, QStringLiteral("Line01"), White);
    Line02 = new LineShape(Client, QStringLiteral("Line02"), Grey);
    Line03 = new LineShape(Client, QStringLiteral("Line03"), White);
    for (int i = 0; i < 4; ++i) {
        // Indexes 0 and 1 are the top and left edges, 2 and 3 the bottom and right ones, matching
        // the coordinates given in Form_Load.
        Line1[i] = new LineShape(Client, QStringLiteral("Line1_%1").arg(i), i < 2 ? Grey : White);
    }
    // Sunken frames: top and left grey, bottom and right white.
    Line20 = new LineShape(Client, QStringLiteral("Line20"), Grey); // left
    Line21 = new LineShape(Client, QStringLiteral("Line21"), White); // right
    Line22 = new LineShape(Client, QStringLiteral("Line22"), Grey); // top
    Line23 = new LineShape(Client, QStringLiteral("Line23"), White); // bottom
    Line30 = new LineShape(Client, QStringLiteral("Line30"), Grey); // left
    Line31 = new LineShape(Client, QStringLiteral("Line31"), White); // right
    Line32 = new LineShape(Client, QStringLiteral("Line32"), Grey); // top
    Line33 = new LineShape(Client, QStringLiteral("Line33"), White); // bottom

    QWidget* order[] = {Bunrui_Botn, KobetuBotn, ModifyBotn, AddBotn, DelBotn, SeachBotn, AllListBotn, List1, Text1};
    // Each pass links one pair, so the loop ends one short of the array: nine widgets need eight
    // links.
    for (size_t i = 0; i + 1 < sizeof order / sizeof order[0]; ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
    Label1->setFocusPolicy(Qt::NoFocus);
    Label2->setFocusPolicy(Qt::NoFocus);
    // Enter: the focused button, elsewhere the default button (see eventFilter).
    for (QWidget* wgt : order) {
        // List1 already has this filter from above.
        if (wgt != List1) {
            wgt->installEventFilter(this);
        }
    }

    connect(Bunrui_Botn, &QPushButton::clicked, this, &FormMain::Bunrui_Botn_Click);
    connect(KobetuBotn, &QPushButton::clicked, this, &FormMain::KobetuBotn_Click);
    connect(ModifyBotn, &QPushButton::clicked, this, &FormMain::ModifyBotn_Click);
    connect(AddBotn, &QPushButton::clicked, this, &FormMain::AddBotn_Click);
    connect(DelBotn, &QPushButton::clicked, this, &FormMain::DelBotn_Click);
    connect(SeachBotn, &QPushButton::clicked, this, &FormMain::SeachBotn_Click);
    connect(AllListBotn, &QPushButton::clicked, this, &FormMain::AllListBotn_Click);

    // VB raises Click when the current line changes by mouse or keyboard, and on
    // every click; code-made changes run it through Lists.SelectListLine instead.
    connect(List1, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 means that there is no current line, for example after clearing, so there is
        // nothing to show.
        if (Lists.CodeSelecting() || row < 0) {
            return;
        }
        // Tells the itemClicked handler that this press has already run List1_Click. A keyboard
        // move sets it too, but the next mouse press clears it in eventFilter before any click is
        // reported.
        changedDuringPress_ = true;
        List1_Click();
    });
    connect(List1, &QListWidget::itemClicked, this, [this](QListWidgetItem*) {
        // A press on another line changes the row first and runs List1_Click there, so the click
        // that follows is skipped. A press on the current line changes no row, and only this
        // handler runs List1_Click. After a double click, a click reported for its second release
        // is skipped as well.
        const bool handled = changedDuringPress_ || afterDoubleClick_;
        changedDuringPress_ = false;
        if (!handled && !Lists.CodeSelecting()) {
            List1_Click();
        }
    });
    connect(List1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        // Set before the call, because List1_DblClick can open a modal dialog or rebuild the list.
        // The flag stays until the next mouse press.
        afterDoubleClick_ = true;
        List1_DblClick();
    });
}

// Builds the menu bar and connects it. Accelerators are part of the captions, and the object names
// equal the member names so that the items can be found by name.
void FormMain::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));

    Menu_File = bar->addMenu(U8("ﾌｧｲﾙ(&F)"));
    Menu_File->setObjectName(QStringLiteral("Menu_File"));
    Menu_New = MakeAction(Menu_File, "Menu_New", "新規作成(&N)");
    Menu_File_Read = MakeAction(Menu_File, "Menu_File_Read", "ファイル読込み(&R)");
    Menu_Add_File = MakeAction(Menu_File, "Menu_Add_File", "ファイル追加読込み(&I)");
    Menu_Save = MakeAction(Menu_File, "Menu_Save", "保存(&S)");
    Menu_Save_As = MakeAction(Menu_File, "Menu_Save_As", "ファイル名を付けて保存(&A)");
    Menu_Export = MakeAction(Menu_File, "Menu_Export", "エクスポート(&E)...");
    Menu_File->addSeparator();
    Menu_Import = Menu_File->addMenu(U8("インポート(&M)"));
    Menu_Import->setObjectName(QStringLiteral("Menu_Import"));
    Menu_TextRead = MakeAction(Menu_Import, "Menu_TextRead", "一般テキストファイル(&T)");
    Menu_LogRead = MakeAction(Menu_Import, "Menu_LogRead", "NIF会議室ログ(&L)");
    Menu_PLogRead = MakeAction(Menu_Import, "Menu_PLogRead", "People会議室ログ(&P)");
    Menu_JsonRead = MakeAction(Menu_Import, "Menu_JsonRead", "JSON ファイル(&J)");
    Menu_Import->addSeparator();
    Menu_Inp_BSet = MakeAction(Menu_Import, "Menu_Inp_BSet", "分類設定");
    Menu_File->addSeparator();
    Menu_Exit = MakeAction(Menu_File, "Menu_Exit", "終了(&X)");

    Menu_Edit = bar->addMenu(U8("編集(&E)"));
    Menu_Edit->setObjectName(QStringLiteral("Menu_Edit"));
    Menu_Copy = MakeAction(Menu_Edit, "Menu_Copy", "コピー(&C)");
    Menu_Edit->addSeparator();
    Menu_Add_Meno = MakeAction(Menu_Edit, "Menu_Add_Meno", "新規入力(&A)");
    Menu_Modify = MakeAction(Menu_Edit, "Menu_Modify", "修正(&M)");
    Menu_Del = MakeAction(Menu_Edit, "Menu_Del", "削除(&D)");
    Menu_Move = MakeAction(Menu_Edit, "Menu_Move", "移動(&O)");
    Menu_Edit->addSeparator();
    Menu_CancelSecret = MakeAction(Menu_Edit, "Menu_CancelSecret", "シークレット解除(&S)");
    Menu_SetSecret = MakeAction(Menu_Edit, "Menu_SetSecret", "パスワード設定");

    Menu_Com = bar->addMenu(U8("通信(&C)"));
    Menu_Com->setObjectName(QStringLiteral("Menu_Com"));
    Menu_NewRec = MakeAction(Menu_Com, "Menu_NewRec", "置換え受信(&R)");
    Menu_AddRec = MakeAction(Menu_Com, "Menu_AddRec", "追加受信(&A)");
    Menu_Com->addSeparator();
    Menu_AllSend = MakeAction(Menu_Com, "Menu_AllSend", "全データー送信(&S)");
    Menu_SelectSend = MakeAction(Menu_Com, "Menu_SelectSend", "選択送信(&C)");
    Menu_Com->addSeparator();
    Menu_DBZCom = MakeAction(Menu_Com, "Menu_DBZCom", "DB-Z通信条件(&O)");

    Menu_Help = bar->addMenu(U8("ヘルプ(&H)"));
    Menu_Help->setObjectName(QStringLiteral("Menu_Help"));
    Menu_HelpIndex = MakeAction(Menu_Help, "Menu_HelpIndex", "ヘルプ目次");
    Menu_HelpKeyword = MakeAction(Menu_Help, "Menu_HelpKeyword", "キーワードで検索(&S)");
    Menu_About = MakeAction(Menu_Help, "Menu_About", "…について");

    // aboutToShow fires before a menu opens, so the handlers can set which items are enabled from
    // the state at that moment.
    connect(Menu_File, &QMenu::aboutToShow, this, &FormMain::Menu_File_Click);
    connect(Menu_Edit, &QMenu::aboutToShow, this, &FormMain::Menu_Edit_Click);
    connect(Menu_Com, &QMenu::aboutToShow, this, &FormMain::Menu_Com_Click);

    connect(Menu_New, &QAction::triggered, this, &FormMain::Menu_New_Click);
    connect(Menu_File_Read, &QAction::triggered, this, &FormMain::Menu_File_Read_Click);
    connect(Menu_Add_File, &QAction::triggered, this, &FormMain::Menu_Add_File_Click);
    // The save handlers return whether the file was written. The menu has no use for that, while
    // AskSaveChanges depends on it.
    connect(Menu_Save, &QAction::triggered, this, [this] { Menu_Save_Click(); });
    connect(Menu_Save_As, &QAction::triggered, this, [this] { Menu_Save_As_Click(); });
    connect(Menu_Export, &QAction::triggered, this, &FormMain::Menu_Export_Click);
    connect(Menu_TextRead, &QAction::triggered, this, &FormMain::Menu_TextRead_Click);
    connect(Menu_LogRead, &QAction::triggered, this, &FormMain::Menu_LogRead_Click);
    connect(Menu_PLogRead, &QAction::triggered, this, &FormMain::Menu_PLogRead_Click);
    connect(Menu_JsonRead, &QAction::triggered, this, &FormMain::Menu_JsonRead_Click);
    connect(Menu_Inp_BSet, &QAction::triggered, this, &FormMain::Menu_Inp_BSet_Click);
    connect(Menu_Exit, &QAction::triggered, this, &FormMain::Menu_Exit_Click);

    connect(Menu_Copy, &QAction::triggered, this, &FormMain::Menu_Copy_Click);
    // These three entries share the handlers of the buttons. The handlers for modify and delete
    // check for an empty list themselves, so they do not depend on a button being disabled.
    connect(Menu_Add_Meno, &QAction::triggered, this, &FormMain::AddBotn_Click);
    connect(Menu_Modify, &QAction::triggered, this, &FormMain::ModifyBotn_Click);
    connect(Menu_Del, &QAction::triggered, this, &FormMain::DelBotn_Click);
    connect(Menu_Move, &QAction::triggered, this, &FormMain::Menu_Move_Click);
    connect(Menu_CancelSecret, &QAction::triggered, this, &FormMain::Menu_CancelSecret_Click);
    connect(Menu_SetSecret, &QAction::triggered, this, &FormMain::Menu_SetSecret_Click);

    connect(Menu_NewRec, &QAction::triggered, this, &FormMain::Menu_NewRec_Click);
    connect(Menu_AddRec, &QAction::triggered, this, &FormMain::Menu_AddRec_Click);
    connect(Menu_AllSend, &QAction::triggered, this, &FormMain::Menu_AllSend_Click);
    connect(Menu_SelectSend, &QAction::triggered, this, &FormMain::Menu_SelectSend_Click);
    connect(Menu_DBZCom, &QAction::triggered, this, &FormMain::Menu_DBZCom_Click);

    connect(Menu_HelpIndex, &QAction::triggered, this, &FormMain::Menu_HelpIndex_Click);
    connect(Menu_HelpKeyword, &QAction::triggered, this, &FormMain::Menu_HelpKeyword_Click);
    connect(Menu_About, &QAction::triggered, this, &FormMain::Menu_About_Click);
}

// Uses the size hint, because Form_Load asks during construction, before the menu bar has been
// laid out and has a real height.
int FormMain::MenuBarHeight() const
{
    return menuBar()->sizeHint().height();
}

// ---------------------------------------------------------------- start-up

void FormMain::LoadAsCurrentFile(const QString& name)
{
    LoadAsCurrentPath(Local(name));
}

// Gives the path to save to. Encoding the shown name again could name another file: a Shift-JIS
// name is decoded for display, and on a system with UTF-8 file names it would come back as
// different bytes. So the bytes that were opened are preferred while they still belong to the name
// shown.
std::string FormMain::CurrentPath() const
{
    // The bytes stand only for the name they were read as; a name set since is its own.
    return !CurrentFilePath.empty() && ShownFileName(CurrentFilePath) == CurrentFileName ? CurrentFilePath
                                                                                         : Local(CurrentFileName);
}

// Reads a file into the store and makes it the current one. It neither empties the store first nor
// updates the caption; callers do both where needed.
void FormMain::LoadAsCurrentPath(const std::string& path)
{
    CurrentFilePath = path;
    CurrentFileName = ShownFileName(path);
    LoadResult result;
    bool fromUtf8 = false;
    {
        // The inner block ends the busy cursor and the yields before ShowReplaced runs.
        Platform::BusyCursor busy;
        Platform::FrameYields yields;
        result = LoadMemoFile(Store, path, &fromUtf8);
    }
    CurrentFromUtf8 = fromUtf8;
    // A file that was not loaded must not stay the current one: with the name empty,
    // Menu_Save_Click goes to Save As instead of writing over a file whose content never reached
    // the store.
    if (result != LoadResult::Loaded) {
        CurrentFileName.clear();
        CurrentFilePath.clear();
        CurrentFromUtf8 = false;
    }
    TextInput::ShowReplaced();
}

// Lays out the window and loads the first file. The steps build on each other: scale, placing,
// recording the placed sizes in Design, reading the settings (which resizes from Design), loading,
// and showing the list.
void FormMain::Form_Load()
{
    Text1->clear();
    // The path is made absolute once, at start, so a later change of the working directory does
    // not move the settings file. The test for a closing slash covers the root directory, which
    // already ends in one.
    QString dir = QDir::currentPath();
    if (!dir.endsWith(QLatin1Char('/'))) {
        dir += QLatin1Char('/');
    }
    SettingsPath = dir + QString::fromLatin1(SettingsFileName);
    // Keeps Form_Resize from acting while the controls are still being placed.
    Loading = true;

    // The design assumes one font for captions and lists; measure the fixed-pitch
    // font, or the window's font where that is larger, so that neither is cut.
    // The list draws a double-byte character in two of its columns.
    const QFontMetricsF fixed(MemoFont());
    const QFontMetricsF own(font());
    const double charW
        = std::max({fixed.horizontalAdvance(U8("あ")), 2 * ColumnWidth(MemoFont()), own.horizontalAdvance(U8("あ"))});
    const double charH = std::max(fixed.height(), own.height());
    // Fills ScaleX and ScaleY from the size of one double-byte character in twips. This has to
    // come before the scaling calls below, which work from Scale.
    ComputeScale(Platform::PixelsToTwipsX(static_cast<int>(std::lround(charW))),
                 Platform::PixelsToTwipsY(static_cast<int>(std::lround(charH))), Scale.ScaleX, Scale.ScaleY);
    ScaleForm(Scale, this, DesignForm, MenuBarHeight());
    // Rectangles are left, top, width and height in unscaled twips; lines further down are x1, y1,
    // x2, y2. Here the right edge is 120 + 1365 = 1485, short of the next button at 1620.
    ScaleWidget(Scale, Bunrui_Botn, {120, 120, 1365, 375});
    ScaleWidget(Scale, KobetuBotn, {1620, 120, 1365, 375});
    ScaleWidget(Scale, ModifyBotn, {3960, 120, 1035, 375});
    ScaleWidget(Scale, AddBotn, {4980, 120, 1035, 375});
    ScaleWidget(Scale, DelBotn, {6000, 120, 1035, 375});
    ScaleWidget(Scale, SeachBotn, {4620, 660, 1035, 375});
    ScaleWidget(Scale, AllListBotn, {5700, 660, 1035, 375});
    ScaleWidget(Scale, Label3, {90, 675, 795, 300});
    ScaleWidget(Scale, Label1, {900, 660, 2505, 315});
    ScaleWidget(Scale, Label2, {3450, 660, 345, 315});
    ScaleWidget(Scale, LabelS, {3825, 690, 240, 285});
    ScaleWidget(Scale, List1, {180, 1260, 3435, 3000});
    ScaleWidget(Scale, Text1, {3870, 1260, 3075, 3075});
    ScaleLineShape(Scale, Line00, {0, 510, DesignForm.Width, 510});
    ScaleLineShape(Scale, Line01, {0, 525, DesignForm.Width, 525});
    ScaleLineShape(Scale, Line02, {0, 1080, DesignForm.Width, 1080});
    ScaleLineShape(Scale, Line03, {0, 1095, DesignForm.Width, 1095});
    ScaleLineShape(Scale, Line1[0], {60, 600, 4140, 600});
    ScaleLineShape(Scale, Line1[1], {60, 600, 60, 1020});
    ScaleLineShape(Scale, Line1[2], {60, 1020, 4140, 1020});
    ScaleLineShape(Scale, Line1[3], {4140, 600, 4140, 1020});
    // The frames lie 15 twips outside what they surround. The list starts at 180 and ends at 180 +
    // 3435 = 3615, so its frame runs from 165 to 3630; the text pane ends at 3870 + 3075 = 6945
    // and its frame at 6960.
    ScaleLineShape(Scale, Line20, {165, 1245, 165, 4275});
    ScaleLineShape(Scale, Line21, {3630, 1245, 3630, 4275});
    ScaleLineShape(Scale, Line22, {165, 1245, 3630, 1245});
    ScaleLineShape(Scale, Line23, {165, 4275, 3630, 4275});
    ScaleLineShape(Scale, Line30, {3855, 1245, 3855, 4350});
    ScaleLineShape(Scale, Line31, {6960, 1245, 6960, 4350});
    ScaleLineShape(Scale, Line32, {3855, 1245, 6960, 1245});
    ScaleLineShape(Scale, Line33, {3855, 4350, 6960, 4350});
    ScaleLineShape(Scale, LineS[0], {210, 60, 1410, 60});
    ScaleLineShape(Scale, LineS[1], {1710, 60, 2880, 60});
    ScaleLineShape(Scale, LineS[2], {4680, 600, 5580, 600});
    ScaleLineShape(Scale, LineS[3], {5760, 600, 6660, 600});

    // Gives the list the full length of its frame's left edge, 4275 - 1245 = 3030 twips before
    // scaling, instead of the 3000 set above. The resulting height becomes Design.ListHeight.
    SetHeightTwips(List1, Line20->Y2 - Line20->Y1);
    // Has to be cleared before ReadSettings, which calls Form_Resize and relies on it taking
    // effect.
    Loading = false;

    // Records the placed layout before any stored window size is applied. Form_Resize adds the
    // window's growth to these fixed values rather than to the current ones, so rounding does not
    // build up over many resizes. A MinHeight of 0 means that the layout does not exist yet.
    Design.MinWidth = static_cast<int>(std::lround(Platform::PixelsToTwipsX(width())));
    Design.MinHeight = static_cast<int>(std::lround(Platform::PixelsToTwipsY(height())));
    Design.ListHeight = static_cast<int>(std::lround(TwipsOf(List1).Height));
    Design.TextWidth = static_cast<int>(std::lround(TwipsOf(Text1).Width));
    Design.Line20Y2 = static_cast<int>(std::lround(Line20->Y2));
    Design.Line21Y2 = static_cast<int>(std::lround(Line21->Y2));
    Design.Line23Y1 = static_cast<int>(std::lround(Line23->Y1));
    Design.Line23Y2 = static_cast<int>(std::lround(Line23->Y2));
    Design.Line31X = static_cast<int>(std::lround(Line31->X1));
    Design.Line32X2 = static_cast<int>(std::lround(Line32->X2));
    Design.Line33X2 = static_cast<int>(std::lround(Line33->X2));
    Design.ModifyLeft = static_cast<int>(std::lround(TwipsOf(ModifyBotn).Left));
    Design.AddLeft = static_cast<int>(std::lround(TwipsOf(AddBotn).Left));
    Design.DelLeft = static_cast<int>(std::lround(TwipsOf(DelBotn).Left));
    // In pixels, unlike the twip values around it, because FitListWidth adds the pixel width of
    // the scroll bar to it.
    Design.ListWidth = List1->width();
    Design.ListRight = Line21->X1;
    Design.TextLeft = Line30->X1;
    // The size laid out from the design is also the smallest one allowed, so growth in Form_Resize
    // does not go below zero.
    setMinimumSize(width(), height());

    Text1->setReadOnly(true);
    // Read-only still lets the caret and Shift+arrows select text for Copy.
    Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // Needs Design and the minimum size from above, since it resizes the window and lays it out
    // again.
    ReadSettings();

    if (!CommandLineBytes.empty()) {
        CurrentFileName = CommandLine;
        // Shows the name while the file is being read. The second call afterwards goes back to the
        // untitled caption if loading failed and cleared the name.
        UpdateCaption();
        LoadAsCurrentPath(CommandLineBytes);
        UpdateCaption();
    } else {
        UpdateCaption();
    }

    LabelS->clear();
    // Set before the first list is built, so that the list starts with secret memos not shown.
    Store.SecretShown = false;
    AllListBotn_Click();
}

// Applies the stored window placement and copies the link, version, password and import settings
// into the window's fields.
void FormMain::ReadSettings()
{
    const std::string ini = SettingsFileBytes(this);
    const Settings::Window stored = Settings::ReadWindow(Settings::File(ini));
    int top = stored.Top;
    int left = stored.Left;
    const int h = stored.Height;
    const int w = stored.Width;
    const QRect screen = Platform::ScreenTwips();
    // A position stored on a larger screen could put the window out of reach. On a screen 1920
    // pixels wide, at 15 twips a pixel, the limit is 28800, so a stored left of 30000 becomes 0.
    if (top > screen.height()) {
        top = 0;
    }
    if (left > screen.width()) {
        left = 0;
    }
    move(Platform::TwipsToPixelsX(left), Platform::TwipsToPixelsY(top));
    // A height or width of zero or less keeps the size from the design. Each call passes the other
    // dimension unchanged, and Qt holds the result to the minimum size.
    if (h > 0) {
        resize(width(), Platform::TwipsToPixelsY(h));
    }
    if (w > 0) {
        resize(Platform::TwipsToPixelsX(w), height());
    }
    // Called directly, because Qt holds back resize events until a hidden window is shown, and the
    // window is still under construction here.
    Form_Resize();

    Link.PortNumber = stored.Port;
    Link.PortSpeed = stored.Speed;
    Link.PortHandshaking = stored.Handshaking;
    KeepVersions = KeepVersionSetting(ini);
    Password = Commands::ReadStoredPassword(ini);
    // Marks a password that is stored but is not a hash. WriteSettings replaces it with a hash
    // when the window closes. An empty password means that none is set and needs no upgrade.
    PasswordNeedsUpgrade = !Password.empty() && !IsPasswordHash(Password);
    // A code that is missing or empty reads as the full-width blank.
    const ImportDefaults imports = ReadImportDefaults(ini);
    Log_C = imports.Log_C;
    Log_M = imports.Log_M;
    Text_C = imports.Text_C;
    Text_M = imports.Text_M;
}

// Builds the caption from a name: "a.txt" gives "MEMO (a.txt)", and an empty name gives the
// untitled caption.
QString MainCaption(const QString& fileName)
{
    return fileName.isEmpty() ? U8("MEMO (無題)") : QStringLiteral("MEMO (") + fileName + QStringLiteral(")");
}

// Decodes a file name for display: as UTF-8 if the bytes are ASCII or valid UTF-8, otherwise as
// Shift-JIS. The result is for showing and comparing; CurrentPath explains why it cannot replace
// the bytes.
QString ShownFileName(const std::string& bytes)
{
    if (IsUtf8Name(bytes)) {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return QString::fromStdString(Sjis::ToUtf8(bytes));
}

// Extends the caption so that different files do not share one. Names that are not UTF-8 may
// decode to the same text, so their bytes follow in hex: the name with the bytes 83 65 gives "MEMO
// (テ) #8365".
QString CaptionKey(const std::string& bytes)
{
    const QString caption = MainCaption(ShownFileName(bytes));
    if (IsUtf8Name(bytes)) {
        return caption;
    }
    return caption + QStringLiteral(" #") + QString::fromLatin1(QByteArray::fromStdString(bytes).toHex());
}

void FormMain::UpdateCaption()
{
    setWindowTitle(MainCaption(CurrentFileName));
}

void FormMain::EnableMainWindow(bool enable)
{
    setEnabled(enable);
}

// ---------------------------------------------------------------- list modes

void FormMain::SetModeMarker(int mode)
{
    for (LineShape* l : LineS) {
        l->SetColor(Grey);
    }
    LineS[mode]->SetColor(Red);
}

// Also hides the text pane, since the category list shows no single memo.
void FormMain::ShowCategoryRow(bool visible)
{
    Label1->setVisible(visible);
    Label2->setVisible(visible);
    Label3->setVisible(visible);
    Text1->setVisible(visible);
}

// Matches the window to the list mode; Lists reaches it through ModeShown. In the individual list
// KobetuBotn keeps the state it had, as neither branch applies. Disabling it also turns off Enter
// in the list and the text pane, which eventFilter sends to this button.
void FormMain::DressForMode(int mode)
{
    SetModeMarker(mode);
    if (mode == ModeCategoryList) {
        KobetuBotn->setEnabled(true);
    } else if (mode != ModeIndividualList) {
        KobetuBotn->setEnabled(false); // no category to show from these lists
    }
    ShowCategoryRow(mode != ModeCategoryList);
    LabelS->clear();
}

void FormMain::Bunrui_Botn_Click()
{
    Lists.ShowMode(ModeCategoryList);
}

void FormMain::KobetuBotn_Click()
{
    Lists.ShowMode(ModeIndividualList);
}

void FormMain::AllListBotn_Click()
{
    Lists.ShowMode(ModeAllList);
}

void FormMain::List1_Click()
{
    Lists.Click();
}

void FormMain::List1_DblClick()
{
    if (Lists.Moving) {
        // The click picks the move's destination; no dialog may open over the move.
        return;
    }
    // From the category list a double click goes down to its memos, and from the individual and
    // all lists it opens the current memo. In the search result it does nothing.
    switch (Lists.ListMode) {
    case ModeCategoryList:
        KobetuBotn_Click();
        break;
    case ModeIndividualList:
    case ModeAllList:
        ModifyBotn_Click();
        break;
    default:
        break;
    }
}

// Handles keys before the watched widget sees them and notes the start of mouse clicks. Returning
// true consumes the event; anything not handled goes on to the base class.
bool FormMain::eventFilter(QObject* watched, QEvent* event)
{
    if (List1 && watched == List1->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A new press starts a new click, so both flags from the previous one are dropped. The
        // second press of a double click arrives as another event type and does not get here.
        changedDuringPress_ = false;
        afterDoubleClick_ = false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries the keypad modifier. Masking it out lets that key count
        // as plain Enter, while Enter with Shift, Ctrl or Alt is left to the widget.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (Lists.Moving && watched == List1 && mods == Qt::NoModifier) {
            // The move panel takes no focus: from the list, Enter is its "この場所"
            // and Esc its "中止", so a move can be ended without the mouse.
            for (FormMoveMsg* panel : findChildren<FormMoveMsg*>(Qt::FindDirectChildrenOnly)) {
                // The move panel is looked up among the window's direct children. A hidden one is
                // passed over, so Enter then falls through to the ordinary handling below.
                if (!panel->isVisible()) {
                    continue;
                }
                if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                    panel->CmdOk->click();
                    return true;
                }
                if (key->key() == Qt::Key_Escape) {
                    panel->CmdCancel->click();
                    return true;
                }
            }
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // A focused button takes Enter itself; in the list and the pane it is
            // KobetuBotn's, the window's default button.
            QPushButton* target = qobject_cast<QPushButton*>(watched);
            if (!target && (watched == List1 || watched == Text1)) {
                target = KobetuBotn;
            }
            if (target) {
                if (target->isEnabled()) {
                    target->click();
                }
                // The key is consumed even when the button is disabled, so that Enter does nothing
                // rather than reaching the widget.
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- resize

void FormMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

// Places the controls for the current window size as the recorded design value plus the growth in
// height or width. A window 600 twips wider than Design.MinWidth, for instance, moves the modify,
// add and delete buttons 600 to the right and widens the text pane by 600.
void FormMain::Form_Resize()
{
    // Nothing is placed before Design is filled or while the window is minimised. resizing_ stops
    // the nested call that comes when resize() below triggers another resizeEvent.
    if (Loading || isMinimized() || resizing_ || Design.MinHeight == 0) {
        return;
    }
    resizing_ = true;
    int hPx = height();
    int wPx = width();
    const int minH = Platform::TwipsToPixelsY(Design.MinHeight);
    const int minW = Platform::TwipsToPixelsX(Design.MinWidth);
    if (hPx < minH || wPx < minW) {
        // The raised sizes are used for the rest of the method, so the layout does not depend on
        // when the window takes on its new size.
        hPx = std::max(hPx, minH);
        wPx = std::max(wPx, minW);
        resize(wPx, hPx);
    }
    const double widthTw = Platform::PixelsToTwipsX(wPx);
    for (LineShape* l : {Line00, Line01, Line02, Line03}) {
        l->X2 = widthTw;
        l->Reposition();
    }
    const double dH = Platform::PixelsToTwipsY(hPx) - Design.MinHeight;
    const double dW = widthTw - Design.MinWidth;

    SetHeightTwips(List1, Design.ListHeight + dH);
    // The list's height is read back, because a widget takes whole pixels. At 15 twips a pixel,
    // 3100 twips cannot be met exactly and become 3090 or 3105. The frames and the text pane
    // follow this real growth and so stay flush with the list.
    const double dL = TwipsOf(List1).Height - Design.ListHeight;

    TwipRect t = TwipsOf(Text1);
    // The pane takes the same height as the list, which is why its frame lines below use the lower
    // edges recorded for the list's frame.
    t.Height = Design.ListHeight + dL;
    // textShift_ is the width the pane has given up to the list's scroll bar in FitListWidth;
    // without it a resize would push the pane past its frame. The left edge is kept as read.
    t.Width = Design.TextWidth + dW - textShift_;
    PlaceTwips(Text1, t);

    Line20->Y2 = Design.Line20Y2 + dL;
    Line30->Y2 = Design.Line20Y2 + dL;
    Line21->Y2 = Design.Line21Y2 + dL;
    Line23->Y1 = Design.Line23Y1 + dL;
    Line23->Y2 = Design.Line23Y1 + dL;
    Line31->X1 = Design.Line31X + dW;
    Line31->X2 = Design.Line31X + dW;
    Line31->Y2 = Design.Line21Y2 + dL;
    Line32->X2 = Design.Line32X2 + dW;
    Line33->X2 = Design.Line33X2 + dW;
    Line33->Y1 = Design.Line23Y2 + dL;
    Line33->Y2 = Design.Line23Y2 + dL;
    // Line22, the top edge of the list's frame, is left out because a new window size does not
    // move it.
    for (LineShape* l : {Line20, Line21, Line23, Line30, Line31, Line32, Line33}) {
        l->Reposition();
    }
    SetLeftTwips(ModifyBotn, Design.ModifyLeft + dW);
    SetLeftTwips(AddBotn, Design.AddLeft + dW);
    SetLeftTwips(DelBotn, Design.DelLeft + dW);
    resizing_ = false;
}

// Widens the list by the width of its scroll bar while the bar is needed, so that the lines keep
// their visible width, and takes it back afterwards. Runs whenever the scroll range changes.
void FormMain::FitListWidth()
{
    if (Design.ListWidth == 0) {
        return; // before the window is laid out
    }
    const QScrollBar* bar = List1->verticalScrollBar();
    // An empty range means that everything fits and no bar is shown.
    const int room = bar->minimum() < bar->maximum() ? bar->sizeHint().width() : 0;
    // The range changes with nearly every rebuilt list; only the coming or going of the bar needs
    // new geometry.
    if (room == listRoom_) {
        return;
    }
    listRoom_ = room;
    // The list grows into the gap beside it, its frame with it.
    List1->resize(Design.ListWidth + room, List1->height());
    const double right = Design.ListRight + Platform::PixelsToTwipsX(room);
    Line21->X1 = right;
    Line21->X2 = right;
    Line22->X2 = right;
    Line23->X2 = right;
    // Where the gap is narrower than the scroll bar, the text pane gives up the rest.
    const double shift = std::max(0.0, right + Platform::PixelsToTwipsX(1) - Design.TextLeft);
    // Unscaled example: a bar of 17 pixels is 255 twips, so the list's frame ends at 3630 + 255 =
    // 3885. With one pixel more that is 3900, 45 past the pane's frame at 3855, so the shift is
    // 45. Only the difference from the previous shift is applied: the pane moves right and narrows
    // by 45, and the reverse when the bar goes. Its right edge stays put.
    if (shift != textShift_) {
        TwipRect t = TwipsOf(Text1);
        t.Left += shift - textShift_;
        t.Width -= shift - textShift_;
        PlaceTwips(Text1, t);
        textShift_ = shift;
    }
    // The lines are set from the design value instead of being moved by the difference, so
    // repeated changes do not add up.
    Line30->X1 = Design.TextLeft + shift;
    Line30->X2 = Design.TextLeft + shift;
    Line32->X1 = Design.TextLeft + shift;
    Line33->X1 = Design.TextLeft + shift;
    for (LineShape* l : {Line21, Line22, Line23, Line30, Line32, Line33}) {
        l->Reposition();
    }
}

// ---------------------------------------------------------------- shutdown

void FormMain::WriteSettings()
{
    const std::string ini = SettingsFileBytes(this);
    Settings::Window values;
    const double hTw = Platform::PixelsToTwipsY(height());
    // A minimised window, or one no taller than 1000 twips (about 67 pixels at 15 twips each), has
    // no placement worth restoring, so the position and size are left unset.
    if (!isMinimized() && hTw > 1000) {
        const QPoint p = pos();
        values.Placed = true;
        values.Top = static_cast<int>(std::lround(Platform::PixelsToTwipsY(p.y())));
        values.Left = static_cast<int>(std::lround(Platform::PixelsToTwipsX(p.x())));
        values.Height = static_cast<int>(std::lround(hTw));
        values.Width = static_cast<int>(std::lround(Platform::PixelsToTwipsX(width())));
    }
    values.Port = Link.PortNumber;
    values.Speed = Link.PortSpeed;
    values.Handshaking = Link.PortHandshaking;
    bool written = Settings::WriteWindow(Settings::File(ini), values);
    if (!Password.empty() && !IsPasswordHash(Password)) {
        // A password an earlier version kept in plain text is stored hashed from now on.
        // If no hash can be made now, the old value stays rather than losing the password.
        std::string plain = Password;
        std::string stored;
        if (Commands::HashNewPassword(plain, stored)) {
            Password = stored;
            PasswordNeedsUpgrade = false;
        }
    }
    // The call stands to the left of && so that the password is still written when the window
    // values could not be.
    written = Commands::WriteStoredPassword(Password, ini) && written;
    if (!written) {
        // A password set in this run would otherwise be gone without a word.
        Platform::Beep();
        Platform::MsgBox("設定ファイル（" + SettingsPath.toStdString() + "）に書き込めませんでした。\n"
                             + "ウィンドウの位置、通信条件とパスワードは保存されていません",
                         Platform::vbExclamation);
    }
}

// Does the work of closing and returns whether the window may go. The settings are written first,
// so they are saved even if the user then cancels.
bool FormMain::Form_Unload()
{
    WriteSettings();
    if (Dirty) {
        bool saved = false;
        const int answer = AskSaveChanges(&saved);
        if (answer == Platform::vbCancel) {
            return false;
        }
        // Yes without a finished save happens when the file dialog is cancelled, the question
        // about the encoding is declined, or writing fails.
        if (answer == Platform::vbYes && !saved) {
            // The save did not happen: keep the window and the changes.
            return false;
        }
    }
    // Reached only when the window will really close, so that help stays open after a cancelled
    // close.
    Platform::WinHelp(this, HelpFile, Platform::HELP_QUIT);
    return true;
}

void FormMain::closeEvent(QCloseEvent* event)
{
    // A transfer still waits in its loop; closing now would pull the window from under it.
    if (Link.LinkState != LinkIdle) {
        // Ignoring the event makes close() return false, which Menu_Exit_Click uses to restore the
        // unsaved state.
        event->ignore();
        return;
    }
    if (Form_Unload()) {
        event->accept();
    } else {
        event->ignore();
    }
}

// ---------------------------------------------------------------- memo commands

void FormMain::AddBotn_Click()
{
    // Refuses once RecordCount has reached MaxMemos. The limit is on stored records, not on the
    // ones visible in the list.
    if (Store.RecordCount > MaxMemos - 1) {
        Platform::Beep();
        Platform::MsgBox("メモの件数が最大のため追加できません", Platform::vbExclamation);
        return;
    }
    // The category list has no lines for single memos, so the window first changes to the memos of
    // the category.
    if (Lists.ListMode == ModeCategoryList) {
        KobetuBotn_Click();
    }
    // Set before the dialog is made: 0 for a new memo, 1 in ModifyBotn_Click for changing one.
    MemoDialogMode = 0;
    {
        FormMemo dialog(this);
        dialog.exec();
    }
    if (List1->count() > 0) {
        ModifyBotn->setEnabled(false);
        DelBotn->setEnabled(false);
    }
}

// Deletes by clearing the Tag of the records and rebuilding the index, which drops them from view.
// Positions in VisibleIndex and SortKey change with the rebuild, so names, codes and the slot to
// select next are fetched beforehand. What is shown afterwards depends on the list mode.
void FormMain::DelBotn_Click()
{
    if (Store.VisibleCount == 0 || Lists.CurrentPosition < 0 || Lists.CurrentPosition >= Store.VisibleCount) {
        return;
    }
    const int cur = Lists.CurrentPosition;
    if (Lists.ListMode == ModeCategoryList) {
        const std::string name = Store.Record[Store.VisibleIndex[cur]].CategoryName;
        const std::string code = Store.SortKey[cur];
        const std::string question = "分類名：" + Sjis::ToUtf8(name) + "［" + Sjis::ToUtf8(code) + "］\n\n"
            + "上記の全てのメモを削除します\nよろしいですか？";
        Platform::Beep();
        if (Platform::MsgBox(question, Platform::vbOKCancel | Platform::vbQuestion) != Platform::vbOK) {
            return;
        }
        // CategoryEnd gives the last position of the category itself, hence the <=. The index is
        // not rebuilt until the loop is done, so the positions stay valid throughout.
        for (int p = cur, last = Store.CategoryEnd(cur); p <= last; ++p) {
            Store.Record[Store.VisibleIndex[p]].Tag.clear();
        }
        {
            Platform::BusyCursor busy;
            Store.RebuildIndex();
        }
        Bunrui_Botn_Click();
        Dirty = true;
    } else if (Lists.ListMode == ModeIndividualList) {
        const std::string code = Store.SortKey[cur];
        const std::string name = Store.Record[Store.VisibleIndex[cur]].CategoryName;
        // The result is a record slot, not a position, because it has to be found again after the
        // rebuild.
        const int follow = DeleteSelectedLines(Store.VisibleIndex[cur]);
        const int first = Store.FirstPositionOf(code);
        // A negative position means that no memo with this code is left, so the individual list
        // would have nothing to show.
        if (first < 0) {
            Platform::Beep();
            Platform::MsgBox("分類名：" + Sjis::ToUtf8(name) + "［" + Sjis::ToUtf8(code) + "］\n"
                                 + "のメモが全て削除されました\n" + "個別リストが表示できないため、全リストに変えます",
                             Platform::vbInformation);
            AllListBotn_Click();
        } else {
            const int last = Store.CategoryEnd(first);
            int p = last;
            // The memo that followed the deleted ones keeps the selection, or the
            // category's last memo when it was in the next category.
            if (const int q = follow >= 0 ? Store.PositionOfSlot(follow) : -1; q >= 0) {
                // If the category now covers positions 4 to 6 and the following memo is at 7 in
                // the next category, 7 - 1 = 6 selects the last one. If the following memo has the
                // same code, its own position is used. Without a following memo p stays at last.
                p = std::clamp(Store.SortKey[q] == code ? q : q - 1, first, last);
            }
            // The second argument is the line within the category, hence the subtraction.
            Lists.ShowCategoryMemos(first, p - first);
        }
        Dirty = true;
    } else {
        // The all list and the search result both come here, and both go on to the all list.
        const int follow = DeleteSelectedLines(Store.VisibleIndex[cur]);
        if (Store.VisibleCount == 0) {
            Lists.ClearListQuietly();
            Text1->clear();
            Label1->clear();
            Label2->clear();
        } else {
            const int q = follow >= 0 ? Store.PositionOfSlot(follow) : -1;
            // When the last memo in the list was deleted there is none following, and the new last
            // one is selected.
            Lists.ShowAllList(q >= 0 ? q : Store.VisibleCount - 1);
        }
        Dirty = true;
    }
    if (List1->count() == 0) {
        ModifyBotn->setEnabled(false);
        DelBotn->setEnabled(false);
    }
}

// Clears the selected memos and returns the slot to select next, or -1 if the last one taken was
// at the end of the list. Each pass overwrites follow, so the last position decides: with 2 and 3
// selected out of six, it is the slot at position 4. With nothing selected, the caller's value
// comes back unchanged.
int FormMain::DeleteSelectedLines(int follow)
{
    for (const int p : SelectedPositions(List1)) {
        Store.Record[Store.VisibleIndex[p]].Tag.clear();
        follow = p < Store.VisibleCount - 1 ? Store.VisibleIndex[p + 1] : -1;
    }
    Platform::BusyCursor busy;
    Store.RebuildIndex();
    return follow;
}

void FormMain::Menu_Copy_Click()
{
    // Qt returns selected text with Unicode paragraph and line separators in place of line breaks.
    // They are turned into newlines so that other programs see ordinary lines.
    QString text = Text1->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    Platform::Clipboard::Clear();
    Platform::Clipboard::SetQText(text);
}

// Opens the current memo for editing, or changes the category when the category list is shown or
// several memos are selected.
void FormMain::ModifyBotn_Click()
{
    if (List1->count() == 0) {
        return;
    }
    const std::size_t selected = SelectedPositions(List1).size();
    if (Lists.ListMode == ModeCategoryList) {
        if (selected > 1) {
            Platform::Beep();
            Platform::MsgBox("分類変更の複数選択はできません", Platform::vbInformation);
            return;
        }
        RunCategoryChange(true);
        // The list is shown again whether or not the change was carried out.
        Bunrui_Botn_Click();
        return;
    }
    MemoDialogMode = 1;
    if (selected > 1) {
        // False leaves the list and its selection as they are. After a change the selected memos
        // may no longer belong to the category on show, so the window goes to the category list.
        if (!RunCategoryChange(false)) {
            return;
        }
        Platform::Beep();
        Platform::MsgBox("分類リストに表示を切り替えます", Platform::vbInformation);
        Bunrui_Botn_Click();
        return;
    }
    // A list with lines can still be without a current one, and the dialog needs a valid position.
    if (Lists.CurrentPosition < 0 || Lists.CurrentPosition >= Store.VisibleCount) {
        return;
    }
    FormMemo dialog(this);
    dialog.exec();
}

// ---------------------------------------------------------------- file commands

void FormMain::Menu_New_Click()
{
    Store.Clear();
    Lists.ClearListQuietly();
    CurrentFileName.clear();
    CurrentFilePath.clear();
    CurrentFromUtf8 = false;
    UpdateCaption();
    DelBotn->setEnabled(false);
    ModifyBotn->setEnabled(false);
    Text1->clear();
    Label1->clear();
    Label2->clear();
}

void FormMain::Menu_File_Read_Click()
{
    if (Store.VisibleCount > 0) {
        Platform::Beep();
        if (Platform::MsgBox("現在のデーターは消去されます\nよろしいですね？", Platform::vbYesNo | Platform::vbQuestion)
            == Platform::vbNo) {
            return;
        }
    }
    int error = 0;
    const QString name = Platform::CommonDialog::Show(this, FileSettings(false, "ファイルを開く"), &error);
    if (error == Platform::cdlCancel) {
        return;
    }
    if (!name.isEmpty()) {
        // The store is emptied first because loading adds to what it holds; Menu_Add_File_Click
        // uses the same load without this step. By now the dialog has been confirmed, so
        // cancelling it keeps the old memos.
        Menu_New_Click();
        Store.RecordCount = 0;
        Store.VisibleCount = 0;
        LoadAsCurrentFile(name);
        AllListBotn_Click();
    }
    UpdateCaption();
}

// Adds the memos of a file to those already held. The current file name stays, so a later save
// writes the combined memos under it, which is why Dirty is set.
void FormMain::Menu_Add_File_Click()
{
    int error = 0;
    const QString name = Platform::CommonDialog::Show(this, FileSettings(false, "ファイルを開く"), &error);
    if (error == Platform::cdlCancel) {
        return;
    }
    if (!name.isEmpty()) {
        {
            Platform::BusyCursor busy;
            Platform::FrameYields yields;
            LoadMemoFile(Store, Local(name));
        }
        TextInput::ShowReplaced();
        Dirty = true;
    }
    UpdateCaption();
    AllListBotn_Click();
}

// Returns true only if the memos were written. Without a current name it hands over to Save As and
// passes on that result.
bool FormMain::Menu_Save_Click()
{
    if (CurrentFileName.isEmpty()) {
        return Menu_Save_As_Click();
    }
    if (CurrentFromUtf8) {
        // The file was UTF-8: writing it in the organizer's encoding is the user's choice.
        Platform::Beep();
        if (Platform::MsgBox("ファイル（" + CurrentFileName.toStdString()
                                 + "）は UTF-8 で読み込みました。\n電子手帳のシフトJISで保存しますか？",
                             Platform::vbYesNo | Platform::vbQuestion)
            != Platform::vbYes) {
            return false;
        }
    }
    bool ok;
    {
        Platform::BusyCursor busy;
        ok = SaveMemoFile(Store, CurrentPath(), KeepVersions);
    }
    if (ok) {
        Dirty = false;
        // The file on disk is now in Shift-JIS, so the question is not asked again on the next
        // save.
        CurrentFromUtf8 = false;
    }
    return ok;
}

// Returns true only after a successful write. Until then the current name, path and caption are
// untouched, so cancelling or failing leaves the earlier file current.
bool FormMain::Menu_Save_As_Click()
{
    int error = 0;
    const QString name = Platform::CommonDialog::Show(this, FileSettings(true, "ファイル名を付けて保存"), &error);
    if (error != 0 || name.isEmpty()) {
        return false;
    }
    bool ok;
    {
        Platform::BusyCursor busy;
        ok = SaveMemoFile(Store, Local(name), KeepVersions);
    }
    if (!ok) {
        // Keep the old name and title: nothing was written under the new one.
        return false;
    }
    CurrentFileName = name;
    // Both forms of the name are replaced together, since CurrentPath compares them.
    CurrentFilePath = Local(name);
    CurrentFromUtf8 = false;
    UpdateCaption();
    Dirty = false;
    return true;
}

// Writes the memos in another format. It does not change the current file or Dirty, as an export
// does not stand in for saving.
void FormMain::Menu_Export_Click()
{
    // The filter chosen in the dialog picks the format, in this order, unless
    // the name typed ends in one of these extensions.
    static const struct
    {
        Commands::ExportFormat Format;
        const char* Suffix;
    } formats[] = {{Commands::ExportFormat::Markdown, "md"},
                   {Commands::ExportFormat::Json, "json"},
                   {Commands::ExportFormat::Tsv, "tsv"}};
    Platform::FileDialogSettings s;
    s.Save = true;
    s.DialogTitle = U8("エクスポート");
    s.Filter = QStringLiteral("Markdown (*.md)|*.md|JSON (*.json)|*.json|TSV (*.tsv)|*.tsv|");
    s.FilterIndex = 1;
    s.HideReadOnly = true;
    s.OverwritePrompt = true;
    int error = 0;
    QString name = Platform::CommonDialog::Show(this, s, &error);
    if (error != 0 || name.isEmpty()) {
        return;
    }
    const int index = Platform::CommonDialog::ChosenFilterIndex();
    // The dialog counts filters from 1, so 2 picks JSON at index 1. Any number outside 1 to 3
    // falls back to Markdown.
    const auto* chosen = &formats[index >= 1 && index <= 3 ? index - 1 : 0];
    const QString suffix = QFileInfo(name).suffix();
    // "memo" with the JSON filter becomes "memo.json". The suffix was read before this, so the
    // loop below finds no match for it and the filter's format stands.
    if (suffix.isEmpty()) {
        name += QLatin1Char('.') + QLatin1String(chosen->Suffix);
    }
    for (const auto& f : formats) {
        // A known extension wins over the filter: "memo.TSV" is written as TSV even with JSON
        // chosen. An unknown one such as "memo.txt" is kept, and the filter decides the format.
        if (suffix.compare(QLatin1String(f.Suffix), Qt::CaseInsensitive) == 0) {
            chosen = &f;
        }
    }
    Platform::BusyCursor busy;
    Commands::ExportToFile(Store, chosen->Format, Local(name));
}

// Asks whether to save and does so on Yes. The answer alone does not tell whether the file was
// written; that comes back through saved, which may be null. Without changes it returns No and
// asks nothing, so callers can simply go on.
int FormMain::AskSaveChanges(bool* saved)
{
    if (saved) {
        *saved = false;
    }
    if (!Dirty) {
        return Platform::vbNo;
    }
    const std::string name = CurrentFileName.isEmpty() ? std::string("無題") : CurrentFileName.toStdString();
    Platform::Beep();
    const int answer = Platform::MsgBox("ファイル（" + name + "）の内容は変更されています。\n保存しますか？",
                                        Platform::vbYesNoCancel | Platform::vbExclamation);
    if (answer == Platform::vbYes) {
        const bool ok = CurrentFileName.isEmpty() ? Menu_Save_As_Click() : Menu_Save_Click();
        if (saved) {
            *saved = ok;
        }
    }
    return answer;
}

void FormMain::Menu_Exit_Click()
{
    if (Dirty) {
        bool saved = false;
        const int answer = AskSaveChanges(&saved);
        if (answer == Platform::vbCancel) {
            return;
        }
        if (answer == Platform::vbYes && !saved) {
            return;
        }
    }
    const bool wasDirty = Dirty;
    // close() leads to Form_Unload, which would ask about the changes a second time if Dirty were
    // still set.
    Dirty = false;
    if (!close()) {
        // The window stays (a transfer still runs): its changes are still unsaved.
        Dirty = wasDirty;
    }
}

void FormMain::Menu_File_Click()
{
    // Without a name only Save As is offered.
    Menu_Save->setEnabled(!CurrentFileName.isEmpty());
}

void FormMain::Menu_Com_Click()
{
    // Receiving is not offered from the search result. Sending needs at least one visible memo.
    const bool receive = Lists.ListMode != ModeSearchResult;
    Menu_NewRec->setEnabled(receive);
    Menu_AddRec->setEnabled(receive);
    const bool send = Store.VisibleCount > 0;
    Menu_AllSend->setEnabled(send);
    Menu_SelectSend->setEnabled(send);
}

void FormMain::Menu_About_Click()
{
    FormAbout dialog(this, Scale);
    dialog.exec();
}
