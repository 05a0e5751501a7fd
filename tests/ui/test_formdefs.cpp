// The import categories dialog: the code check, the byte limits, OK and Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "import/importer.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/qt_modal.h"
#include "ui/formdefs.h"
#include "ui/formmain.h"
#include "ui/lineshape.h"

using TestSupport::MainWindow;
using TestSupport::ReadBytes;
using TestSupport::S;

namespace {

// Comparisons go through the Shift-JIS bytes that FromQ yields, the form in which the window and
// the settings file hold these values. A failed conversion marks the test as failed but does not
// stop it, so the caller still gets whatever FromQ left in the string.
std::string Sjis(const QLineEdit* box)
{
    std::string s;
    EXPECT_TRUE(FromQ(box->text(), s));
    return s;
}

// The four values all differ, so a box bound to the wrong key, or a code swapped with a name,
// shows up as a mismatch.
const std::string Ini = "[Import]\r\nText_C=" + S("て") + "\r\nText_M=" + S("文書") + "\r\nLog_C=" + S("ろ")
    + "\r\nLog_M=" + S("会議室") + "\r\n";

} // namespace

// The window reads the settings first and the dialog takes its values from the window. Text1 and
// Text2 hold the text file code and name, Text3 and Text4 those of the log.
TEST(FormDefSetTest, ShowsTheValuesInMemory)
{
    MainWindow w(Ini);
    EXPECT_EQ(w->Text_C, S("て"));
    FormDefSet d(w.get());
    EXPECT_EQ(d.windowTitle(), U8("デフォルト分類設定"));
    EXPECT_EQ(d.Label2->text(), U8("一般テキストファイル分類"));
    EXPECT_EQ(d.Label3->text(), U8("分類コード"));
    EXPECT_EQ(d.Label4->text(), U8("分類名"));
    EXPECT_EQ(d.Label5->text(), U8("ログ・ファイル分類"));
    EXPECT_EQ(d.Label6->text(), U8("分類コード"));
    EXPECT_EQ(d.Label7->text(), U8("分類名"));
    EXPECT_EQ(d.CmdOk->text(), "OK");
    EXPECT_TRUE(d.CmdOk->isDefault());
    EXPECT_EQ(d.CmdCancel->text(), "Cancel");
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "fixed border";
    EXPECT_EQ(Sjis(d.Text1), S("て"));
    EXPECT_EQ(Sjis(d.Text2), S("文書"));
    EXPECT_EQ(Sjis(d.Text3), S("ろ"));
    EXPECT_EQ(Sjis(d.Text4), S("会議室"));
}

TEST(FormDefSetTest, FirstStartShowsEmptyCodeBoxes)
{
    MainWindow w;
    EXPECT_EQ(w->Log_C, S("　"));
    EXPECT_EQ(w->Text_C, S("　"));
    FormDefSet d(w.get());
    // The blank code is not one of the 55, so the check empties the box.
    EXPECT_EQ(d.Text1->text(), "");
    EXPECT_EQ(d.Text3->text(), "");
    EXPECT_EQ(d.Text2->text(), "");
    EXPECT_EQ(d.Text4->text(), "");
}

// A refused character leaves a valid one in place: "あa" keeps あ, "あい" keeps the first, and "aあ"
// ends as あ because the a leaves nothing behind.
TEST(FormDefSetTest, CodeBoxHoldsAValidCodeOrNothing)
{
    struct Case
    {
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"あ", "あ"}, {"ん", "ん"}, {"０", "０"},   {"９", "９"},  {"a", ""},     {"ア", ""}, {"ゐ", ""},
        {"　", ""},   {"A", ""},    {"あい", "あ"}, {"aあ", "あ"}, {"あa", "あ"}, {"ｱ", ""},  {"亜", ""},
    };
    MainWindow w;
    FormDefSet d(w.get());
    for (QLineEdit* box : {d.Text1, d.Text3}) {
        for (const Case& c : cases) {
            box->clear();
            TestSupport::Type(box, U8(c.typed));
            EXPECT_EQ(box->text(), U8(c.kept)) << c.typed;
        }
        // Setting the text from code sends no key event, so a check tied to typing alone would let
        // this x through.
        box->setText(QStringLiteral("x"));
        EXPECT_EQ(box->text(), "") << "every change is checked";
    }
}

