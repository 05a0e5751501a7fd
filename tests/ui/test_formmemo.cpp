// The memo entry dialog: category box rules, storing, limits, edit menu, size.
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "platform/uihooks.h"
#include "store/memostore.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "tests/support/state.h"
#include "text/sjistext.h"
#include "ui/categoryboxes.h"
#include "ui/formmain.h"
#include "ui/formmemo.h"
#include "ui/lineshape.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>

using namespace TestSupport;

namespace {

// Drives the memo entry dialog over a main window opened on prepared memos and checks the boxes,
// the stored records and the recorded messages. Memos go into the store first, then Open builds
// the window, and Dialog shows the entry dialog over it, with 0 to add a memo and 1 to modify the
// one selected in the list. Tests type, pick or paste, press the store or cancel button, and read
// the result from the shared Store and the window's list. Tests about leaving a box move the real
// keyboard focus, so they wait for the window to become active.
class FormMemoTest : public MainWindowTest
{
protected:
    // あ 仕事 (slots 0, 1), か 買い物 (2, 3), １ 電話 (4); the all list.
    FormMain* OpenStandard()
    {
        PutStandardMemos();
        return Open();
    }
    // The add dialog over a window with one memo.
    std::unique_ptr<FormMemo> AddDialogOverOneMemo()
    {
        PutMemo({"あ", "仕事", "会議"});
        Open();
        return Dialog(0);
    }
    // The constructor is handed just the window, so the mode is set on the window beforehand. show
    // returns at once, unlike a modal run, which lets the test act on the open dialog. The caller
    // owns the dialog, and it has to be gone before its window is.
    std::unique_ptr<FormMemo> Dialog(int mode)
    {
        w->MemoDialogMode = static_cast<int16_t>(mode);
        auto d = std::make_unique<FormMemo>(w.get());
        d->show();
        Pump();
        return d;
    }
    static QStringList Items(const QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) {
            out << box->itemText(i);
        }
        return out;
    }
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so the signal is
    // sent by hand. It is sent even when the index was already current, as when a user picks the
    // same entry again.
    static void Pick(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    static void Retype(QComboBox* box, const QString& text)
    {
        // Typing over the selection replaces it in one edit.
        box->lineEdit()->selectAll();
        // An empty text has no character to replace the selection, so Backspace deletes it
        // instead.
        if (text.isEmpty()) {
            Key(box->lineEdit(), Qt::Key_Backspace);
        }
        Type(box->lineEdit(), text);
    }
};

// Text written elsewhere: line ends of other systems, and the byte limit counted on what the memo will hold.
TEST_F(FormMemoTest, PastedForeignLineEndsBecomeOneLineBreakEach)
{
    struct Case
    {
        const char* clip;
        const char* stored; // Shift-JIS bytes as UTF-8, 0x1F = line break
    };
    // A CR LF pair, a lone CR and a lone LF each give one 0x1F. In the last case the two pairs and
    // the closing CR give three. The expected strings are split after \x1f because a hex escape
    // takes in every hex digit that follows: "\x1fcd" would be read as one number, not as 0x1F and
    // "cd".
    for (const Case& c : {Case {"ab\r\ncd",
                                "ab\x1f"
                                "cd"},
                          Case {"ab\rcd",
                                "ab\x1f"
                                "cd"},
                          Case {"ab\ncd",
                                "ab\x1f"
                                "cd"},
                          Case {"a\r\n\r\nb\r",
                                "a\x1f\x1f"
                                "b\x1f"}}) {
        // Each pass needs an empty store, or the count of 2 below (the prepared memo and the
        // pasted one) would grow from case to case. The previous dialog is local to the loop body,
        // so it is gone before its window is reset.
        ResetStore();
        w.reset();
        auto d = AddDialogOverOneMemo();
        Platform::Clipboard::SetQText(QString::fromUtf8(c.clip));
        d->PasteMenu_Click();
        d->Command1->click();
        ASSERT_EQ(Store.RecordCount, 2) << c.clip;
        EXPECT_EQ(Store.Record[1].Text, std::string(c.stored)) << c.clip;
    }
}

TEST_F(FormMemoTest, PastedWindowsTextThatFitsIsPastedWhole)
{
    auto d = AddDialogOverOneMemo();
    // Ten lines of 98 bytes with CR LF between them: 980 + 18 = 998 bytes in the memo.
    QString clip;
    for (int i = 0; i < 10; ++i) {
        if (i > 0) {
            clip += QStringLiteral("\r\n");
        }
        clip += QString(98, QLatin1Char('a' + i));
    }
    Platform::Clipboard::SetQText(clip);
    d->PasteMenu_Click();
    // Counting CR and LF as two separate breaks would give 980 + 36 = 1016 bytes and cut the last
    // line, which the check on the ten-line ending would show.
    EXPECT_EQ(MemoTextEdit::ByteLength(d->Text1->toPlainText()), 998);
    EXPECT_TRUE(d->Text1->toPlainText().endsWith(QString(98, QLatin1Char('j'))));
    d->Text1->clear();
    d->Text1->paste(); // Ctrl+V and the context menu take the same road
    EXPECT_EQ(MemoTextEdit::ByteLength(d->Text1->toPlainText()), 998);
}

TEST_F(FormMemoTest, PastedLoneCarriageReturnsCannotPassTheLimit)
{
    auto d = AddDialogOverOneMemo();
    d->Text1->setPlainText(QString(996, QLatin1Char('x')));
    d->Text1->moveCursor(QTextCursor::End);
    // 996 bytes leave room for 4. Each CR turns into a line break of 2 bytes, so two go in and two
    // are dropped. Counted as one byte each, all four would pass and the memo would end at 1004.
    Platform::Clipboard::SetQText(QStringLiteral("\r\r\r\r"));
    d->PasteMenu_Click();
    EXPECT_LE(MemoTextEdit::ByteLength(d->Text1->toPlainText()), 1000);
    EXPECT_EQ(d->Text1->toPlainText(), QString(996, QLatin1Char('x')) + QStringLiteral("\n\n"));
}

} // namespace

