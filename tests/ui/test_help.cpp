// The help file and the help window: contents (3), keyword search (261), quit (2).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QUrl>
#include <memory>
#include <vector>

#include "platform/messagebox.h"
#include "platform/qt/help.h"
#include "platform/qt/helpviewer.h"
#include "tests/support/fixtures.h"
#include "tests/support/gui_mainwindow.h"
#include "tests/support/messagebox.h"
#include "tests/support/qt_modal.h"
#include "ui/formabou.h"
#include "ui/formbunr.h"
#include "ui/formcomo.h"
#include "ui/formdefs.h"
#include "ui/formmain.h"
#include "ui/formmemo.h"
#include "ui/formsear.h"
#include "ui/formsr.h"

namespace {

// Taken from the source tree, so the tests check the text that is delivered and not a sample.
const QString ShippedHelp = QStringLiteral(PALNOTE_SOURCE_DIR "/docs/palnote.hlp");

QByteArray ReadShippedBytes()
{
    QFile f(ShippedHelp);
    // A failed open is recorded as a test failure, but the function still returns, with empty
    // bytes. Callers then fail on the missing text as well.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QString ReadShipped()
{
    // Replaces broken UTF-8 without reporting it; the encoding itself is checked separately with a
    // strict decoder.
    return QString::fromUtf8(ReadShippedBytes());
}

// "分類ﾘｽﾄ(&B)" as the help writes it: "分類ﾘｽﾄ(B)".
QString HelpCaption(QString caption)
{
    caption.remove(QLatin1Char('&'));
    return caption;
}

// Every caption a window shows the user: its title, menus, menu items, buttons and frames.
QStringList Captions(const QWidget* w)
{
    // Gathers from the whole tree below the widget, hidden parts included. The same caption can
    // come up several times, as a menu's title is also the text of its action; the caller removes
    // the duplicates.
    QStringList out;
    // Only a real window shows its title, so a title set on an embedded widget is left out.
    if (w->isWindow() && !w->windowTitle().isEmpty()) {
        out << w->windowTitle();
    }
    for (const QAction* a : w->findChildren<QAction*>()) {
        if (!a->isSeparator() && !a->text().isEmpty()) {
            out << HelpCaption(a->text());
        }
    }
    for (const QMenu* m : w->findChildren<QMenu*>()) {
        out << HelpCaption(m->title());
    }
    for (const QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (!b->text().isEmpty()) {
            out << HelpCaption(b->text());
        }
    }
    for (const QGroupBox* g : w->findChildren<QGroupBox*>()) {
        if (!g->title().isEmpty()) {
            out << HelpCaption(g->title());
        }
    }
    return out;
}

// Deferred deletions are sent explicitly because processEvents alone may leave them waiting.
// Afterwards a closed viewer is really gone, and HelpViewer::Instance() can be checked for null.
void Flush()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Help looked up in one temporary directory holding a copy of the shipped file.
class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Platform::StartRecording();
        QFile::copy(ShippedHelp, QString::fromStdString(dir.File("palnote.hlp")));
        UseCopiedHelp();
    }
    // Kept apart from SetUp because creating a main window resets the search directories, and a
    // test that does so has to call this again.
    void UseCopiedHelp() { SetHelpDirs({QString::fromStdString(dir.Path())}); }
    void TearDown() override
    {
        // Closes a viewer that a test left open, so that the next test does not get it back with
        // an old page and book.
        Platform::WinHelp(nullptr, QStringLiteral("palnote.hlp"), Platform::HELP_QUIT);
        Flush();
    }
    // Destroyed after TearDown, so the help file is there for as long as a viewer can be open.
    TestSupport::TempDir dir;
};

// Compares whole titles and returns the first match, or -1. The viewer uses -1 for its contents
// page, so a caller has to rule out a missing title before comparing the result with
// CurrentTopic().
int TopicIndex(const HelpBook& book, const char* title)
{
    for (int i = 0; i < book.Topics.size(); ++i) {
        if (book.Topics[i].Title == QString::fromUtf8(title)) {
            return i;
        }
    }
    return -1;
}

} // namespace

