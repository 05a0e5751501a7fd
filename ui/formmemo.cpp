#include "ui/formmemo.h"

#include "commands/memos.h"
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "platform/settings.h"
#include "store/listlines.h"
#include "store/memostore.h"
#include "text/sjistext.h"
#include "ui/categoryboxes.h"
#include "ui/formmain.h"
#include "ui/lineshape.h"
#include "ui/twips.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTextCursor>
#include <QTime>
#include <cmath>

namespace {

// Client area below the menu bar, in twips.
const TwipRect DesignClient {0, 0, 3765, 3690};

const QColor Grey(128, 128, 128);
const QColor White(255, 255, 255);

// Turns line breaks of several kinds into a single '\n'. QTextCursor::selectedText() separates
// lines with U+2029, so cut and copied text needs this as well as pasted text. "a\r\nb\rc" becomes
// "a\nb\nc".
QString Typed(QString text)
{
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // Text pasted from other systems: CR LF and a lone CR are one line break each,
    // so the byte limit counts what the memo will hold.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Must follow the CR LF step; the other order would make two breaks of each pair.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

// ---------------------------------------------------------------- MemoTextEdit

MemoTextEdit::MemoTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

// Counts 1 byte for ASCII and half-width katakana, 2 for other characters and for a line break:
// "aｱあ" plus a break is 1 + 1 + 2 + 2 = 6. Whether a character can be converted at all is not
// tested here but in Command1_Click.
int MemoTextEdit::ByteLength(const QString& text)
{
    int n = 0;
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\n' || c == 0x2028 || c == 0x2029) {
            n += 2; // CR LF in the memo
        } else if (QChar::isLowSurrogate(c)) {
            // The high half of the pair has already counted 2, so the pair counts 2 in all.
            continue;
        } else if (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F)) {
            n += 1;
        } else {
            n += 2;
        }
    }
    return n;
}

// Returns the longest prefix that fits; it stops at the first character that is too wide, even if
// a later one would fit. With MaxBytes 1000 and 997 bytes used, room is 3: of "あいa" the first
// character leaves 1, the second needs 2 and ends the loop, so "あ" comes back. A memo already over
// the limit makes room negative and gives an empty string.
QString MemoTextEdit::Fitting(const QString& text) const
{
    // The selection will be replaced, so its bytes are free again. Its breaks are U+2029 and those
    // of toPlainText() are '\n'; ByteLength counts both as 2, so the difference is exact.
    const int used = ByteLength(toPlainText()) - ByteLength(textCursor().selectedText());
    int room = MaxBytes - used;
    int i = 0;
    while (i < text.size()) {
        // A surrogate pair is one step, so the cut cannot leave half a character.
        const int len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const int bytes = ByteLength(text.mid(i, len));
        if (bytes > room) {
            break;
        }
        room -= bytes;
        i += len;
    }
    return text.left(i);
}

void MemoTextEdit::InsertLimited(const QString& text)
{
    // Breaks are unified before measuring: ByteLength takes a CR for an ordinary 1-byte character,
    // so CR LF would count 3.
    const QString fit = Fitting(Typed(text));
    // With a selection, even an empty fit is inserted, which removes the selected text.
    if (!fit.isEmpty() || textCursor().hasSelection()) {
        insertPlainText(fit);
    }
}

void MemoTextEdit::keyPressEvent(QKeyEvent* event)
{
    QString text = event->text();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        // Qt reports Enter as a CR, which would count 1; as '\n' it counts the 2 bytes the memo
        // will hold.
        text = QStringLiteral("\n");
    }
    // Only printable keys and Enter are measured. Cursor keys, Backspace and Ctrl or Alt shortcuts
    // go straight to the base class; Ctrl+V is limited later, in insertFromMimeData.
    if (!isReadOnly() && !text.isEmpty() && (enter || text.at(0).isPrint())
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (Fitting(text).size() < text.size()) {
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

// QPlainTextEdit sends both pasted and dropped data here. Data without plain text is ignored.
void MemoTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText()) {
        InsertLimited(source->text());
    }
}