TEST_F(FormMemoTest, CaptionsAndMenu)
{
    OpenStandard();
    auto d = Dialog(0);
    EXPECT_EQ(d->windowTitle(), U8("メモ入力"));
    EXPECT_EQ(d->Label2->text(), U8("分類コード"));
    EXPECT_EQ(d->Label3->text(), U8("分類名"));
    EXPECT_EQ(d->ChkSecret->text(), U8("ｼｰｸﾚｯﾄ"));
    EXPECT_EQ(d->Command1->text(), U8("登録(&A)"));
    EXPECT_EQ(d->Command2->text(), U8("中止(&C)"));
    // QDialog lets Return press a default or auto-default button. With both off, Return in one of
    // the boxes neither stores nor closes, which the tests on leaving a box rely on.
    EXPECT_FALSE(d->Command1->isDefault() || d->Command1->autoDefault());
    EXPECT_FALSE(d->Command2->isDefault() || d->Command2->autoDefault());
    EXPECT_EQ(d->MenuH->title(), U8("編集(&E&ﾍ)"));
    QStringList items;
    for (QAction* a : d->MenuH->actions()) {
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    EXPECT_EQ(items,
              QStringList({U8("切取り(&T&ｷ)"), U8("コピー(&C&ｺ)"), U8("張付け(&P&ﾊ)"), QStringLiteral("-"),
                           U8("日付(&D&ﾋ)"), U8("時間(&M&ﾀ)")}));
    // The entries follow the category code, not the slot: １ sits in slot 4 but comes first. Both
    // boxes use the same order, so an index names the same category in each: 0 is １ 電話, 1 is あ 仕事,
    // 2 is か 買い物. Later tests pick by these numbers.
    EXPECT_EQ(Items(d->Combo1), QStringList({U8("１"), U8("あ"), U8("か")}));
    EXPECT_EQ(Items(d->Combo2), QStringList({U8("電話"), U8("仕事"), U8("買い物")}));
    EXPECT_TRUE(d->Combo1->currentText().isEmpty());
    EXPECT_TRUE(d->Combo2->currentText().isEmpty());
    EXPECT_TRUE(d->Text1->toPlainText().isEmpty());
}

TEST_F(FormMemoTest, AltAccessKeysOpenTheMenuAndPressTheButtons)
{
    OpenStandard();
    auto d = Dialog(0);
    WindowKey(d.get(), Qt::Key_E, Qt::AltModifier);
    Pump(20);
    EXPECT_TRUE(d->MenuH->isVisible());
    // An open popup menu takes the keyboard, so it has to be closed before the next access key can
    // reach the dialog's buttons.
    d->MenuH->close();
    Pump(20);

    WindowKey(d.get(), Qt::Key_C, Qt::AltModifier);
    Pump(250); // an access key clicks the button the way a short press does
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);

    const int before = Store.RecordCount;
    auto e = Dialog(0);
    e->Text1->setPlainText(U8("新しいメモ"));
    WindowKey(e.get(), Qt::Key_A, Qt::AltModifier);
    Pump(250);
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(Store.RecordCount, before + 1);
}

TEST_F(FormMemoTest, OpensTheSelectedMemoForModifyWithoutWarnings)
{
    FormMain* f = OpenStandard();
    // Rows are in category order: row 0 is the １ memo of slot 4, and rows 1 and 2 are slots 0 and
    // 1.
    ClickRow(f->List1, 2); // slot 1, あ
    auto d = Dialog(1);
    EXPECT_EQ(d->Text1->toPlainText(), U8("出張\n精算"));
    EXPECT_EQ(d->Combo1->currentText(), U8("あ"));
    EXPECT_EQ(d->Combo2->currentText(), U8("仕事"));
    EXPECT_EQ(d->Combo1->currentIndex(), 1);
    EXPECT_FALSE(d->ChkSecret->isChecked());
    // Typing あ into the code box would bring the warning about an existing code. Filling the box
    // from the memo must not count as typing.
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

TEST_F(FormMemoTest, CodeBoxRules)
{
    OpenStandard();
    struct Case
    {
        const char* typed;
        const char* nameBefore;
        const char* nameAfter;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"か", "何か", "何か", true}, // an existing code: warning, nothing else changes
        {"さ", "新しい分類", "新しい分類", false}, // a new valid code keeps the name
        {"Z", "名前", "", false}, // not a category code: the name goes
        {"", "名前", "", false}, // emptied: the name goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Platform::StartRecording();
        auto d = Dialog(0);
        // こ belongs to no memo here, so the starting text is not an existing code, and it leaves
        // something to delete in the emptied case.
        d->Combo1->setEditText(U8("こ"));
        d->Combo2->setEditText(U8(c.nameBefore));
        Retype(d->Combo1, U8(c.typed));
        EXPECT_EQ(d->Combo1->currentText(), U8(c.typed));
        EXPECT_EQ(d->Combo2->currentText(), U8(c.nameAfter));
        if (c.warned) {
            ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
            EXPECT_EQ(Platform::RecordedMessages()[0].Text, "同一の分類コードが既にあります");
            EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
            EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
        } else {
            EXPECT_TRUE(Platform::RecordedMessages().empty());
        }
    }
}