TEST(HelpFile, ParsesIntoTopicsWithKeywordsAndWorkingLinks)
{
    const HelpBook book = ParseHelpText(ReadShipped());
    EXPECT_EQ(book.Title.toStdString(), "PALNOTE ヘルプ");
    EXPECT_FALSE(book.Intro.isEmpty());
    ASSERT_GE(book.Topics.size(), 20);
    for (const HelpTopic& t : book.Topics) {
        EXPECT_FALSE(t.Title.isEmpty());
        EXPECT_FALSE(t.Keywords.isEmpty()) << t.Title.toStdString();
        EXPECT_FALSE(t.Body.isEmpty()) << t.Title.toStdString();
        // The parser has to move the keyword line into Keywords; left in the body, it would be
        // shown to the reader.
        EXPECT_FALSE(t.Body.contains(QStringLiteral("キーワード:"))) << t.Title.toStdString();
        // Every link to another topic names an existing heading.
        const QRegularExpression link(QStringLiteral("\\]\\(#([^)]*)\\)"));
        for (auto it = link.globalMatch(t.Body); it.hasNext();) {
            const QString target = it.next().captured(1);
            EXPECT_GE(TopicIndex(book, target.toUtf8().constData()), 0)
                << t.Title.toStdString() << " -> " << target.toStdString();
        }
    }
}

TEST(HelpFile, CoversEveryCommandDialogAndMessage)
{
    const QString text = ReadShipped();
    // These are plain substrings. A message with a variable part is listed by its fixed piece,
    // such as "」は見つかりません", which follows the searched string.
    const char* const mentioned[]
        = {// menus and buttons
           "新規作成", "ファイル読込み", "ファイル追加読込み", "保存(S)", "ファイル名を付けて保存", "インポート",
           "一般テキストファイル", "NIF会議室ログ", "People会議室ログ", "分類設定", "終了(X)", "コピー(C)", "新規入力",
           "修正(M)", "削除(D)", "移動(O)", "シークレット解除", "パスワード設定", "置換え受信", "追加受信",
           "全データー送信", "選択送信", "DB-Z通信条件", "ヘルプ目次", "キーワードで検索", "…について", "分類ﾘｽﾄ",
           "個別ﾘｽﾄ", "新規(A)", "検索(S)", "全ﾘｽﾄ",
           // dialogs and their controls
           "メモ入力", "分類変更", "通信条件設定", "デフォルト分類設定", "PALNOTEについて", "電子手帳からの受信",
           "電子手帳への送信", "電子手帳への送信（選択アイテム）", "異動先を指定して下さい", "この場所", "次検索",
           "検索文字列", "登録", "中止", "送信開始", "切取り", "張付け", "日付", "時間", "ｼｰｸﾚｯﾄ", "OK(O)", "Cancel(C)",
           "ﾎﾟｰﾄ番号", "通信速度(bps)", "フロー制御", "Xon/off", "ﾊｰﾄﾞﾌﾛｰ", "一般テキストファイル分類",
           "ログ・ファイル分類",
           // messages
           "パスワードは未設定です", "パスワードが違います", "シークレットを解除しました", "パスワードは設定されました",
           "パスワードは設定されませんでした", "パスワードを忘れないでください", "１度目と２度目のパスワードが違います",
           "現在のパスワードを入力してください", "新しいパスワードを入力してください",
           "もう一度パスワードを入力してください", "シークレット機能を解除します",
           "メモリーが不足しているため、パスワードを設定できませんでした",
           "メモリーが不足しているため、この操作を最後まで行えませんでした", "分類変更の複数選択はできません",
           "分類リストに表示を切り替えます", "複数の移動は出来ません", "１件だけ選択してください",
           "移動元と異動先が同じです", "」は見つかりません", "メモ内容を入力してください",
           "同一の分類コードが既にあります", "メモの件数が最大のため追加できません", "上記の全てのメモを削除します",
           "のメモが全て削除されました", "個別リストが表示できないため、全リストに変えます",
           "現在のデーターは消去されます", "よろしいですね？", "よろしいですか？", "の内容は変更されています。",
           "保存しますか？", "メモ・データーではありません", "データーが異常です", "データーが大きすぎて読み込めません",
           "指定されたファイル名は誤りです", "ログファイルが大きすぎて読み込めません", "PALNOTEは既に実行中です",
           "かまわず起動しますか？", "CTS Timeout", "DSR Timeout", "Overrun Error", "Carrier Detect Timeout",
           "Receive Buffer Overflow", "Transmit Buffer Full", "Unknown error or event",
           "Press Cancel to Quit, Ok to ignore.", "ファイルを保存できませんでした",
           "次の文字はこのメモに使えないため登録できません：", "次の文字は分類に使えないため変更できません：",
           "ヘルプファイル「palnote.hlp」が見つかりません。", "シリアルポートが開いていないため送信できません",
           "シリアルポートがありません", "を作成できません",
           // the organizer's side and the serial ports
           "メモを選択", "機能→ｵﾌﾟｼｮﾝ→ｵﾌﾟｼｮﾝﾎﾟｰﾄ15での通信→送信", "機能→ｵﾌﾟｼｮﾝ→ｵﾌﾟｼｮﾝﾎﾟｰﾄ15での通信→受信", "ﾎﾞｰﾚｰﾄ",
           "ﾃﾞｰﾀｰ長", "ｽﾄｯﾌﾟﾋﾞｯﾄ", "ﾊﾟﾘﾃｨﾋﾞｯﾄ", "Xﾊﾟﾗﾒｰﾀ", "CSﾓﾆﾀｰ", "[Ports]", "COM1", "COM4", "/dev/ttyS0",
           "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "palnote.ini"};
    // Checks them all instead of stopping at the first gap, and names each missing one.
    for (const char* m : mentioned) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(m))) << m;
    }
}