// The name boxes hold 20 bytes, not 20 characters: a half-width character costs one byte and a
// full-width one two.
TEST(FormDefSetTest, ByteLimitsCountShiftJisBytes)
{
    MainWindow w;
    FormDefSet d(w.get());
    for (QLineEdit* box : {d.Text2, d.Text4}) {
        box->clear();
        TestSupport::Type(box, QString(25, QChar('n')));
        EXPECT_EQ(Sjis(box), std::string(20, 'n'));

        box->clear();
        TestSupport::Type(box, U8("あいうえおかきくけこさし"));
        EXPECT_EQ(Sjis(box), S("あいうえおかきくけこ")) << "ten full-width characters are 20 bytes";

        box->clear();
        // The 19 letters leave one byte free and あ needs two, so it is dropped whole instead of
        // leaving half a character behind.
        TestSupport::Type(box, U8("abcdefghijklmnopqrsあ"));
        EXPECT_EQ(Sjis(box), "abcdefghijklmnopqrs") << "a double-byte character that does not fit is refused";

        box->clear();
        // The emoji is two UTF-16 units in a QString, and both have to go. The c typed after it is
        // still accepted.
        TestSupport::Type(box, U8("ab😀c"));
        EXPECT_EQ(box->text(), "abc") << "no Shift-JIS form";

        // A paste keeps what fits, in front of the cursor.
        box->setText(QStringLiteral("12345678901234567"));
        // 17 characters leave room for three. Of the seven inserted at position 5, ABC stays, the
        // old tail from 6 onwards is untouched, and the cursor ends at 5 + 3 = 8.
        box->setCursorPosition(5);
        box->insert(QStringLiteral("ABCDEFG"));
        EXPECT_EQ(box->text(), "12345ABC678901234567");
        EXPECT_EQ(box->cursorPosition(), 8);
    }
}

// The dialog is destroyed at the end of the inner block, so the checks after it see what OK left
// in the window and in the file.
TEST(FormDefSetTest, OkStoresAndWritesAllFour)
{
    MainWindow w(Ini);
    {
        FormDefSet d(w.get());
        d.Text1->clear();
        TestSupport::Type(d.Text1, U8("あ"));
        d.Text2->setText(U8("テキスト\"A\""));
        d.Text3->clear();
        d.Text4->setText(QStringLiteral("logs"));
        d.CmdOk->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(w->Text_C, S("あ"));
    EXPECT_EQ(w->Text_M, S("テキスト'A'")) << "a quote would break the memo file";
    EXPECT_EQ(w->Log_C, "");
    EXPECT_EQ(w->Log_M, "logs");
    const std::string ini = w.IniPath();
    // The default "?" tells an absent key from one with an empty value, which matters for Log_C
    // below.
    EXPECT_EQ(GetPrivateProfileString("Import", "Text_C", "?", 50, ini), S("あ"));
    EXPECT_EQ(GetPrivateProfileString("Import", "Text_M", "?", 50, ini), S("テキスト'A'"));
    EXPECT_EQ(GetPrivateProfileString("Import", "Log_C", "?", 50, ini), "") << "written with an empty value";
    EXPECT_EQ(GetPrivateProfileString("Import", "Log_M", "?", 50, ini), "logs");
    // The next start reads the emptied code as the blank code again.
    EXPECT_EQ(ReadImportDefaults(ini).Log_C, S("　"));
}

// All the bytes of the file are compared, so even rewriting the same values in another layout
// would fail.
TEST(FormDefSetTest, CancelChangesNothing)
{
    MainWindow w(Ini);
    const std::string before = ReadBytes(w.IniPath());
    {
        FormDefSet d(w.get());
        d.Text1->clear();
        d.Text2->setText(QStringLiteral("x"));
        d.Text4->clear();
        d.CmdCancel->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    EXPECT_EQ(w->Text_C, S("て"));
    EXPECT_EQ(w->Text_M, S("文書"));
    EXPECT_EQ(w->Log_M, S("会議室"));
    EXPECT_EQ(ReadBytes(w.IniPath()), before);
}

TEST(FormDefSetTest, MenuOpensTheDialogModally)
{
    MainWindow w;
    bool handled = false;
    // The handler has to be set up before the menu call, because that call returns after the modal
    // dialog has closed.
    TestSupport::WhenModal<QWidget>([&](QWidget* dialog) {
        auto* d = qobject_cast<FormDefSet*>(dialog);
        // A failed ASSERT in a lambda leaves just the lambda. The flag handled then stays false,
        // and the check after the menu call fails as well.
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->isModal());
        TestSupport::Type(d->Text3, U8("に"));
        d->Text4->setText(U8("ログ"));
        d->CmdOk->click();
        handled = true;
    });
    w->Menu_Inp_BSet_Click();
    EXPECT_TRUE(handled);
    EXPECT_EQ(w->Log_C, S("に"));
    EXPECT_EQ(w->Log_M, S("ログ"));
    EXPECT_EQ(GetPrivateProfileString("Import", "Log_C", "?", 50, w.IniPath()), S("に"));
}

TEST(FormDefSetTest, ControlsFitInsideTheBorderWithoutOverlapping)
{
    MainWindow w;
    FormDefSet d(w.get());
    const std::vector<QWidget*> controls = {d.Label2, d.Label3, d.Text1,  d.Label4, d.Text2, d.Label5,
                                            d.Label6, d.Text3,  d.Label7, d.Text4,  d.CmdOk, d.CmdCancel};
    // The outer border lines give the frame: the top left corner comes from LineW[0], the bottom
    // right one from Line1[0].
    const QRect inside = QRect(d.LineW[0]->geometry().topLeft(), d.Line1[0]->geometry().bottomRight());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(inside.contains(controls[i]->geometry())) << controls[i]->objectName().toStdString();
        // Starting at i + 1 compares each pair once, 66 pairs for the 12 controls.
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " " << controls[j]->objectName().toStdString();
        }
    }
    EXPECT_LT(d.Line1[3]->geometry().bottom(), d.CmdOk->geometry().top()) << "the divider runs above the buttons";
    // A full name of ten full-width characters is seen whole.
    for (QLineEdit* box : {d.Text2, d.Text4}) {
        box->setText(U8("あいうえおかきくけこ"));
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()), box->contentsRect().width() - 4);
    }
}