// Memos of every code and of none: the code list offers each category, the
// last hiragana too, and typing one of them warns.
TEST_F(FormMemoTest, EveryCategoryIsOfferedAndKnown)
{
    PutMemo({"　", "未分類", "x"});
    FormMain* f = Open();
    for (const std::string& code : Store.CategoryCodeTable) {
        PutMemo({Sjis::ToUtf8(code).c_str(), "名", "x"});
    }
    Store.RebuildIndex();
    f->AllListBotn_Click();
    auto d = Dialog(0);
    const QStringList codes = Items(d->Combo1);
    ASSERT_EQ(codes.size(), CategoryCodeCount + 1);
    EXPECT_EQ(codes.first(), U8("　"));
    EXPECT_EQ(codes.mid(codes.size() - 4), (QStringList {U8("れ"), U8("ろ"), U8("わ"), U8("ん")}));
    EXPECT_EQ(Items(d->Combo2).size(), codes.size());
    for (const char* last : {"ろ", "ん"}) {
        Platform::StartRecording();
        Retype(d->Combo1, U8(last));
        ASSERT_EQ(Platform::RecordedMessages().size(), 1u) << last;
        EXPECT_EQ(Platform::RecordedMessages()[0].Text, "同一の分類コードが既にあります");
    }
}

TEST_F(FormMemoTest, PicksKeepCodeAndNameTogether)
{
    OpenStandard();
    auto d = Dialog(0);
    // The two lists run in parallel, so index 2 in the code box must bring 買い物 into the name box,
    // and index 0 in the name box must bring back １.
    Pick(d->Combo1, 2);
    EXPECT_EQ(d->Combo2->currentText(), U8("買い物"));
    Pick(d->Combo2, 0);
    EXPECT_EQ(d->Combo1->currentText(), U8("１"));
    EXPECT_TRUE(Platform::RecordedMessages().empty()); // a pick is no typing

    // A retyped box has no entry selected: picking the same entry in the other box still fills it.
    Pick(d->Combo1, 2);
    Retype(d->Combo1, U8("さ")); // a new code keeps the name
    Retype(d->Combo2, U8("別名"));
    EXPECT_EQ(d->Combo2->currentText(), U8("別名"));
    Pick(d->Combo1, 2);
    EXPECT_EQ(d->Combo2->currentText(), U8("買い物"));
    Retype(d->Combo1, U8("さ"));
    Pick(d->Combo2, 2);
    EXPECT_EQ(d->Combo1->currentText(), U8("か"));
}

TEST_F(FormMemoTest, NameBoxRules)
{
    // The full-width blank is what gets stored for a memo without a code. The code box that is
    // empty in the new dialog therefore matches this record, and the typed name gives way to 未分類.
    PutMemo({"　", "未分類", "x"});
    PutMemo({"あ", "仕事", "y"});
    Open();
    auto d = Dialog(0);
    // No code, and memos without a code exist: they share one name.
    Type(d->Combo2->lineEdit(), U8("別"));
    EXPECT_EQ(d->Combo2->currentText(), U8("未分類"));
    // An existing code: its name cannot be changed here.
    d->Combo1->setEditText(U8("あ"));
    Retype(d->Combo2, U8("趣味"));
    EXPECT_EQ(d->Combo2->currentText(), U8("仕事"));
    // A new code: the name is free.
    d->Combo1->setEditText(U8("さ"));
    Retype(d->Combo2, U8("趣味"));
    EXPECT_EQ(d->Combo2->currentText(), U8("趣味"));
}