// Shortens the committed text to what fits but keeps its replacement range. The base class still
// gets the event, so text being composed is displayed as usual.
void MemoTextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty()) {
        const QString fit = Fitting(event->commitString());
        if (fit.size() < event->commitString().size()) {
            event->setCommitString(fit, event->replacementStart(), event->replacementLength());
        }
    }
    QPlainTextEdit::inputMethodEvent(event);
}

// ---------------------------------------------------------------- FormMemo

FormMemo::FormMemo(FormMain* owner)
    : QDialog(owner)
    , owner_(owner)
{
    setObjectName(QStringLiteral("FormMemo"));
    setWindowTitle(U8("メモ入力"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    setSizeGripEnabled(true);
    UseGreyDialogPalette(this);

    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    MenuH = MenuBar->addMenu(U8("編集(&E&ﾍ)"));
    MenuH->setObjectName(QStringLiteral("MenuH"));
    auto add = [this](const char* name, const char* caption) {
        QAction* a = MenuH->addAction(U8(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    DelMenu = add("DelMenu", "切取り(&T&ｷ)");
    CopyMenu = add("CopyMenu", "コピー(&C&ｺ)");
    PasteMenu = add("PasteMenu", "張付け(&P&ﾊ)");
    Dummy = MenuH->addSeparator();
    Dummy->setObjectName(QStringLiteral("Dummy"));
    DateMenu = add("DateMenu", "日付(&D&ﾋ)");
    TimeMenu = add("TimeMenu", "時間(&M&ﾀ)");
    connect(DelMenu, &QAction::triggered, this, &FormMemo::DelMenu_Click);
    connect(CopyMenu, &QAction::triggered, this, &FormMemo::CopyMenu_Click);
    connect(PasteMenu, &QAction::triggered, this, &FormMemo::PasteMenu_Click);
    connect(DateMenu, &QAction::triggered, this, &FormMemo::DateMenu_Click);
    connect(TimeMenu, &QAction::triggered, this, &FormMemo::TimeMenu_Click);

    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));

    Picture1 = new QFrame(Client);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Label2 = new QLabel(U8("分類コード"), Picture1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    Combo1 = new QComboBox(Picture1);
    Combo1->setObjectName(QStringLiteral("Combo1"));

    Picture2 = new QFrame(Client);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Label3 = new QLabel(U8("分類名"), Picture2);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setTextFormat(Qt::PlainText);
    Combo2 = new QComboBox(Picture2);
    Combo2->setObjectName(QStringLiteral("Combo2"));

    Boxes = new CategoryBoxes(Combo1, Combo2, &Store, this);

    Text1 = new MemoTextEdit(Client);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFont(MemoFont());
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setTabChangesFocus(true);

    ChkSecret = new QCheckBox(U8("ｼｰｸﾚｯﾄ"), Client);
    ChkSecret->setObjectName(QStringLiteral("ChkSecret"));

    Command1 = new QPushButton(U8("登録(&A)"), Client);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(U8("中止(&C)"), Client);
    Command2->setObjectName(QStringLiteral("Command2"));
    for (QPushButton* b : {Command1, Command2}) {
        // Enter in the text box starts a new line; no button takes it.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(Command1, &QPushButton::clicked, this, &FormMemo::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FormMemo::Command2_Click);

    Line9 = new LineShape(Client, QStringLiteral("Line9"), White);
    // Sides 0 and 1 are top and left, 2 and 3 bottom and right; grey before white makes the
    // category areas look sunken. Line20 to Line23 do the same around the memo text.
    for (int i = 0; i < 4; ++i) {
        Line1[i] = new LineShape(Client, QStringLiteral("Line1_%1").arg(i), i < 2 ? Grey : White);
        Line2[i] = new LineShape(Client, QStringLiteral("Line2_%1").arg(i), i < 2 ? Grey : White);
    }
    Line20 = new LineShape(Client, QStringLiteral("Line20"), Grey);
    Line21 = new LineShape(Client, QStringLiteral("Line21"), Grey);
    Line22 = new LineShape(Client, QStringLiteral("Line22"), White);
    Line23 = new LineShape(Client, QStringLiteral("Line23"), White);

    setTabOrder(Combo1, Combo2);
    setTabOrder(Combo2, Text1);
    setTabOrder(Text1, ChkSecret);
    setTabOrder(ChkSecret, Command1);
    setTabOrder(Command1, Command2);

    Form_Load();
}

FormMemo::~FormMemo() = default;

void FormMemo::Form_Load()
{
    loading_ = true;
    const int menuPx = MenuBar->sizeHint().height();
    ScaleForm(this, DesignClient, menuPx);
    ScaleWidget(Picture1, {60, 90, 1275, 660});
    ScaleWidget(Label2, {60, 30, 1155, 240});
    ScaleWidget(Picture2, {1395, 90, 2310, 660});
    ScaleWidget(Label3, {60, 30, 2190, 240});
    ScaleWidget(Text1, {75, 885, 3615, 2115});
    ScaleWidget(ChkSecret, {90, 3165, 1095, 300});
    ScaleWidget(Command1, {1740, 3120, 915, 375});
    ScaleWidget(Command2, {2760, 3120, 915, 375});
    ScaleWidgetKeepHeight(Combo1, {60, 300, 1155, 0});
    ScaleWidgetKeepHeight(Combo2, {60, 300, 2190, 0});
    ScaleLineShape(Line9, {0, 0, DesignClient.Width, 0});
    ScaleLineShape(Line1[0], {45, 75, 1350, 75});
    ScaleLineShape(Line1[1], {45, 75, 45, 765});
    ScaleLineShape(Line1[2], {45, 765, 1350, 765});
    ScaleLineShape(Line1[3], {1350, 75, 1350, 765});
    ScaleLineShape(Line2[0], {1380, 75, 3720, 75});
    ScaleLineShape(Line2[1], {1380, 75, 1380, 765});
    ScaleLineShape(Line2[2], {1380, 765, 3720, 765});
    ScaleLineShape(Line2[3], {3720, 75, 3720, 765});
    ScaleLineShape(Line20, {60, 870, 60, 3015});
    ScaleLineShape(Line21, {60, 870, 3705, 870});
    ScaleLineShape(Line22, {3705, 870, 3705, 3015});
    ScaleLineShape(Line23, {60, 3015, 3705, 3015});
    MenuBar->setGeometry(0, 0, width(), menuPx);
    Client->setGeometry(0, menuPx, width(), height() - menuPx);
    loading_ = false;

    Store.BuildCategoryTable();
    Boxes->Clear();

    w0_ = Platform::PixelsToTwipsX(width());
    h0_ = Platform::PixelsToTwipsY(height());
    text_ = TwipsOf(Text1);
    cmd1_ = TwipsOf(Command1);
    cmd2_ = TwipsOf(Command2);
    chk_ = TwipsOf(ChkSecret);
    l20_ = Line20->Line();
    l21_ = Line21->Line();
    l22_ = Line22->Line();
    l23_ = Line23->Line();
    setMinimumSize(Platform::TwipsToPixelsX(w0_), Platform::TwipsToPixelsY(0.8 * h0_));

    const Settings::File ini(QFile::encodeName(owner_->SettingsPath).toStdString());
    const int h = ini.Read(Settings::D_Height);
    const int w = ini.Read(Settings::D_Width);
    if (h > 0) {
        resize(width(), Platform::TwipsToPixelsY(h));
    }
    if (w > 0) {
        resize(Platform::TwipsToPixelsX(w), height());
    }
    Form_Resize();

    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        move(g.x() + g.width() / 2 - width() / 2, g.y() + g.height() / 2 - height() / 2);
    }

    const bool modify
        = owner_->MemoDialogMode == 1 && owner_->CurrentPosition >= 0 && owner_->CurrentPosition < Store.VisibleCount;
    std::string code;
    if (modify) {
        const int r = Store.VisibleIndex[owner_->CurrentPosition];
        // Shown whole, even beyond the typing limit.
        modify_ = true;
        storedText_ = Store.GetMemoText(r);
        Text1->setPlainText(PaneText(storedText_));
        shownText_ = Typed(Text1->toPlainText());
        ChkSecret->setChecked(Store.Record[r].Secret == "*");
        code = Store.Record[r].CategoryCode;
    }
    Boxes->Fill(modify ? code : std::string());
    ChkSecret->setEnabled(Store.SecretShown);
}

void FormMemo::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Form_Resize();
}

// Works from the base values and the total change in size, not from the current geometry, so
// rounding does not add up over many resizes. With the dialog 600 twips wider and 300 taller than
// the base, Text1 grows by 600 and 300, both buttons move right by 600 and down by 300, and
// ChkSecret moves down by 300.
void FormMemo::Form_Resize()
{
    if (loading_ || resizing_ || isMinimized() || w0_ <= 0) {
        return;
    }
    // resize() below can lead back here through resizeEvent; the flag ends that inner call at
    // once.
    resizing_ = true;
    int wPx = width();
    int hPx = height();
    const int minH = Platform::TwipsToPixelsY(0.8 * h0_);
    const int minW = Platform::TwipsToPixelsX(w0_);
    if (hPx < minH || wPx < minW) {
        resize(std::max(wPx, minW), std::max(hPx, minH));
        wPx = width();
        hPx = height();
    }
    const int menuPx = MenuBar->sizeHint().height();
    MenuBar->setGeometry(0, 0, wPx, menuPx);
    Client->setGeometry(0, menuPx, wPx, hPx - menuPx);

    const double wTw = Platform::PixelsToTwipsX(wPx);
    const double dW = wTw - w0_;
    const double dH = Platform::PixelsToTwipsY(hPx) - h0_;
    Line9->SetLine(0, Line9->Y1, wTw, Line9->Y2);
    PlaceTwips(Text1, {text_.Left, text_.Top, text_.Width + dW, text_.Height + dH});
    Line20->SetLine(l20_.X1, l20_.Y1, l20_.X2, l20_.Y2 + dH);
    Line21->SetLine(l21_.X1, l21_.Y1, l21_.X2 + dW, l21_.Y2);
    Line22->SetLine(l22_.X1 + dW, l22_.Y1, l22_.X2 + dW, l22_.Y2 + dH);
    Line23->SetLine(l23_.X1, l23_.Y1 + dH, l23_.X2 + dW, l23_.Y2 + dH);
    PlaceTwips(Command1, {cmd1_.Left + dW, cmd1_.Top + dH, cmd1_.Width, cmd1_.Height});
    PlaceTwips(Command2, {cmd2_.Left + dW, cmd2_.Top + dH, cmd2_.Width, cmd2_.Height});
    PlaceTwips(ChkSecret, {chk_.Left, chk_.Top + dH, chk_.Width, chk_.Height});
    resizing_ = false;
}

// Input is checked and converted before Store is touched, so a refused entry leaves the memo as it
// was and the dialog open.
void FormMemo::Command1_Click()
{
    const QString typed = Typed(Text1->toPlainText());
    if (typed.isEmpty()) {
        Platform::Beep();
        Platform::MsgBox("メモ内容を入力してください", Platform::vbQuestion);
        return;
    }
    QString quoted = typed;
    // Double quotes become apostrophes, but the untouched test compares typed. A memo with quotes
    // whose category alone changes keeps them; editing its text replaces them all.
    quoted.replace(QLatin1Char('"'), QLatin1Char('\''));
    std::string text, code, name;
    QString bad, badCode, badName;
    // A text nobody touched keeps its bytes; only the user's edit changes them.
    const bool untouched = modify_ && typed == shownText_;
    // The three conversions run before any result is judged, so one message can name the rejected
    // characters of text, code and name together. For an untouched text FromQ is skipped and text
    // stays empty; storedText_ is stored instead.
    const bool textOk = untouched || FromQ(quoted, text, &bad);
    const bool codeOk = Boxes->Code(code, &badCode);
    const bool nameOk = Boxes->Name(name, &badName);
    if (!textOk || !codeOk || !nameOk) {
        QString all;
        for (const QString& part : {bad, badCode, badName}) {
            for (const QChar& c : part) {
                if (!all.contains(c)) {
                    all += c;
                }
            }
        }
        Platform::Beep();
        Platform::MsgBox(std::string("次の文字はこのメモに使えないため登録できません：\n") + all.toStdString()
                             + "\n別の文字に直してから登録してください",
                         Platform::vbExclamation);
        return;
    }
    code = Commands::FilingCode(code);
    const bool secret = ChkSecret->isChecked();
    FormMain* main = owner_;
    int target;
    if (main->MemoDialogMode == 1 && main->CurrentPosition >= 0 && main->CurrentPosition < Store.VisibleCount) {
        target = Store.VisibleIndex[main->CurrentPosition];
        MemoRecord& rec = Store.Record[target];
        rec.CategoryCode = code;
        rec.CategoryName = name;
        Store.SetMemoText(target, untouched ? storedText_ : StoreText(text));
        rec.Secret = secret ? "*" : " ";
    } else {
        target = Commands::AddMemo(Store, code, name, StoreText(text), secret);
        if (target < 0) {
            Platform::Beep();
            Platform::MsgBox("メモの件数が最大のため追加できません", Platform::vbExclamation);
            return;
        }
    }
    // Must precede the list calls, so that the positions they look up take in the memo just
    // stored.
    Store.RebuildIndex();
    if (main->ListMode == ModeCategoryList || main->ListMode == ModeIndividualList) {
        main->ShowCategoryOf(target);
    } else {
        // A negative position, for a slot that is not visible, becomes row 0.
        main->ShowAllList(std::max(Store.PositionOfSlot(target), 0));
    }
    main->Dirty = true;
    accept();
}

void FormMemo::Command2_Click()
{
    reject();
}

// Edits through a copy of the box's cursor and then writes it back, which leaves the caret where
// the cut text began.
void FormMemo::DelMenu_Click()
{
    QTextCursor c = Text1->textCursor();
    Platform::Clipboard::Clear();
    Platform::Clipboard::SetQText(Typed(c.selectedText()));
    c.removeSelectedText();
    Text1->setTextCursor(c);
}

void FormMemo::CopyMenu_Click()
{
    Platform::Clipboard::Clear();
    Platform::Clipboard::SetQText(Typed(Text1->textCursor().selectedText()));
}

void FormMemo::PasteMenu_Click()
{
    Text1->InsertLimited(Platform::Clipboard::QText());
}

QString FormMemo::DateText()
{
    return QDate::currentDate().toString(QStringLiteral("yy-MM-dd"));
}

QString FormMemo::TimeText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

void FormMemo::DateMenu_Click()
{
    // The 8 characters count against the limit too: with 5 bytes left, "95-01-02" goes in as
    // "95-01".
    Text1->InsertLimited(DateText());
}

void FormMemo::TimeMenu_Click()
{
    Text1->InsertLimited(TimeText());
}

void FormMemo::keyPressEvent(QKeyEvent* event)
{
    // No cancel button: Esc must not throw away what was typed.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FormMemo::WriteSize()
{
    if (sizeWritten_) {
        return;
    }
    sizeWritten_ = true;
    const Settings::File ini(QFile::encodeName(owner_->SettingsPath).toStdString());
    ini.Write(Settings::D_Height, std::lround(Platform::PixelsToTwipsY(height())));
    ini.Write(Settings::D_Width, std::lround(Platform::PixelsToTwipsX(width())));
}

// QDialog brings accept, reject and the close box here, so the size is saved whether or not the
// memo was.
void FormMemo::done(int result)
{
    WriteSize();
    QDialog::done(result);
}
