// The Qt side of the seams the main window talks through: message box, file
// dialog, input box, clipboard, screen units, and the line control.
#include "platform/messagebox.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "platform/uihooks.h"
#include "tests/support/dialogs.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "text/sjistext.h"
#include "ui/lineshape.h"
#include "ui/twips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

// The real Qt boxes and dialogs behind the seams (the state reset around each test puts the test handlers back).
class QtSeamTest : public ::testing::Test
{
protected:
    // Runs before each test body, so the seam calls made there reach Qt widgets unless the body
    // scripts an answer.
    void SetUp() override { Platform::InstallQtHandlers(); }
    RealDialogs realDialogs;
};

// Holds copies of the box's properties, so they can be compared after MsgBox has returned,
// whatever has become of the box itself. format starts as AutoText, which differs from the
// PlainText expected, so a box that was not inspected cannot pass that check.
struct BoxSeen
{
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Standard button codes as decimal strings, in whatever order the box lists them; the test
    // sorts them before comparing.
    QStringList buttons;
    QStringList captions; // in the box's order
};

// Shows a box through the seam, records what it looks like and clicks the given button.
int ShowAndClick(const char* text, int flags, QMessageBox::StandardButton click, BoxSeen& seen)
{
    // Registered before MsgBox, because MsgBox does not return until the box is closed; the lambda
    // runs while the box is open. A failing ASSERT in here leaves the lambda only, so the rest of
    // ShowAndClick is not skipped by it.
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.format = box->textFormat();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons()) {
            seen.buttons << QString::number(box->standardButton(b));
        }
        // This fixed sequence sets the order of captions, whatever the layout on screen. A box
        // with Yes, No and Cancel gives {yes, no, cancel}, and the expected lists must be written
        // in the same order.
        for (auto sb : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel}) {
            if (QAbstractButton* b = box->button(sb)) {
                seen.captions << b->text();
            }
        }
        QAbstractButton* b = box->button(click);
        ASSERT_NE(b, nullptr);
        // The click closes the box, which lets the MsgBox call below return the answer that
        // belongs to the button.
        b->click();
    });
    const int answer = Platform::MsgBox(text, flags);
    // Shows that the answer came from a box the callback really met.
    EXPECT_TRUE(ModalWasHandled());
    return answer;
}

} // namespace

// Each row goes through ShowAndClick once: the flags choose icon and buttons, the click chooses
// the answer. The rows click different buttons, so an answer that ignored the click would not fit
// them all.
TEST_F(QtSeamTest, MessageBoxMapsFlagsToIconButtonsAndAnswers)
{
    struct Case
    {
        int flags;
        QMessageBox::Icon icon;
        std::vector<QMessageBox::StandardButton> buttons;
        QMessageBox::StandardButton click;
        int answer;
        QStringList captions;
    };
    const QString yes = U8("はい(&Y)"), no = U8("いいえ(&N)"), ok = QStringLiteral("OK"), cancel = U8("キャンセル");
    // The last row passes vbInformation without a button flag and still expects a single OK
    // button, so an icon flag alone must not change the set of buttons.
    const std::vector<Case> cases = {
        {Platform::vbOKOnly, QMessageBox::NoIcon, {QMessageBox::Ok}, QMessageBox::Ok, Platform::vbOK, {ok}},
        {Platform::vbOKCancel | Platform::vbQuestion,
         QMessageBox::Question,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::Cancel,
         Platform::vbCancel,
         {ok, cancel}},
        {Platform::vbYesNoCancel | Platform::vbExclamation,
         QMessageBox::Warning,
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
         QMessageBox::Yes,
         Platform::vbYes,
         {yes, no, cancel}},
        {Platform::vbYesNo | Platform::vbQuestion,
         QMessageBox::Question,
         {QMessageBox::Yes, QMessageBox::No},
         QMessageBox::No,
         Platform::vbNo,
         {yes, no}},
        {Platform::vbInformation, QMessageBox::Information, {QMessageBox::Ok}, QMessageBox::Ok, Platform::vbOK, {ok}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        BoxSeen seen;
        // The tags and the line break are deliberate input: as rich text the <b> would vanish and
        // the two lines would run together. The box must take the text literally, hence the
        // PlainText check below.
        EXPECT_EQ(ShowAndClick("<b>一行目</b>\n二行目", c.flags, c.click, seen), c.answer);
        EXPECT_EQ(seen.title, QStringLiteral("PALNOTE"));
        EXPECT_EQ(seen.text, U8("<b>一行目</b>\n二行目"));
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.icon, c.icon);
        QStringList expected;
        for (auto b : c.buttons) {
            expected << QString::number(b);
        }
        // Both lists are sorted as strings, not as numbers; that is enough, since only equal
        // contents matter here.
        std::sort(expected.begin(), expected.end());
        std::sort(seen.buttons.begin(), seen.buttons.end());
        EXPECT_EQ(seen.buttons, expected);
        EXPECT_EQ(seen.captions, c.captions);
    }
}