// A typed name is held to the 20 bytes of the category line, never splitting a
// character; a longer name read from a file shows and stays whole until edited.
TEST_F(FormMemoTest, NameBoxHoldsATypedNameTo20Bytes)
{
    const std::string longName = Sjis::SJ("長い分類名は二十バイトを越えて続きます"); // 38 bytes
    PutMemo({"な", "x", "from a file"});
    Store.Record[0].CategoryName = longName;
    FormMain* f = Open();
    struct Case
    {
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst"},
        {"あいうえおかきくけこさし", "あいうえおかきくけこ"},
        {"xあいうえおかきくけこ", "xあいうえおかきくけ"}, // 21 bytes: the last character goes whole
        {"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆ", "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄ"},
        // Characters without a Shift-JIS form stay, counted as 2, for the message on storing.
        {"한글한글한글한글한글한글", "한글한글한글한글한글"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto d = Dialog(0);
        Type(d->Combo2->lineEdit(), U8(c.typed));
        EXPECT_EQ(d->Combo2->currentText(), U8(c.kept));
        // A paste over the whole box is cut the same way.
        d->Combo2->lineEdit()->selectAll();
        d->Combo2->lineEdit()->insert(U8(c.typed));
        EXPECT_EQ(d->Combo2->currentText(), U8(c.kept));
    }

    // The entry from the file: picked, it shows whole and is stored as it was.
    auto d = Dialog(0);
    d->Combo2->setCurrentIndex(0);
    emit d->Combo2->activated(0);
    EXPECT_EQ(d->Combo2->currentText(), ToQ(longName));
    EXPECT_EQ(d->Combo1->currentText(), U8("な"));
    d->Text1->setPlainText(U8("new"));
    d->Command1->click();
    ASSERT_EQ(Store.RecordCount, 2);
    EXPECT_EQ(Store.Record[1].CategoryName, longName);

    // Modify keeps it too; typing one more character brings it within the limit.
    ClickRow(f->List1, 0);
    auto m = Dialog(1);
    EXPECT_EQ(m->Combo2->currentText(), ToQ(longName));
    m->Combo1->setEditText(U8("ぬ"));
    m->Combo2->lineEdit()->end(false);
    Type(m->Combo2->lineEdit(), U8("!"));
    std::string name;
    ASSERT_TRUE(m->Boxes->Name(name));
    EXPECT_LE(name.size(), 20u);
    EXPECT_EQ(name, longName.substr(0, name.size()));
}

// The name the box takes from the memos without a code is theirs, whole, even
// where it is longer than a typed name may be.
TEST_F(FormMemoTest, NameOfTheMemosWithoutACodeShowsWhole)
{
    const std::string longName = Sjis::SJ("長い分類名は二十バイトを越えて続きます");
    PutMemo({"　", "未分類", "hidden", true}); // the table's entry carries this name
    PutMemo({"　", "x", "shown"});
    Store.Record[1].CategoryName = longName;
    Open();
    auto d = Dialog(0);
    Type(d->Combo2->lineEdit(), U8("別"));
    EXPECT_EQ(d->Combo2->currentText(), ToQ(longName));
    d->Text1->setPlainText(U8("new"));
    d->Command1->click();
    ASSERT_EQ(Store.RecordCount, 3);
    EXPECT_EQ(Store.Record[2].CategoryName, longName);
}

TEST_F(FormMemoTest, StoresANewMemo)
{
    FormMain* f = OpenStandard();
    auto d = Dialog(0);
    d->Combo2->setEditText(U8("新\"分類"));
    // Double quotes are stored as single quotes in the code, the name and the text alike, so the
    // main window later shows '引用' and not the text as it was typed.
    d->Combo1->setEditText(U8("\""));
    d->Text1->setPlainText(U8("一行目 \"引用\"\n二行目"));
    d->Command1->click();
    EXPECT_FALSE(d->isVisible());
    ASSERT_EQ(Store.RecordCount, 6);
    // The five standard memos fill slots 0 to 4, so a new one lands in slot 5 whatever its
    // category.
    const MemoRecord& r = Store.Record[5];
    EXPECT_EQ(r.Tag, "D");
    EXPECT_EQ(r.Secret, " ");
    EXPECT_EQ(r.CategoryCode, "'");
    EXPECT_EQ(r.CategoryName, S("新'分類"));
    EXPECT_EQ(r.Text, S("一行目 '引用'\x1f二行目"));
    EXPECT_TRUE(f->Dirty);
    EXPECT_EQ(Store.VisibleCount, 6);
    // The all list shows it selected.
    EXPECT_EQ(f->List1->currentItem()->text(), U8("一行目 '引用'"));
    EXPECT_EQ(f->Text1->toPlainText(), U8("一行目 '引用'\n二行目"));
}

TEST_F(FormMemoTest, EmptyCodeIsTheBlankCode)
{
    FormMain* f = OpenStandard();
    // The list showing when the memo is stored decides what is shown afterwards: from the all list
    // it stays the all list, from the category list it becomes the list of the memo's own
    // category.
    f->Bunrui_Botn->click();
    auto d = Dialog(0);
    d->Text1->setPlainText(U8("コードなし"));
    d->Command1->click();
    EXPECT_EQ(Store.Record[5].CategoryCode, S("　"));
    // Filed first; from the category list the memo's category is shown.
    EXPECT_EQ(Store.VisibleIndex[0], 5);
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("コードなし")}));
}

TEST_F(FormMemoTest, ModifyStoresIntoTheSameSlot)
{
    FormMain* f = OpenStandard();
    f->Bunrui_Botn->click();
    // Row 1 of the category list is あ. The next button opens that category's own list, where rows
    // 0 and 1 are slots 0 and 1.
    ClickRow(f->List1, 1);
    f->KobetuBotn->click();
    ClickRow(f->List1, 1); // slot 1
    auto d = Dialog(1);
    d->Text1->setPlainText(U8("出張は中止"));
    Pick(d->Combo1, 2); // move it to か
    d->Command1->click();
    EXPECT_EQ(Store.RecordCount, 5);
    EXPECT_EQ(Store.Record[1].Text, S("出張は中止"));
    EXPECT_EQ(Store.Record[1].CategoryCode, S("か"));
    EXPECT_EQ(Store.Record[1].CategoryName, S("買い物"));
    // The individual list of its new category, the memo selected.
    EXPECT_EQ(f->Label2->text(), U8("か"));
    // The memo keeps slot 1 when its category changes, and it is listed ahead of slots 2 and 3,
    // which were in か before it.
    EXPECT_EQ(ListTexts(f->List1), QStringList({U8("出張は中止"), U8("牛乳"), U8("卵")}));
    EXPECT_EQ(f->List1->currentRow(), 0);
}