TEST(HelpFile, FoundInTheFirstDirectoryThatHoldsIt)
{
    // The first directory stays empty and the other two both hold the file. Finding it in b shows
    // that an empty directory is skipped and that the order decides between b and c.
    TestSupport::TempDir a, b, c;
    TestSupport::WriteBytes(b.File("palnote.hlp"), "# b\n");
    TestSupport::WriteBytes(c.File("palnote.hlp"), "# c\n");
    const auto q = [](const TestSupport::TempDir& d) { return QString::fromStdString(d.Path()); };
    SetHelpDirs({q(a), q(b), q(c)});
    EXPECT_EQ(FindHelpFile(QStringLiteral("palnote.hlp")), QDir(q(b)).filePath(QStringLiteral("palnote.hlp")));
    SetHelpDirs({q(a)});
    EXPECT_TRUE(FindHelpFile(QStringLiteral("palnote.hlp")).isEmpty());
    // Drops the temporary directories from the search before they are deleted at the end of the
    // test.
    SetHelpDirs({});
    const QStringList dirs = DefaultHelpDirs();
    // The order counts, since the first hit wins: the current directory, the program's own, the
    // configured data directory, then one relative to the program.
    ASSERT_EQ(dirs.size(), 4);
    EXPECT_EQ(dirs[0], QDir::currentPath());
    EXPECT_EQ(dirs[1], QCoreApplication::applicationDirPath());
    EXPECT_EQ(dirs[2], QStringLiteral(PALNOTE_DATADIR));
    // An install under another prefix still finds its data beside bin/.
    EXPECT_EQ(dirs[3], QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/palnote")));
}

TEST_F(HelpTest, ContentsKeywordSearchAndQuit)
{
    Platform::WinHelp(nullptr, QStringLiteral("palnote.hlp"), Platform::HELP_CONTENTS);
    HelpViewer* v = HelpViewer::Instance();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    // -1 stands for the contents page, which is no topic of the book.
    EXPECT_EQ(v->CurrentTopic(), -1);
    EXPECT_FALSE(v->SearchPane->isVisibleTo(v));
    const QString contents = v->Browser->toPlainText();
    for (const HelpTopic& t : v->Book().Topics) {
        EXPECT_TRUE(contents.contains(t.Title)) << t.Title.toStdString();
    }
    // A contents line leads to its topic, and back returns to the contents.
    const int secret = TopicIndex(v->Book(), "シークレットメモとパスワード");
    // Without this, a missing heading would give -1 and the later comparisons would match the
    // contents page.
    ASSERT_GE(secret, 0);
    // Emitting the signal stands for a mouse click on the link. Contents lines carry the topic's
    // index, while links inside a topic carry its heading.
    emit v->Browser->anchorClicked(QUrl(QStringLiteral("topic:%1").arg(secret)));
    EXPECT_EQ(v->CurrentTopic(), secret);
    EXPECT_TRUE(v->Browser->toPlainText().contains(QStringLiteral("パスワードは未設定です")));
    // A link inside a topic names the heading it leads to.
    emit v->Browser->anchorClicked(QUrl(QStringLiteral("#メモの移動")));
    EXPECT_EQ(v->CurrentTopic(), TopicIndex(v->Book(), "メモの移動"));
    // The history now holds the contents, the password topic and the current one, so two steps
    // back lead to the contents again.
    v->BackBotn->click();
    EXPECT_EQ(v->CurrentTopic(), secret);
    v->BackBotn->click();
    EXPECT_EQ(v->CurrentTopic(), -1);

    // 261 with the empty key opens the keyword search on the same window.
    Platform::WinHelp(nullptr, QStringLiteral("palnote.hlp"), Platform::HELP_PARTIALKEY, QString());
    EXPECT_EQ(HelpViewer::Instance(), v);
    EXPECT_TRUE(v->SearchPane->isVisibleTo(v));
    EXPECT_TRUE(v->KeywordEdit->text().isEmpty());
    // An empty string filters nothing out in the list, which has to match what MatchingKeywords
    // gives for it.
    EXPECT_EQ(v->KeywordList->count(), v->MatchingKeywords(QString()).size());

    // Changing the text filters the list at once and picks a current keyword, which in turn fills
    // the topic list. No key press or click is needed in between.
    v->KeywordEdit->setText(QStringLiteral("パスワード設"));
    ASSERT_GE(v->KeywordList->count(), 1);
    for (int i = 0; i < v->KeywordList->count(); ++i) {
        EXPECT_TRUE(v->KeywordList->item(i)->text().contains(QStringLiteral("パスワード設")));
    }
    EXPECT_EQ(v->KeywordList->currentItem()->text(), QStringLiteral("パスワード設定"));
    ASSERT_GE(v->TopicList->count(), 1);
    v->ShowBotn->click();
    EXPECT_GE(v->CurrentTopic(), 0);
    // A keyword may belong to several topics, so the test asks only that the topic shown carries
    // it.
    EXPECT_TRUE(v->Book().Topics[v->CurrentTopic()].Keywords.contains(QStringLiteral("パスワード設定")));

    // A-Z fold: com finds COM1.
    v->KeywordEdit->setText(QStringLiteral("com1"));
    EXPECT_EQ(v->KeywordList->currentItem()->text(), QStringLiteral("COM1"));

    Platform::WinHelp(nullptr, QStringLiteral("palnote.hlp"), Platform::HELP_QUIT);
    // Quitting hides the window at once but leaves its deletion for later, which is why v can
    // still be used here and Instance() is null only after Flush.
    EXPECT_FALSE(v->isVisible());
    Flush();
    EXPECT_EQ(HelpViewer::Instance(), nullptr);
    EXPECT_TRUE(Platform::RecordedMessages().empty());
}

// The viewer opens down and right of its owner, but never past the edges of the owner's screen.
TEST_F(HelpTest, ViewerOpensBesideItsOwnerAndWholeOnItsScreen)
{
    // The available area leaves out panels and task bars, so the viewer must not lie under those
    // either.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        QPoint Owner;
        bool AtTheCorner; // else 40 pixels down and right of the owner
    } cases[] = {
        {room.topLeft(), false},
        {room.topLeft() + QPoint(100, 20), false},
        {room.bottomRight() - QPoint(40, 40), true},
    };
    for (const auto& c : cases) {
        // A new owner for each case, and the viewer is quit at the end of the round, so that each
        // placement is worked out afresh.
        QWidget owner;
        owner.resize(300, 200);
        owner.move(c.Owner);
        owner.show();
        Platform::WinHelp(&owner, QStringLiteral("palnote.hlp"), Platform::HELP_CONTENTS);
        HelpViewer* v = HelpViewer::Instance();
        ASSERT_NE(v, nullptr);
        const QRect at = v->frameGeometry();
        if (c.AtTheCorner) {
            // Compared with the frame, not the client area, so title bar and borders are on the
            // screen too.
            EXPECT_EQ(at.bottomRight(), room.bottomRight());
        } else {
            EXPECT_EQ(at.topLeft(), c.Owner + QPoint(40, 40));
        }
        EXPECT_TRUE(room.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        Platform::WinHelp(nullptr, QStringLiteral("palnote.hlp"), Platform::HELP_QUIT);
        Flush();
    }
}

TEST_F(HelpTest, MissingHelpFileIsReported)
{
    // A directory that does not exist counts as one without the file; it is not an error of its
    // own.
    SetHelpDirs({QString::fromStdString(dir.File("nowhere"))});
    Platform::WinHelp(nullptr, QStringLiteral("palnote.hlp"), Platform::HELP_CONTENTS);
    EXPECT_EQ(HelpViewer::Instance(), nullptr);
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    const std::string text = Platform::RecordedMessages()[0].Text;
    EXPECT_NE(text.find("ヘルプファイル「palnote.hlp」が見つかりません"), std::string::npos);
    EXPECT_NE(text.find(dir.File("nowhere")), std::string::npos); // where it was looked for
    EXPECT_EQ(Platform::RecordedMessages()[0].Flags, Platform::vbExclamation);
    EXPECT_TRUE(Platform::RecordedMessages()[0].Beeped);

    // A file that holds no topic is refused too, with its path.
    TestSupport::TempDir other;
    // The file is found this time but has no heading, so parsing gives no topic to show.
    TestSupport::WriteBytes(other.File("palnote.hlp"), "no headings here\n");
    SetHelpDirs({QString::fromStdString(other.Path())});
    // Starts over with an empty list, so the single message counted below is the one about the
    // unreadable file.
    Platform::StartRecording();
    Platform::WinHelp(nullptr, QStringLiteral("palnote.hlp"), Platform::HELP_PARTIALKEY, QString());
    EXPECT_EQ(HelpViewer::Instance(), nullptr);
    ASSERT_EQ(Platform::RecordedMessages().size(), 1u);
    EXPECT_EQ(Platform::RecordedMessages()[0].Text,
              "ヘルプファイル「" + other.File("palnote.hlp") + "」を読み込めません。");
}

TEST_F(HelpTest, HelpMenuOpensTheViewerAndClosingTheProgramClosesIt)
{
    TestSupport::MainWindow w;
    UseCopiedHelp(); // the window came up over a fresh state
    // Opens the viewer in its keyword search first, so that the contents command after it has to
    // change the page of an existing window.
    w->Menu_HelpKeyword_Click();
    HelpViewer* v = HelpViewer::Instance();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->SearchPane->isVisibleTo(v));
    w->Menu_HelpIndex_Click();
    // There is one viewer at a time: the second command reuses it instead of opening another.
    EXPECT_EQ(HelpViewer::Instance(), v);
    EXPECT_EQ(v->CurrentTopic(), -1);
    // A transfer locks the main window, not its help.
    w->EnableMainWindow(false);
    // A child widget would be disabled along with the main window, so this also shows that the
    // viewer does not depend on it.
    EXPECT_TRUE(v->isEnabled());
    w->EnableMainWindow(true);
    ASSERT_TRUE(w.Close());
    Flush();
    EXPECT_EQ(HelpViewer::Instance(), nullptr);
}