TEST_F(QtSeamTest, FileDialogTakesTheSettings)
{
    Platform::FileDialogSettings s;
    s.Save = true;
    s.DialogTitle = U8("ファイル名を付けて保存");
    // Pairs of description and pattern, all separated by bars, with a bar at the end. The two
    // pairs must become two Qt name filters, and the trailing bar must not add an empty third.
    s.Filter = QStringLiteral("Text File (*.TXT)|*.TXT|All Files (*.*)|*.*|");
    // Counts from 1, so 2 selects the second pair, "All Files", and not the one after it.
    s.FilterIndex = 2;
    s.DefaultExt = QStringLiteral("TXT");
    s.OverwritePrompt = true;
    // Declared outside the lambda so that what it reads from the open dialog can be checked after
    // Show has returned.
    QStringList filters;
    QString selected, suffix, title;
    bool confirms = false, saves = false;
    OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        filters = d->nameFilters();
        selected = d->selectedNameFilter();
        suffix = d->defaultSuffix();
        title = d->windowTitle();
        // Qt's option is the negative one, so the result is turned round: option not set means the
        // dialog asks before overwriting.
        confirms = !d->testOption(QFileDialog::DontConfirmOverwrite);
        saves = d->acceptMode() == QFileDialog::AcceptSave;
        // Rejecting stands for the user's Cancel, which must come back as an empty name together
        // with cdlCancel.
        d->reject();
    });
    int error = 0;
    EXPECT_TRUE(Platform::CommonDialog::Show(nullptr, s, &error).isEmpty());
    EXPECT_TRUE(ModalWasHandled());
    EXPECT_EQ(error, Platform::cdlCancel);
    // The pattern *.* arrives as *, because in Qt *.* would leave out names that have no dot.
    EXPECT_EQ(filters, QStringList({QStringLiteral("Text File (*.TXT)"), QStringLiteral("All Files (*)")}));
    EXPECT_EQ(selected, QStringLiteral("All Files (*)"));
    EXPECT_EQ(suffix, QStringLiteral("TXT"));
    EXPECT_EQ(title, s.DialogTitle);
    EXPECT_TRUE(confirms);
    EXPECT_TRUE(saves);

    // Open never asks about overwriting; a chosen file comes back.
    TempDir dir;
    // The file has to exist: in ExistingFile mode the dialog does not accept a name that is not
    // there.
    WriteBytes(dir.File("a.txt"), "x");
    // The same settings object is used again, so title, filters and default extension carry over
    // and only the two save options change.
    s.Save = false;
    s.OverwritePrompt = false;
    OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
        d->setDirectory(QString::fromStdString(dir.Path()));
        // selectFile leaves the name box alone once it has the focus: type the name instead.
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // fileNameEdit is the object name inside Qt's own dialog; a native dialog has no such
        // child, and the lookup would give null.
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(dir.File("a.txt")));
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(d, "accept");
    });
    EXPECT_EQ(Platform::CommonDialog::Show(nullptr, s, &error), QString::fromStdString(dir.File("a.txt")));
    EXPECT_TRUE(ModalWasHandled());
    // error still held cdlCancel from the first call, so 0 shows that a successful Show resets it.
    EXPECT_EQ(error, 0);
}