TEST_F(FormMemoTest, RefusesAnEmptyMemoAndCharactersShiftJisCannotHold)
{
    OpenStandard();
    auto d = Dialog(0);
    d->Command1->click();
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text, "メモ内容を入力してください");
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbQuestion);
    EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);
    EXPECT_TRUE(d->isVisible());

    // The emoji and € have no Shift-JIS form, while the kanji and と do. The Hangul goes into the
    // name box, so the check must cover both fields in one go.
    const QString text = U8("絵文字😀と€");
    d->Text1->setPlainText(text);
    d->Combo2->setEditText(U8("한글"));
    d->Command1->click();
    // Recording is not restarted, so the first refusal still counts and this one is the second.
    ASSERT_EQ(Platform::RecordedMessages().size(), 2u);
    const std::string msg = Platform::RecordedMessages()[1].Text;
    // The message has to name each refused character, from the text and from the name, so the user
    // can find them. The dialog stays open with the text untouched.
    for (const char* c : {"😀", "€", "한", "글"}) {
        EXPECT_NE(msg.find(c), std::string::npos) << c << " in " << msg;
    }
    EXPECT_EQ(Platform::RecordedMessages()[1].Flags, Platform::vbExclamation);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Text1->toPlainText(), text); // nothing cut
    EXPECT_EQ(Store.RecordCount, 5);
    EXPECT_FALSE(w->Dirty);
}

TEST_F(FormMemoTest, ByteLimitHoldsForTypingAndPasting)
{
    OpenStandard();
    auto d = Dialog(0);
    d->Text1->setPlainText(QString(998, QLatin1Char('a')));
    d->Text1->moveCursor(QTextCursor::End);
    Type(d->Text1, U8("あい")); // あ fits (1000), い does not
    EXPECT_EQ(d->Text1->toPlainText(), QString(998, QLatin1Char('a')) + U8("あ"));
    Type(d->Text1, QStringLiteral("\n")); // a line break counts 2
    EXPECT_EQ(MemoTextEdit::ByteLength(d->Text1->toPlainText()), 1000);

    // One byte of room: what a single Shift-JIS byte holds goes in, a line break or a full-width character not.
    struct Case
    {
        const char* typed;
        bool fits;
    };
    // Half-width ｱ is one byte in Shift-JIS, full-width Ａ is two. Each sample is one QChar, so the
    // size tells whether it went in: 1000 if so, 999 if not.
    for (const Case& c :
         {Case {"a", true}, Case {"ｱ", true}, Case {"\n", false}, Case {"あ", false}, Case {"Ａ", false}}) {
        d->Text1->setPlainText(QString(999, QLatin1Char('a')));
        d->Text1->moveCursor(QTextCursor::End);
        Type(d->Text1, U8(c.typed));
        EXPECT_EQ(d->Text1->toPlainText().size(), c.fits ? 1000 : 999) << c.typed;
    }

    d->Text1->setPlainText(QString(990, QLatin1Char('a')));
    d->Text1->moveCursor(QTextCursor::End);
    // 990 bytes leave room for 10, and six kanji need 12, so the paste is cut after the fifth. The
    // second paste finds no room and must leave the length at 1000.
    Platform::Clipboard::SetQText(U8("一二三四五六"));
    d->PasteMenu_Click();
    EXPECT_EQ(d->Text1->toPlainText(), QString(990, QLatin1Char('a')) + U8("一二三四五"));
    d->Text1->paste(); // the context menu and Ctrl+V take the same road
    EXPECT_EQ(MemoTextEdit::ByteLength(d->Text1->toPlainText()), 1000);

    // A word committed by the input method is cut to the room left.
    d->Text1->setPlainText(QString(996, QLatin1Char('a')));
    d->Text1->moveCursor(QTextCursor::End);
    // Committed text arrives as an input method event and not as key presses, so the limit has to
    // hold on this path too. 996 bytes leave 4, enough for two of the three kana.
    QInputMethodEvent commit;
    commit.setCommitString(U8("あいう"));
    QApplication::sendEvent(d->Text1, &commit);
    EXPECT_EQ(d->Text1->toPlainText(), QString(996, QLatin1Char('a')) + U8("あい"));

    // Replacing a selection frees its bytes.
    QTextCursor c = d->Text1->textCursor();
    // The text is full at 1000 bytes. Selecting the first four letters frees 4, just what 漢字
    // needs, so the typing is accepted and the length comes back to 1000.
    c.setPosition(0);
    c.setPosition(4, QTextCursor::KeepAnchor);
    d->Text1->setTextCursor(c);
    Type(d->Text1, U8("漢字"));
    EXPECT_TRUE(d->Text1->toPlainText().startsWith(U8("漢字aaa")));
    EXPECT_EQ(MemoTextEdit::ByteLength(d->Text1->toPlainText()), 1000);
}