// A name the user did not touch has to be stored from its original bytes. Taking it from the box
// would cut the 26 letters to 20 and could not bring back the byte pair without a character.
TEST(FormDefSetTest, UneditedNamesKeepTheirStoredBytes)
{
    // Hand-edited settings: longer than the box allows, and a byte pair without a character.
    const std::string longName = "abcdefghijklmnopqrstuvwxyz";
    const std::string oddName = S("会議") + "\x85\x40";
    MainWindow w("[Import]\r\nText_M=" + longName + "\r\nLog_C=" + S("ろ") + "\r\nLog_M=" + oddName + "\r\n");
    {
        FormDefSet d(w.get());
        EXPECT_EQ(d.Text2->text(), QString::fromStdString(longName)) << "shown whole";
        // One code is edited so that OK has a real change to store while both names stay as they
        // were.
        TestSupport::Type(d.Text1, U8("か"));
        d.CmdOk->click();
    }
    EXPECT_EQ(w->Text_C, S("か"));
    EXPECT_EQ(w->Text_M, longName);
    EXPECT_EQ(w->Log_M, oddName);
    EXPECT_EQ(GetPrivateProfileString("Import", "Text_M", "?", 50, w.IniPath()), longName);
    EXPECT_EQ(GetPrivateProfileString("Import", "Log_M", "?", 50, w.IniPath()), oddName);
    {
        // The first edit brings the long name within 20 bytes.
        FormDefSet d(w.get());
        // The cursor goes to the end without selecting, so backspace removes one letter. The
        // remaining 25 are still over the limit, and the edit cuts them to the first 20, a to t.
        d.Text2->end(false);
        d.Text2->backspace();
        EXPECT_EQ(Sjis(d.Text2), longName.substr(0, 20));
        d.CmdOk->click();
    }
    EXPECT_EQ(w->Text_M, longName.substr(0, 20));
}

// The file starts without these keys, so its full content shows both the order of writing and that
// empty values still get their key.
TEST(FormDefSetTest, FirstOkWritesTheFourKeysInOrder)
{
    MainWindow w;
    {
        FormDefSet d(w.get());
        TestSupport::Type(d.Text3, U8("ろ"));
        d.CmdOk->click();
    }
    EXPECT_EQ(ReadBytes(w.IniPath()), "[Import]\r\nText_C=\r\nText_M=\r\nLog_C=" + S("ろ") + "\r\nLog_M=\r\n");
    // The window started with the full-width space as code. The box showed it as empty, and OK
    // stored that empty text over it.
    EXPECT_EQ(w->Text_C, "") << "the emptied blank code";
    EXPECT_EQ(w->Log_C, S("ろ"));
}