// Queued answers take the place of the Qt dialog that SetUp installed, so no modal callback is
// needed. Two calls to Show use up the two entries in the order they were queued.
TEST_F(QtSeamTest, ScriptedFileDialogAnswersInOrder)
{
    TestSupport::ScriptedFileDialog::SetNextFileName(QStringLiteral("/tmp/one.txt"));
    TestSupport::ScriptedFileDialog::SetNextCancel();
    Platform::FileDialogSettings s;
    s.DialogTitle = QStringLiteral("t");
    // Starts at a value that neither outcome uses, so the 0 below must have been written by Show.
    int error = -1;
    EXPECT_EQ(Platform::CommonDialog::Show(nullptr, s, &error), QStringLiteral("/tmp/one.txt"));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(Platform::CommonDialog::Show(nullptr, s, &error).isEmpty());
    EXPECT_EQ(error, Platform::cdlCancel);
    EXPECT_EQ(TestSupport::ScriptedFileDialog::LastSettings().DialogTitle, QStringLiteral("t"));
}

TEST_F(QtSeamTest, InputBoxMasksAndShowsPlainPrompt)
{
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString label, title;
    Qt::TextFormat format = Qt::AutoText;
    OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(d, nullptr);
        echo = d->textEchoMode();
        label = d->labelText();
        title = d->windowTitle();
        // The last label found decides the value. It must be PlainText, or the <i> in the prompt
        // would be taken as markup.
        for (QLabel* l : d->findChildren<QLabel*>()) {
            format = l->textFormat();
        }
        d->setTextValue(QStringLiteral("pw"));
        QMetaObject::invokeMethod(d, "accept");
    });
    EXPECT_EQ(Platform::InputBox::Show(nullptr, U8("<i>解除</i>\r\n入力"), U8("シークレット解除"), true),
              QStringLiteral("pw"));
    EXPECT_TRUE(ModalWasHandled());
    EXPECT_EQ(echo, QLineEdit::Password);
    // The label gets \n where the prompt had \r\n, while LastPrompt further down still returns the
    // text exactly as the caller passed it.
    EXPECT_EQ(label, U8("<i>解除</i>\n入力"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(title, U8("シークレット解除"));
    EXPECT_EQ(TestSupport::ScriptedInputBox::LastPrompt(), U8("<i>解除</i>\r\n入力"));

    // A cancelled box returns an empty string; Show has no separate error value as the file dialog
    // does.
    OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_TRUE(Platform::InputBox::Show(nullptr, QStringLiteral("p"), QStringLiteral("t"), false).isEmpty());
    EXPECT_TRUE(ModalWasHandled());

    // From here on the scripted answers replace the real box, again first in, first out, and
    // LastPrompt and LastTitle describe the latest call.
    TestSupport::ScriptedInputBox::SetNextAnswer(QStringLiteral("a"));
    TestSupport::ScriptedInputBox::SetNextAnswer(QString());
    EXPECT_EQ(Platform::InputBox::Show(nullptr, QStringLiteral("p1"), QStringLiteral("t1"), true), QStringLiteral("a"));
    EXPECT_TRUE(Platform::InputBox::Show(nullptr, QStringLiteral("p2"), QStringLiteral("t2"), true).isEmpty());
    EXPECT_EQ(TestSupport::ScriptedInputBox::LastPrompt(), QStringLiteral("p2"));
    EXPECT_EQ(TestSupport::ScriptedInputBox::LastTitle(), QStringLiteral("t2"));
}

TEST_F(QtSeamTest, ClipboardConvertsShiftJis)
{
    // The control character \x1f is part of the text and must come through the conversion
    // unchanged.
    Platform::Clipboard::SetText(S("メモ\x1f"));
    EXPECT_EQ(Platform::Clipboard::QText(), U8("メモ\x1f"));
    Platform::Clipboard::Clear();
    EXPECT_TRUE(Platform::Clipboard::QText().isEmpty());
}

TEST_F(QtSeamTest, BusyPointerAndYield)
{
    {
        // The pointer lasts as long as this object, so the inner braces are what ends it; the
        // check after them finds no override left.
        Platform::BusyCursor busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Timers and posted work still run inside a yield.
    bool ran = false;
    // A queued call is only posted here. It waits in the event queue until something processes
    // events, so ran can become true only through the yield.
    QMetaObject::invokeMethod(
        qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    Platform::YieldToUI();
    EXPECT_TRUE(ran);
}

TEST_F(QtSeamTest, TwipsAtTheLogicalDpi)
{
    const double dpi = QApplication::primaryScreen()->logicalDotsPerInchX();
    // A logical inch is 1440 twips: at 96 dpi 1440 twips are 96 pixels, which makes one pixel 15
    // twips.
    EXPECT_EQ(Platform::TwipsToPixelsX(1440), static_cast<int>(std::lround(dpi)));
    // The pixel count is cut to a whole number, so the expected value uses the same cut number. At
    // 96 dpi both sides are 1440.
    EXPECT_DOUBLE_EQ(Platform::PixelsToTwipsX(static_cast<int>(dpi)), 1440.0 * static_cast<int>(dpi) / dpi);
    const QRect screen = Platform::ScreenTwips();
    // One twip of tolerance, because QRect holds whole numbers and the converted width may have a
    // fraction.
    EXPECT_NEAR(screen.width(), Platform::PixelsToTwipsX(QApplication::primaryScreen()->geometry().width()), 1);
}

TEST_F(QtSeamTest, MemoFontHalfWidthIsEightPixelsAt96Dpi)
{
    const QFont f = MemoFont();
    // QFontInfo tells which font was really matched. With a substitute the widths below would say
    // nothing about the memo font, so the test is skipped.
    if (!QFontInfo(f).family().contains(QStringLiteral("IPAGothic"))) {
        GTEST_SKIP() << "IPAGothic is not installed";
    }
    const double dpi = QApplication::primaryScreen()->logicalDotsPerInchX();
    const QFontMetrics fm(f);
    // Scaled with the screen: 8 pixels at 96 dpi, 12 at 144 dpi.
    EXPECT_EQ(fm.horizontalAdvance(QLatin1Char('A')), static_cast<int>(std::lround(8 * dpi / 96)));
    // Full-width characters take exactly two half-width cells, which keeps columns of mixed text
    // aligned.
    EXPECT_EQ(fm.horizontalAdvance(U8("あ")), 2 * fm.horizontalAdvance(QLatin1Char('A')));
}

TEST_F(QtSeamTest, LineShapeFollowsItsEndPoints)
{
    QWidget parent;
    parent.resize(400, 300);
    LineShape line(&parent, QStringLiteral("L"), QColor(255, 0, 0), 4);
    line.SetLine(150, 300, 1500, 300); // horizontal, 4 pixels thick
    const QRect g = line.geometry();
    // Half the thickness is added around each end point. At 96 dpi the line runs from pixel 10 to
    // 100, so the widget starts at 8 and is 90 + 4 = 94 wide.
    EXPECT_EQ(g.left(), Platform::TwipsToPixelsX(150) - 2);
    EXPECT_EQ(g.width(), Platform::TwipsToPixelsX(1500) - Platform::TwipsToPixelsX(150) + 4);
    EXPECT_EQ(g.height(), 4);
    // Without this attribute the line's widget would take clicks meant for what lies beneath it.
    EXPECT_TRUE(line.testAttribute(Qt::WA_TransparentForMouseEvents));
    // The new end points are (150, 300) and (150, 1500), a vertical line; Reposition then
    // recomputes the geometry from them. At 96 dpi the height is 100 - 20 + 4 = 84 pixels.
    line.Y2 = 1500;
    line.X2 = 150;
    line.Reposition();
    EXPECT_EQ(line.geometry().width(), 4);
    EXPECT_EQ(line.geometry().height(), Platform::TwipsToPixelsY(1500) - Platform::TwipsToPixelsY(300) + 4);
    parent.show();
    const QImage img = parent.grab().toImage();
    EXPECT_EQ(img.pixelColor(line.geometry().center()), QColor(255, 0, 0));
}

TEST_F(QtSeamTest, PlaceAndReadBackInTwips)
{
    QWidget parent;
    QWidget child(&parent);
    PlaceTwips(&child, {150, 300, 1440, 720});
    const TwipRect r = TwipsOf(&child);
    // Positions are stored in whole pixels, so reading back can lose a fraction; 15 twips is one
    // pixel at 96 dpi.
    EXPECT_NEAR(r.Left, 150, 15);
    EXPECT_NEAR(r.Top, 300, 15);
    EXPECT_NEAR(r.Width, 1440, 15);
    EXPECT_NEAR(r.Height, 720, 15);
    LayoutScale scale;
    scale.ScaleX = 2;
    scale.ScaleY = 1.5;
    // The rectangle is the unscaled layout, not the child's present place: left 150 * 2 = 300, top
    // 300 * 1.5 = 450, width 1440 * 2 = 2880, height 720 * 1.5 = 1080.
    ScaleWidget(scale, &child, {150, 300, 1440, 720});
    EXPECT_EQ(child.geometry(),
              QRect(Platform::TwipsToPixelsX(300), Platform::TwipsToPixelsY(450), Platform::TwipsToPixelsX(2880),
                    Platform::TwipsToPixelsY(1080)));
    // A window: the client area grows, the menu bar keeps its height.
    QWidget form;
    ScaleForm(scale, &form, {0, 0, 1440, 1440}, 20);
    EXPECT_EQ(form.width(), Platform::TwipsToPixelsX(2880));
    // The 20 is in pixels and is added after scaling. At 96 dpi the height is 2160 / 15 + 20 =
    // 164.
    EXPECT_NEAR(form.height(), Platform::TwipsToPixelsY(2160) + 20, 1);
}

// Under test, a box that asks and that the test did not script fails the test
// and gets the answer that changes nothing, instead of a silent Yes.
TEST(UnscriptedBoxTest, QuestionFailsTheTestAndGetsTheSafeAnswer)
{
    int answer = 0;
    // The macro expects exactly one non-fatal failure containing this text and swallows it, so
    // this test passes because the box reported one.
    EXPECT_NONFATAL_FAILURE(answer = Platform::MsgBox("全て削除しますか", Platform::vbYesNo),
                            "message box nobody scripted: \"全て削除しますか\"");
    EXPECT_EQ(answer, Platform::vbNo);
    // Recording alone scripts no answer, so the next question still fails the test.
    Platform::StartRecording();
    EXPECT_NONFATAL_FAILURE(answer = Platform::MsgBox("続けますか", Platform::vbOKCancel | Platform::vbQuestion),
                            "\"続けますか\"");
    EXPECT_EQ(answer, Platform::vbCancel);
    // A plain message offers nothing to choose.
    EXPECT_EQ(Platform::MsgBox("保存しました"), Platform::vbOK);
    // The first question is absent because it came before StartRecording.
    EXPECT_EQ(MessageTexts(), (std::vector<std::string> {"続けますか", "保存しました"}));
}

TEST(UnscriptedBoxTest, InputBoxFailsTheTestAndIsCancelled)
{
    // Starts non-empty, so the check below proves that the cancelled box overwrote it.
    QString answer = QStringLiteral("x");
    EXPECT_NONFATAL_FAILURE(answer = Platform::InputBox::Show(nullptr, U8("パスワード"), U8("解除"), true),
                            "input box nobody scripted: \"パスワード\"");
    EXPECT_TRUE(answer.isEmpty());
}

TEST(UnscriptedBoxTest, FileDialogFailsTheTestAndIsCancelled)
{
    Platform::FileDialogSettings s;
    s.DialogTitle = U8("ファイルを開く");
    QString name = QStringLiteral("x");
    // Starts at the success value, so cdlCancel can only come from Show.
    int error = 0;
    EXPECT_NONFATAL_FAILURE(name = Platform::CommonDialog::Show(nullptr, s, &error),
                            "file dialog nobody scripted: \"ファイルを開く\"");
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(error, Platform::cdlCancel);
}