TEST_F(FormMemoTest, LongMemoOpensWhole)
{
    const std::string longText(1500, 'x');
    // 1500 bytes is over the 1000 that typing may reach. The limit applies to what is put in, not
    // to what is loaded, so opening and storing such a memo must not shorten it.
    PutMemo({"あ", "仕事", longText.c_str()});
    FormMain* f = Open();
    ClickRow(f->List1, 0);
    auto d = Dialog(1);
    EXPECT_EQ(d->Text1->toPlainText().size(), 1500);
    d->Command1->click();
    EXPECT_EQ(Store.Record[0].Text, longText);
}

TEST_F(FormMemoTest, SecretFlagOnlyWhileSecretMemosAreShown)
{
    OpenStandard();
    {
        auto d = Dialog(0);
        EXPECT_FALSE(d->ChkSecret->isEnabled());
        d->Text1->setPlainText(QStringLiteral("a"));
        d->Command1->click();
        EXPECT_EQ(Store.Record[5].Secret, " ");
    }
    // The flag is set before the second dialog is built, and that dialog has the check box
    // enabled. The first memo went to slot 5, so this one goes to slot 6.
    Store.SecretShown = true;
    auto d = Dialog(0);
    EXPECT_TRUE(d->ChkSecret->isEnabled());
    d->ChkSecret->setChecked(true);
    d->Text1->setPlainText(QStringLiteral("b"));
    d->Command1->click();
    EXPECT_EQ(Store.Record[6].Secret, "*");
}

TEST_F(FormMemoTest, CancelStoresNothing)
{
    FormMain* f = OpenStandard();
    auto d = Dialog(0);
    d->Text1->setPlainText(QStringLiteral("draft"));
    Key(d.get(), Qt::Key_Escape); // no cancel button: Esc keeps the dialog
    EXPECT_TRUE(d->isVisible());
    d->Command2->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(Store.RecordCount, 5);
    EXPECT_FALSE(f->Dirty);
}

TEST_F(FormMemoTest, EditMenuActsOnTheText)
{
    OpenStandard();
    auto d = Dialog(0);
    d->Text1->setPlainText(QStringLiteral("abcdef"));
    QTextCursor c = d->Text1->textCursor();
    c.setPosition(1);
    c.setPosition(3, QTextCursor::KeepAnchor);
    d->Text1->setTextCursor(c);
    // With the focus in the code box, the menu items must still act on the memo text and not on
    // the focused box.
    d->Combo1->setFocus();
    d->CopyMenu->trigger();
    EXPECT_EQ(Platform::Clipboard::QText(), QStringLiteral("bc"));
    // Positions 1 to 3 of "abcdef" hold "bc". Removing them gives "adef" with the cursor at 1, so
    // pasting there restores the text.
    d->DelMenu->trigger();
    EXPECT_EQ(d->Text1->toPlainText(), QStringLiteral("adef"));
    EXPECT_EQ(Platform::Clipboard::QText(), QStringLiteral("bc"));
    d->PasteMenu->trigger();
    EXPECT_EQ(d->Text1->toPlainText(), QStringLiteral("abcdef"));

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d$")).match(FormMemo::DateText()).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(FormMemo::TimeText()).hasMatch());
    // textCursor returns a copy, so a changed selection has no effect until it is handed back with
    // setTextCursor.
    c = d->Text1->textCursor();
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    d->Text1->setTextCursor(c);
    d->DateMenu->trigger();
    // Date and time are 8 characters each. The date replaces the two selected letters, 6 - 2 + 8 =
    // 12, and the time goes in beside it with nothing selected, giving 20.
    EXPECT_EQ(d->Text1->toPlainText().size(), 6 - 2 + 8);
    EXPECT_TRUE(d->Text1->toPlainText().endsWith(QStringLiteral("cdef")));
    d->TimeMenu->trigger();
    EXPECT_EQ(d->Text1->toPlainText().size(), 6 - 2 + 16);
}

TEST_F(FormMemoTest, ResizeAnchorsAndRemembersTheSize)
{
    OpenStandard();
    QSize base;
    QSize chosen;
    {
        auto d = Dialog(0);
        base = d->size();
        const QRect text = d->Text1->geometry();
        const QPoint ok = d->Command1->pos();
        const QPoint chk = d->ChkSecret->pos();
        const QPoint code = d->Picture1->pos();
        // Growing by 60 and 40 shows what each part is tied to: the text box stretches both ways,
        // the store button follows the bottom right corner, the check box follows the bottom edge
        // alone, and the code box stays put.
        d->resize(base.width() + 60, base.height() + 40);
        Pump();
        EXPECT_EQ(d->Text1->width(), text.width() + 60);
        EXPECT_EQ(d->Text1->height(), text.height() + 40);
        EXPECT_EQ(d->Command1->pos(), ok + QPoint(60, 40));
        EXPECT_EQ(d->ChkSecret->pos(), chk + QPoint(0, 40));
        EXPECT_EQ(d->Picture1->pos(), code);
        EXPECT_NEAR(Platform::TwipsToPixelsX(d->Line9->X2), d->width(), 1);

        // Below the design width or 80 % of the design height: back to the limits.
        d->setMinimumSize(0, 0);
        d->resize(base.width() - 50, base.height() / 2);
        Pump();
        EXPECT_EQ(d->width(), base.width());
        EXPECT_NEAR(d->height(), base.height() * 0.8, 2);

        d->resize(base.width() + 90, base.height() + 75);
        Pump();
        chosen = d->size();
        d->Command2->click();
    }
    const std::string bytes = ReadBytes(Ini());
    // The size is kept in twips, rounded to whole numbers, and is written although the dialog was
    // cancelled. The next dialog converts it back and must come out at the same pixel size.
    EXPECT_NE(bytes.find("D_Height=" + Sjis::NumText(std::lround(Platform::PixelsToTwipsY(chosen.height())))),
              std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("D_Width=" + Sjis::NumText(std::lround(Platform::PixelsToTwipsX(chosen.width())))),
              std::string::npos);
    auto again = Dialog(0);
    EXPECT_EQ(again->size(), chosen);
}