TEST(HelpFile, IsUtf8WithOneKeywordLineUnderEveryUniqueHeading)
{
    const QByteArray bytes = ReadShippedBytes();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // The decoder remembers whether it met an invalid sequence, so this can be asked only after
    // the text has been decoded.
    EXPECT_FALSE(utf8.hasError());

    const QStringList lines = text.split(QLatin1Char('\n'));
    QSet<QString> titles;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(QStringLiteral("# "))) {
            continue;
        }
        const QString title = lines[i].mid(2).trimmed();
        EXPECT_FALSE(titles.contains(title)) << "duplicate heading " << title.toStdString();
        titles.insert(title);
        // Has to stop the test, because the next line reads the line after the heading, which a
        // heading at the very end does not have.
        ASSERT_LT(i + 1, lines.size()) << title.toStdString();
        EXPECT_TRUE(lines[i + 1].startsWith(QStringLiteral("キーワード: "))) << title.toStdString();
        int keywordLines = 0;
        for (int j = i + 1; j < lines.size() && !lines[j].startsWith(QStringLiteral("# ")); ++j) {
            // Counts by the bare word, without the colon and space asked for above, so that a
            // second line with a slip in its punctuation is noticed too.
            keywordLines += lines[j].startsWith(QStringLiteral("キーワード")) ? 1 : 0;
        }
        EXPECT_EQ(keywordLines, 1) << title.toStdString();
    }
    // The parser has to find exactly the headings found here: one swallowed or one made up would
    // change the count.
    EXPECT_EQ(titles.size(), ParseHelpText(text).Topics.size());
}

