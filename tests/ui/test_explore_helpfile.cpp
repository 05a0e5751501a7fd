// The shipped help as a user meets it: well-formed, every message box text
// reachable by keyword search, and every window's captions named as shown.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStringDecoder>
#include <memory>

#include "platform/qt/helpviewer.h"
#include "tests/support/gui_mainwindow.h"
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

// The path is joined from adjacent literals at compile time, so PALNOTE_SOURCE_DIR has to be
// defined as a quoted string.
const QString ShippedHelp = QStringLiteral(PALNOTE_SOURCE_DIR "/docs/palnote.hlp");

// A failed open is recorded but does not stop the caller, which goes on with an empty array. The
// ASSERT macros return without a value and so cannot be used in a function that returns one.
QByteArray ReadShippedBytes()
{
    QFile f(ShippedHelp);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Invalid bytes become replacement characters here without any error, which is why the encoding
// test decodes the raw bytes itself.
QString ReadShipped()
{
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
    QStringList out;
    // Only a top-level widget has a title the user sees. It is added as it stands, without
    // HelpCaption, so an ampersand in a title would have to be in the help too.
    if (w->isWindow() && !w->windowTitle().isEmpty()) {
        out << w->windowTitle();
    }
    // The search goes through all descendants, so items of submenus are found as well. A menu's
    // own action carries the menu's title, so the result can hold duplicates, which the caller
    // removes.
    for (const QAction* a : w->findChildren<QAction*>()) {
        if (!a->isSeparator() && !a->text().isEmpty()) {
            out << HelpCaption(a->text());
        }
    }
    for (const QMenu* m : w->findChildren<QMenu*>()) {
        out << HelpCaption(m->title());
    }
    // Asking for the base class takes in check boxes and radio buttons along with push buttons.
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

} // namespace

TEST(ExploreHelpFile, IsUtf8WithOneKeywordLineUnderEveryUniqueHeading)
{
    const QByteArray bytes = ReadShippedBytes();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder works only when its result is converted to a QString, so this assignment has to
    // come before hasError is asked.
    const QString text = utf8(bytes);
    EXPECT_FALSE(utf8.hasError());

    const QStringList lines = text.split(QLatin1Char('\n'));
    QSet<QString> titles;
    for (int i = 0; i < lines.size(); ++i) {
        // The space is part of the test: a line starting with "## " is not taken as a heading.
        if (!lines[i].startsWith(QStringLiteral("# "))) {
            continue;
        }
        const QString title = lines[i].mid(2).trimmed();
        EXPECT_FALSE(titles.contains(title)) << "duplicate heading " << title.toStdString();
        titles.insert(title);
        // A heading on the last line ends the test here, before lines[i + 1] would read past the
        // end.
        ASSERT_LT(i + 1, lines.size()) << title.toStdString();
        EXPECT_TRUE(lines[i + 1].startsWith(QStringLiteral("キーワード: "))) << title.toStdString();
        int keywordLines = 0;
        // Counts up to the next heading with a shorter prefix than the check above, without colon
        // and space. A second keyword line written slightly differently is therefore counted too
        // and makes the total 2.
        for (int j = i + 1; j < lines.size() && !lines[j].startsWith(QStringLiteral("# ")); ++j) {
            keywordLines += lines[j].startsWith(QStringLiteral("キーワード")) ? 1 : 0;
        }
        EXPECT_EQ(keywordLines, 1) << title.toStdString();
    }
    // Ties the headings found here to the parser: if ParseHelpText split the text at other places,
    // the counts would differ.
    EXPECT_EQ(titles.size(), ParseHelpText(text).Topics.size());
}

// A user who types a message (up to its first comma: keywords split there) into the keyword box
// finds a topic that explains it.
TEST(ExploreHelpFile, EveryMessageIsFoundByKeywordSearch)
{
    HelpViewer viewer;
    ASSERT_TRUE(viewer.LoadFile(ShippedHelp));
    // Entries are the fixed parts of messages; the import message 指定されたファイル名は誤りです, for one, is
    // followed by the file's path. Each must stand word for word in a topic, so rewording a
    // message means changing it here and in the help.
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
           "を設定できません", "端末属性を読めません", "RTS/CTS フロー制御を設定できません", "に書き込めません",
           "シリアルポートに書き込めません", "シリアルポートが開いていないため送信できません",
           "シリアルポートがありません", "との接続が切れました", "は使用できません", "を作成できません",
           "シンボリックリンクのため受信できません", "通常のファイルではないため受信できません",
           "他の名前からもリンクされているため受信できません", "を空にできません"};
    const HelpBook& book = viewer.Book();
    for (const char* m : messages) {
        const QString message = QString::fromUtf8(m);
        // One topic is enough, but a matching keyword alone is not: the body of a topic it leads
        // to must contain the whole entry.
        bool explained = false;
        for (const QString& keyword : viewer.MatchingKeywords(message)) {
            for (int topic : viewer.TopicsForKeyword(keyword)) {
                explained = explained || book.Topics[topic].Body.contains(message);
            }
        }
        EXPECT_TRUE(explained) << m;
    }
}

// Every window's captions appear in the help as the window shows them.
TEST(ExploreHelpFile, NamesEveryCaptionAsShown)
{
    const QString text = ReadShipped();
    TestSupport::MainWindow w;
    // Declared after w, so the dialogs are destroyed first. A deleted widget takes itself off its
    // parent's child list, so the window does not delete it a second time.
    std::vector<std::unique_ptr<QWidget>> dialogs;
    dialogs.emplace_back(new FormMemo(w.get()));
    dialogs.emplace_back(new FormBunrui(w.get(), true));
    dialogs.emplace_back(new FormComOption(w.get()));
    dialogs.emplace_back(new FormDefSet(w.get()));
    dialogs.emplace_back(new FormSearch(w.get()));
    dialogs.emplace_back(new FormAbout(w.get()));
    dialogs.emplace_back(new FormSR(w->Comm1));
    dialogs.emplace_back(new HelpViewer);
    QStringList all = Captions(w.get());
    // A lower bound against an empty pass: if Captions found nothing, the loop at the end would
    // have nothing to fail on. The check for each dialog below serves the same end.
    EXPECT_GT(all.size(), 20);
    for (const auto& d : dialogs) {
        const QStringList captions = Captions(d.get());
        EXPECT_FALSE(captions.isEmpty()) << d->metaObject()->className();
        all << captions;
    }
    all.removeDuplicates();
    for (const QString& caption : all) {
        // The match is exact, so character width counts: 分類ﾘｽﾄ(B) is not found in a text that has
        // only 分類リスト(B).
        EXPECT_TRUE(text.contains(caption)) << caption.toStdString();
    }
}