TEST_F(FormMemoTest, AddThroughTheMainWindowsButton)
{
    FormMain* f = OpenStandard();
    // The click on the add button does not return until the modal dialog closes, so the code that
    // fills it in has to be registered beforehand. ModalWasHandled afterwards shows that it ran.
    OnNextModal([](QWidget* d) {
        auto* memo = qobject_cast<FormMemo*>(d);
        ASSERT_NE(memo, nullptr);
        EXPECT_TRUE(memo->isModal());
        Type(memo->Text1, U8("二行\nメモ"));
        memo->Command1->click();
    });
    f->AddBotn->click();
    EXPECT_TRUE(ModalWasHandled());
    EXPECT_EQ(Store.Record[5].Text, S("二行\x1f") + S("メモ"));
    EXPECT_EQ(f->List1->currentItem()->text(), U8("二行"));
}

TEST_F(FormMemoTest, UntouchedFieldsKeepTheirBytes)
{
    // Bytes that do not decode, and a character with two Shift-JIS forms (NEC and IBM ①-like rows).
    const std::string oddText = std::string("ab\x82") + "\xff" + "\xed\x40"; // lone lead, an IBM duplicate
    const std::string oddName = std::string("\xfa\x40") + "x";
    PutMemo({"あ", "仕事", "y"});
    // The bytes are written straight into the record, past any conversion from UTF-8, and before
    // Open, so that the window starts out with them.
    Store.Record[0].Text = oddText;
    Store.Record[0].CategoryName = oddName;
    FormMain* f = Open();
    ClickRow(f->List1, 0);
    auto d = Dialog(1);
    d->ChkSecret->setChecked(false);
    d->Command1->click();
    EXPECT_FALSE(d->isVisible());
    // Encoding the displayed text again could not bring back bytes that did not decode, and might
    // choose the other form of a doubled character. A field the user left alone must therefore
    // keep its stored bytes.
    EXPECT_EQ(Store.Record[0].Text, oddText);
    EXPECT_EQ(Store.Record[0].CategoryName, oddName);
    EXPECT_EQ(Store.Record[0].CategoryCode, S("あ"));
}

namespace {

// Focus leaving a box the way a user moves on: Tab, Return, a click in the other box.
enum class Leave
{
    Tab,
    Return,
    ClickOtherBox
};

// Keyboard focus takes effect in the active window, and activation comes from the window system
// some time after the request. The loop waits for it up to 200 times 10 ms, then goes on either
// way.
void FocusInto(QWidget* window, QWidget* box)
{
    window->activateWindow();
    for (int k = 0; k < 200 && QApplication::activeWindow() != window; ++k) {
        Pump(10);
    }
    box->setFocus(Qt::TabFocusReason);
    Pump();
}

void LeaveBox(QWidget* window, QComboBox* other, Leave how)
{
    switch (how) {
    case Leave::Tab:
        WindowKey(window, Qt::Key_Tab);
        break;
    case Leave::Return:
        // Return is sent while the typed box still has the focus, since that is where an editable
        // combo box may act on it. It does not move on by itself, so the focus is set afterwards.
        WindowKey(window, Qt::Key_Return);
        other->setFocus(Qt::TabFocusReason);
        break;
    case Leave::ClickOtherBox:
        other->setFocus(Qt::MouseFocusReason);
        break;
    }
    Pump();
}

} // namespace

// An editable combo box can take typed text that equals an entry as that entry being chosen once
// editing ends. Here that would overwrite the other box, so each way of leaving is tried against
// each case.
TEST_F(FormMemoTest, LeavingABoxOnAnEntrysTextIsNoPick)
{
    FormMain* f = OpenStandard();
    struct Case
    {
        const char* what;
        int mode; // 1: modify the memo of slot 1 (あ 仕事)
        bool typeCode; // else the name box is typed
        const char* code; // the code box's text before the typing (or typed)
        const char* name;
        const char* typed;
    };
    const std::vector<Case> cases = {
        {"an existing code over a new memo", 0, true, "", "何か", "か"},
        {"an existing code over another category", 1, true, "あ", "仕事", "か"},
        {"a new code with an existing name", 0, false, "た", "", "仕事"},
    };
    for (const Case& c : cases) {
        for (Leave how : {Leave::Tab, Leave::Return, Leave::ClickOtherBox}) {
            const char* const ways[] = {"Tab", "Return", "a click in the other box"};
            SCOPED_TRACE(std::string(c.what) + ", leaving by " + ways[static_cast<int>(how)]);
            Platform::StartRecording();
            if (c.mode == 1) {
                ClickRow(f->List1, 2); // slot 1
            }
            auto d = Dialog(c.mode);
            QComboBox* typedBox = c.typeCode ? d->Combo1 : d->Combo2;
            QComboBox* otherBox = c.typeCode ? d->Combo2 : d->Combo1;
            if (!c.typeCode) {
                // た is in no memo, so the name stays free. With an existing code, typing in the
                // name box would be undone by the rule that the code decides the name.
                d->Combo1->setEditText(U8(c.code));
            }
            d->Combo2->setEditText(U8(c.name));
            FocusInto(d.get(), typedBox);
            Retype(typedBox, U8(c.typed));
            // Read after the typing and before the focus moves, so a difference can come from
            // leaving the box alone and not from the rules that act while typing.
            const QString otherBefore = otherBox->currentText();
            LeaveBox(d.get(), otherBox, how);
            EXPECT_EQ(typedBox->currentText().toStdString(), c.typed);
            EXPECT_EQ(otherBox->currentText().toStdString(), otherBefore.toStdString());
            // Typing an existing code warns once and leaving must not warn again. A typed name
            // gives no warning at all.
            EXPECT_EQ(Platform::RecordedMessages().size(), c.typeCode ? 1u : 0u);
            d->Command2->click();
        }
    }
}