// A user who types a message (up to its first comma: keywords split there) into the keyword box
// finds a topic that explains it.
TEST(HelpFile, EveryMessageIsFoundByKeywordSearch)
{
    // The viewer is never shown; loading the file is enough to use its keyword lookup.
    HelpViewer viewer;
    ASSERT_TRUE(viewer.LoadFile(ShippedHelp));
    const char* const messages[]
        = {// memo files and imports
           "メモ・データーではありません", "データーが異常です", "データーが大きすぎて読み込めません",
           "指定されたファイル名は誤りです", "ファイルを保存できませんでした", "ログファイルが大きすぎて読み込めません",
           "現在のデーターは消去されます", "の内容は変更されています。",
           // memos and categories
           "メモ内容を入力してください", "同一の分類コードが既にあります", "メモの件数が最大のため追加できません",
           "次の文字はこのメモに使えないため登録できません", "次の文字は分類に使えないため変更できません",
           "上記の全てのメモを削除します", "のメモが全て削除されました", "個別リストが表示できないため",
           "分類変更の複数選択はできません", "分類リストに表示を切り替えます", "複数の移動は出来ません",
           "移動元と異動先が同じです", "見つかりません",
           // password
           "現在のパスワードを入力してください", "新しいパスワードを入力してください",
           "もう一度パスワードを入力してください", "パスワードが違います", "パスワードは設定されませんでした",
           "１度目と２度目のパスワードが違います", "パスワードは設定されました", "メモリーが不足しているため",
           "パスワードは未設定です", "シークレット機能を解除します", "シークレットを解除しました",
           // start and help
           "PALNOTEは既に実行中です", "が見つかりません", "を読み込めません",
           // the serial line and the receive file
           "Press Cancel to Quit", "CTS Timeout", "DSR Timeout", "Overrun Error", "Carrier Detect Timeout",
           "Receive Buffer Overflow", "Transmit Buffer Full", "Unknown error or event", "を開けません",
           "機器が接続されていません (デバイスがありません)", "このデバイスを使う権限がありません",
           "ログインし直してください", "ほかのプログラムが使用中です", "を設定できません", "端末属性を読めません",
           "RTS/CTS フロー制御を設定できません", "に書き込めません", "シリアルポートに書き込めません",
           "シリアルポートが開いていないため送信できません", "シリアルポートがありません", "との接続が切れました",
           "は使用できません", "を作成できません", "シンボリックリンクのため受信できません",
           "通常のファイルではないため受信できません", "他の名前からもリンクされているため受信できません",
           "ほかのユーザーのファイルのため受信できません", "を空にできません",
           "に書き込めなかったため受信したデーターを読み込めません"};
    const HelpBook& book = viewer.Book();
    for (const char* m : messages) {
        const QString message = QString::fromUtf8(m);
        bool explained = false;
        // Follows the user's way from message to keywords, and from each keyword to its topics.
        // One topic is enough, but its body has to quote the message, so a keyword that leads to
        // an unrelated topic does not count.
        for (const QString& keyword : viewer.MatchingKeywords(message)) {
            for (int topic : viewer.TopicsForKeyword(keyword)) {
                explained = explained || book.Topics[topic].Body.contains(message);
            }
        }
        EXPECT_TRUE(explained) << m;
    }
}

