// Pasting text written elsewhere into the memo entry dialog: line ends of
// other systems, and the byte limit counted on what the memo will hold.
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/memostore.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/state.h"
#include "ui/formmain.h"
#include "ui/formmemo.h"

#include <QApplication>
#include <QPushButton>
#include <QTextCursor>

using namespace TestSupport;

namespace {

class MemoPasteTest : public MainWindowTest
{
protected:
    std::unique_ptr<FormMemo> AddDialog()
    {
        PutMemo({"あ", "仕事", "会議"});
        Open();
        w->MemoDialogMode = 0;
        auto d = std::make_unique<FormMemo>(w.get());
        d->show();
        QApplication::processEvents();
        return d;
    }
};

TEST_F(MemoPasteTest, ForeignLineEndsBecomeOneLineBreakEach)
{
    struct Case
    {
        const char* clip;
        const char* stored; // Shift-JIS bytes as UTF-8, 0x1F = line break
    };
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
        ResetStore();
        w.reset();
        auto d = AddDialog();
        Platform::Clipboard::SetQText(QString::fromUtf8(c.clip));
        d->PasteMenu_Click();
        d->Command1->click();
        ASSERT_EQ(Store.RecordCount, 2) << c.clip;
        EXPECT_EQ(Store.Record[1].Text, std::string(c.stored)) << c.clip;
    }
}

TEST_F(MemoPasteTest, WindowsTextThatFitsIsPastedWhole)
{
    auto d = AddDialog();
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
    EXPECT_EQ(MemoTextEdit::ByteLength(d->Text1->toPlainText()), 998);
    EXPECT_TRUE(d->Text1->toPlainText().endsWith(QString(98, QLatin1Char('j'))));
    d->Text1->clear();
    d->Text1->paste(); // Ctrl+V and the context menu take the same road
    EXPECT_EQ(MemoTextEdit::ByteLength(d->Text1->toPlainText()), 998);
}

TEST_F(MemoPasteTest, LoneCarriageReturnsCannotPassTheLimit)
{
    auto d = AddDialog();
    d->Text1->setPlainText(QString(996, QLatin1Char('x')));
    d->Text1->moveCursor(QTextCursor::End);
    Platform::Clipboard::SetQText(QStringLiteral("\r\r\r\r"));
    d->PasteMenu_Click();
    EXPECT_LE(MemoTextEdit::ByteLength(d->Text1->toPlainText()), 1000);
    EXPECT_EQ(d->Text1->toPlainText(), QString(996, QLatin1Char('x')) + QStringLiteral("\n\n"));
}

} // namespace