TEST_F(FormMemoTest, TheWarningBoxTakingTheFocusLeavesTheName)
{
    OpenStandard();
    auto d = Dialog(0);
    d->Combo2->setEditText(U8("何か"));
    FocusInto(d.get(), d->Combo1);
    // The real box, which takes the focus from the code box while it warns.
    Platform::StopRecording();
    Platform::InstallQtHandlers();
    QString warned;
    // The message box runs its own event loop inside Retype, so the test cannot go on until it
    // closes. The timer fires within that loop, notes the text and closes the box.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warned = box->text();
            box->close();
        }
    });
    closer.start();
    Retype(d->Combo1, U8("か"));
    closer.stop();
    // The Qt handlers are taken out again so that later tests do not get real message boxes, which
    // would wait for a user.
    Platform::SetMsgBoxHandler(nullptr);
    Platform::SetBeepHandler(nullptr);
    Platform::SetYieldHook(nullptr);
    Platform::SetBusyHooks(nullptr, nullptr);
    Pump(20);
    EXPECT_EQ(warned.toStdString(), "同一の分類コードが既にあります");
    EXPECT_EQ(d->Combo1->currentText().toStdString(), "か");
    EXPECT_EQ(d->Combo2->currentText().toStdString(), "何か");
    // A second, ordinary loss of focus after the warning must not count as a pick of か either, or
    // the name would turn into 買い物.
    d->Combo2->setFocus();
    Pump();
    EXPECT_EQ(d->Combo2->currentText().toStdString(), "何か");
}

TEST_F(FormMemoTest, APickFromTheOpenListIsStillAPick)
{
    OpenStandard();
    auto d = Dialog(0);
    // Starting from a new code with a name of its own, both boxes must change, so the result
    // cannot be left over from the typing.
    Retype(d->Combo1, U8("さ"));
    d->Combo2->setEditText(U8("新しい分類"));
    FocusInto(d.get(), d->Combo1);
    d->Combo1->showPopup();
    Pump(50);
    QAbstractItemView* list = d->Combo1->view();
    ASSERT_TRUE(list->isVisible());
    // visualRect is in the coordinates of the list's viewport, so the click goes to the viewport
    // and not to the view. Row 2 is か.
    const QRect row = list->visualRect(list->model()->index(2, 0));
    MouseClick(list->viewport(), row.center());
    Pump(50);
    EXPECT_EQ(d->Combo1->currentText().toStdString(), "か");
    EXPECT_EQ(d->Combo2->currentText().toStdString(), "買い物");
}

TEST_F(FormMemoTest, AltWithAKeyThatIsNoAccessKeyTypesNothing)
{
    OpenStandard();
    auto d = Dialog(0);
    struct AltKey
    {
        int key;
        const char* text;
    };
    // 日付(D) and 時間(M) are items of the closed edit menu; X is nothing's.
    const AltKey keys[] = {{Qt::Key_D, "d"}, {Qt::Key_M, "m"}, {Qt::Key_X, "x"}};
    for (QWidget* box : std::initializer_list<QWidget*> {d->Text1, d->Combo1, d->Combo2}) {
        SCOPED_TRACE(box->objectName().toStdString());
        FocusInto(d.get(), box);
        // A combo box takes its typing through the line edit inside it, while the memo text takes
        // it directly.
        QWidget* typedInto = box == d->Text1 ? box : static_cast<QComboBox*>(box)->lineEdit();
        Type(typedInto, QStringLiteral("abc"));
        for (const AltKey& k : keys) {
            // The key goes to the dialog's window with the box focused, as from a keyboard. If
            // Alt+D typed its letter, "abc" would become "abcd".
            TestSupport::WindowKey(d.get(), k.key, Qt::AltModifier);
            Pump();
        }
        const QString typed = box == d->Text1 ? d->Text1->toPlainText() : static_cast<QComboBox*>(box)->currentText();
        EXPECT_EQ(typed.toStdString(), "abc");
    }
    EXPECT_TRUE(d->isVisible());
    // The dialog's access keys still act, given the same way.
    TestSupport::WindowKey(d.get(), Qt::Key_C, Qt::AltModifier);
    Pump(250);
    EXPECT_FALSE(d->isVisible());
}