// A user who cannot type Japanese finds, by the name of the input method, the packages
// that reach Qt 6 and what to use instead of uim.
TEST(HelpFile, InputMethodSearchNamesTheQt6Packages)
{
    HelpViewer viewer;
    ASSERT_TRUE(viewer.LoadFile(ShippedHelp));
    const HelpBook& book = viewer.Book();
    struct Case
    {
        // What the user types; it is matched against the keywords of the help file.
        const char* keyword;
        // Texts that the one topic found has to contain, all of them.
        std::vector<const char*> named;
    };
    for (const Case& c : {Case {"fcitx5", {"fcitx5-frontend-qt6", "fcitx5-mozc", "fcitx5-anthy"}},
                          Case {"ibus", {"ibus-mozc", "ibus-anthy", "libqt6gui6"}},
                          Case {"uim", {"Qt 6 のモジュールがありません", "fcitx5 か ibus に切り替えて"}},
                          Case {"日本語入力", {"QT_IM_MODULE", "im-config"}}}) {
        const QStringList keywords = viewer.MatchingKeywords(QString::fromUtf8(c.keyword));
        // Asserted because first() must not be called on an empty list.
        ASSERT_FALSE(keywords.isEmpty()) << c.keyword;
        const QVector<int> topics = viewer.TopicsForKeyword(keywords.first());
        // The keyword has to lead straight to a single topic, so the user has nothing to choose
        // between.
        ASSERT_EQ(topics.size(), 1) << c.keyword;
        for (const char* name : c.named) {
            EXPECT_TRUE(book.Topics[topics.first()].Body.contains(QString::fromUtf8(name)))
                << c.keyword << ": " << name;
        }
    }
}

// Every window's captions appear in the help as the window shows them.
TEST(HelpFile, NamesEveryCaptionAsShown)
{
    const QString text = ReadShipped();
    TestSupport::MainWindow w;
    // Declared after the main window, so the dialogs are deleted before it. A widget deleted early
    // leaves its parent's list of children, so none is deleted twice.
    std::vector<std::unique_ptr<QWidget>> dialogs;
    dialogs.emplace_back(new FormMemo(w.get()));
    dialogs.emplace_back(new FormBunrui(w.get(), true));
    dialogs.emplace_back(new FormComOption(w.get()));
    dialogs.emplace_back(new FormDefSet(w.get()));
    dialogs.emplace_back(new FormSearch(w.get()));
    dialogs.emplace_back(new FormAbout(w.get(), w->Scale));
    dialogs.emplace_back(new FormSR(w.get(), w->Scale, w->Link));
    dialogs.emplace_back(new HelpViewer);
    QStringList all = Captions(w.get());
    // Guards against a Captions that finds next to nothing, with which the loop at the end would
    // pass without checking anything.
    EXPECT_GT(all.size(), 20);
    for (const auto& d : dialogs) {
        const QStringList captions = Captions(d.get());
        // Names the class, as an empty list has no caption to tell which dialog it came from.
        EXPECT_FALSE(captions.isEmpty()) << d->metaObject()->className();
        all << captions;
    }
    all.removeDuplicates();
    for (const QString& caption : all) {
        // The ampersands are already gone from the captions, but everything else has to match
        // exactly, half-width kana and brackets included.
        EXPECT_TRUE(text.contains(caption)) << caption.toStdString();
    }
}
