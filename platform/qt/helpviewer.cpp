/*
 * Reads a help text into topics and shows them in a window with a contents page, a keyword search
 * and a Back button. ParseHelpText builds the book, LoadFile puts it in the viewer, and every page
 * change then goes through showPage, which keeps the history. The search runs as a chain: the
 * typed text fills the keyword list, the selected keyword fills the topic list, and the selected
 * topic is shown. Pages are known by their index in the book, with -1 for the contents page.
 */
#include "platform/qt/helpviewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/qt/qtext.h"

namespace {

// The two spellings differ only in the colon, half-width or full-width, and have the same length;
// the parser relies on that when it cuts both off with the size of the first.
const QString KeywordPrefix = QStringLiteral("キーワード:");
const QString KeywordPrefixWide = QStringLiteral("キーワード：");

// Folds A to Z only. Full-width letters and all other characters stay as they are, so they have to
// match exactly in a search.
QString FoldAscii(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return out;
}

// Accepts the ASCII comma and both Japanese ones, and drops blanks and repeats: "print、font,
// print" gives "print" and "font".
QStringList SplitKeywords(const QString& line)
{
    QString list = line;
    list.replace(QStringLiteral("、"), QStringLiteral(","));
    list.replace(QStringLiteral("，"), QStringLiteral(","));
    QStringList out;
    for (const QString& k : list.split(QLatin1Char(','))) {
        const QString t = k.trimmed();
        if (!t.isEmpty() && !out.contains(t)) {
            out << t;
        }
    }
    return out;
}

QStringList& OverrideDirs()
{
    static QStringList dirs;
    return dirs;
}

} // namespace

HelpBook ParseHelpText(const QString& text)
{
    HelpBook book;
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A byte order mark left in front would keep the first line from being recognised as a title
    // or a topic.
    if (normalized.startsWith(QChar(0xFEFF))) {
        normalized.remove(0, 1);
    }
    // Points into book.Topics. Adding a topic can move the elements, so the pointer is set again
    // after each push_back, and the topic before it is finished first.
    HelpTopic* topic = nullptr;
    QStringList intro;
    QStringList body;
    auto finishTopic = [&]() {
        if (topic) {
            topic->Body = body.join(QLatin1Char('\n')).trimmed();
        }
        body.clear();
    };
    for (const QString& line : normalized.split(QLatin1Char('\n'))) {
        // Lines with '%' are dropped wherever they stand. One of them gives the title only if no
        // topic and no intro line came before it, and even an empty line counts as an intro line.
        if (line.startsWith(QLatin1Char('%'))) {
            if (book.Title.isEmpty() && !topic && intro.isEmpty()) {
                book.Title = line.mid(1).trimmed();
            }
            continue;
        }
        // The blank belongs to the mark, so a "## " heading does not start a topic and stays in
        // the body.
        if (line.startsWith(QStringLiteral("# "))) {
            finishTopic();
            book.Topics.push_back(HelpTopic());
            topic = &book.Topics.back();
            topic->Title = line.mid(2).trimmed();
            continue;
        }
        // This comes before the keyword test, so a keyword line ahead of the first topic is kept
        // as intro text.
        if (!topic) {
            intro << line;
            continue;
        }
        if (line.startsWith(KeywordPrefix) || line.startsWith(KeywordPrefixWide)) {
            for (const QString& k : SplitKeywords(line.mid(KeywordPrefix.size()))) {
                if (!topic->Keywords.contains(k)) {
                    topic->Keywords << k;
                }
            }
            continue;
        }
        body << line;
    }
    // No heading follows the last topic, so its body is stored here.
    finishTopic();
    book.Intro = intro.join(QLatin1Char('\n')).trimmed();
    return book;
}

// The order is the order of search: current directory, program directory, configured data
// directory, then the one relative to the program. With the program in /opt/x/bin the last is
// /opt/x/share/palnote. The program's directory is known only while an application object exists.
QStringList DefaultHelpDirs()
{
    QStringList dirs;
    dirs << QDir::currentPath();
    if (QCoreApplication::instance()) {
        dirs << QCoreApplication::applicationDirPath();
    }
    dirs << QString::fromUtf8(PALNOTE_DATADIR);
    // Installed under another prefix than the one configured: <prefix>/bin/../share/palnote.
    if (QCoreApplication::instance()) {
        const QString relative
            = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/palnote"));
        if (!dirs.contains(relative)) {
            dirs << relative;
        }
    }
    return dirs;
}

// An empty list brings the default directories back.
void SetHelpDirs(const QStringList& dirs)
{
    OverrideDirs() = dirs;
}

QStringList HelpDirs()
{
    return OverrideDirs().isEmpty() ? DefaultHelpDirs() : OverrideDirs();
}

// A name with a slash is taken as a path and not looked up in the help directories. Otherwise the
// first directory that holds a regular file of that name wins. The result is absolute, or empty
// when nothing is found.
QString FindHelpFile(const QString& name)
{
    if (name.isEmpty()) {
        return QString();
    }
    if (name.contains(QLatin1Char('/'))) {
        const QFileInfo fi(name);
        return fi.isFile() ? fi.absoluteFilePath() : QString();
    }
    for (const QString& dir : HelpDirs()) {
        const QFileInfo fi(QDir(dir).filePath(name));
        if (fi.isFile()) {
            return fi.absoluteFilePath();
        }
    }
    return QString();
}

HelpViewer::HelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    // Closing the window deletes it, so a pointer kept elsewhere has to notice that, as a QPointer
    // does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(U8("PALNOTE ヘルプ"));

    ContentsBotn = new QPushButton(U8("目次(&C)"), this);
    SearchBotn = new QPushButton(U8("キーワード検索(&S)"), this);
    BackBotn = new QPushButton(U8("戻る(&B)"), this);
    BackBotn->setEnabled(false);

    SearchPane = new QWidget(this);
    auto* label1 = new QLabel(U8("キーワードの一部を入力してください(&K):"), SearchPane);
    KeywordEdit = new QLineEdit(SearchPane);
    label1->setBuddy(KeywordEdit);
    KeywordList = new QListWidget(SearchPane);
    auto* label2 = new QLabel(U8("トピック(&T):"), SearchPane);
    TopicList = new QListWidget(SearchPane);
    label2->setBuddy(TopicList);
    ShowBotn = new QPushButton(U8("表示(&D)"), SearchPane);
    auto* paneLayout = new QVBoxLayout(SearchPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(label1);
    paneLayout->addWidget(KeywordEdit);
    paneLayout->addWidget(KeywordList, 2);
    paneLayout->addWidget(label2);
    paneLayout->addWidget(TopicList, 1);
    paneLayout->addWidget(ShowBotn);
    SearchPane->setFixedWidth(240);
    SearchPane->hide();

    Browser = new QTextBrowser(this);
    // The browser would otherwise try to load a "topic:3" link as a document itself; the clicks go
    // to Browser_AnchorClicked instead.
    Browser->setOpenLinks(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ContentsBotn);
    buttons->addWidget(SearchBotn);
    buttons->addWidget(BackBotn);
    buttons->addStretch();
    auto* body = new QHBoxLayout;
    body->addWidget(SearchPane);
    body->addWidget(Browser, 1);
    auto* top = new QVBoxLayout(this);
    top->addLayout(buttons);
    top->addLayout(body, 1);
    resize(640, 480);

    connect(ContentsBotn, &QPushButton::clicked, this, &HelpViewer::ShowContents);
    connect(SearchBotn, &QPushButton::clicked, this, [this]() { ShowKeywordSearch(KeywordEdit->text()); });
    connect(BackBotn, &QPushButton::clicked, this, &HelpViewer::BackBotn_Click);
    connect(KeywordEdit, &QLineEdit::textChanged, this, &HelpViewer::KeywordEdit_Changed);
    connect(KeywordEdit, &QLineEdit::returnPressed, this, &HelpViewer::ShowBotn_Click);
    connect(KeywordList, &QListWidget::currentRowChanged, this, &HelpViewer::KeywordList_Changed);
    connect(KeywordList, &QListWidget::itemActivated, this, &HelpViewer::ShowBotn_Click);
    connect(TopicList, &QListWidget::itemActivated, this, &HelpViewer::ShowBotn_Click);
    connect(ShowBotn, &QPushButton::clicked, this, &HelpViewer::ShowBotn_Click);
    connect(Browser, &QTextBrowser::anchorClicked, this, &HelpViewer::Browser_AnchorClicked);
}

// The text is parsed into a local book first, so a file that can't be read or has no topics leaves
// the present book as it was. On success no page is drawn yet: the caller follows with
// ShowContents or ShowTopic.
bool HelpViewer::LoadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    HelpBook book = ParseHelpText(QString::fromUtf8(f.readAll()));
    if (book.Topics.isEmpty()) {
        return false;
    }
    book_ = book;
    path_ = path;
    history_.clear();
    BackBotn->setEnabled(false);
    current_ = -1;
    if (!book_.Title.isEmpty()) {
        setWindowTitle(book_.Title);
    }
    return true;
}

void HelpViewer::ShowContents()
{
    showPage(-1, true);
}

void HelpViewer::ShowKeywordSearch(const QString& key)
{
    SearchPane->show();
    // setText runs the search through textChanged, but Qt sends that signal only for a real
    // change. Opening the search with an empty key on a new window is such a case without one.
    if (KeywordEdit->text() == key) {
        KeywordEdit_Changed(key); // refill even when the text stays
    } else {
        KeywordEdit->setText(key);
    }
    KeywordEdit->setFocus();
    KeywordEdit->selectAll();
}

void HelpViewer::ShowTopic(int index)
{
    if (index < 0 || index >= book_.Topics.size()) {
        return;
    }
    showPage(index, true);
}

// The part may stand anywhere in a keyword, and an empty part matches all of them. Keywords come
// back in their original spelling, which TopicsForKeyword needs for its exact comparison.
QStringList HelpViewer::MatchingKeywords(const QString& part) const
{
    const QString folded = FoldAscii(part.trimmed());
    QStringList out;
    for (const HelpTopic& t : book_.Topics) {
        for (const QString& k : t.Keywords) {
            if (!out.contains(k) && FoldAscii(k).contains(folded)) {
                out << k;
            }
        }
    }
    out.sort();
    return out;
}

QVector<int> HelpViewer::TopicsForKeyword(const QString& keyword) const
{
    QVector<int> out;
    for (int i = 0; i < book_.Topics.size(); ++i) {
        if (book_.Topics[i].Keywords.contains(keyword)) {
            out << i;
        }
    }
    return out;
}

void HelpViewer::KeywordEdit_Changed(const QString& text)
{
    const QStringList keys = MatchingKeywords(text);
    // Without the block, clearing and filling the list could run KeywordList_Changed on a
    // half-built list.
    KeywordList->blockSignals(true);
    KeywordList->clear();
    KeywordList->addItems(keys);
    KeywordList->blockSignals(false);
    // As in the old partial-key search: the first keyword that starts with the typed text.
    int pick = keys.isEmpty() ? -1 : 0;
    // The list holds every keyword that contains the text, so the best match need not be on top:
    // "print" finds "Reprint" and "printer", and the second is picked.
    const QString folded = FoldAscii(text.trimmed());
    for (int i = 0; i < keys.size(); ++i) {
        if (FoldAscii(keys[i]).startsWith(folded)) {
            pick = i;
            break;
        }
    }
    KeywordList->setCurrentRow(pick);
    // The row is already -1 in the empty list, so no signal comes and the topic list has to be
    // cleared by a direct call.
    if (pick < 0) {
        KeywordList_Changed();
    }
}

void HelpViewer::KeywordList_Changed()
{
    TopicList->clear();
    const QListWidgetItem* item = KeywordList->currentItem();
    if (!item) {
        ShowBotn->setEnabled(false);
        return;
    }
    for (int index : TopicsForKeyword(item->text())) {
        auto* topicItem = new QListWidgetItem(book_.Topics[index].Title, TopicList);
        // The index is stored with the item because two topics may have the same title.
        topicItem->setData(Qt::UserRole, index);
    }
    TopicList->setCurrentRow(0);
    ShowBotn->setEnabled(TopicList->count() > 0);
}

void HelpViewer::ShowBotn_Click()
{
    const QListWidgetItem* item = TopicList->currentItem();
    if (!item && TopicList->count() > 0) {
        item = TopicList->item(0);
    }
    if (item) {
        ShowTopic(item->data(Qt::UserRole).toInt());
    }
}

// Two kinds of link are followed: "topic:3", as the contents page writes them, and "#Title" inside
// a help text. Other links do nothing.
void HelpViewer::Browser_AnchorClicked(const QUrl& url)
{
    int index = -1;
    if (url.scheme() == QLatin1String("topic")) {
        bool ok = false;
        index = url.path().toInt(&ok);
        // A failed toInt gives 0, which would open the first topic.
        if (!ok) {
            index = -1;
        }
    } else if (url.hasFragment() && url.path().isEmpty()) {
        // Decoded fully, because Japanese titles may arrive percent-encoded in the link.
        index = topicByTitle(url.fragment(QUrl::FullyDecoded));
    }
    if (index >= 0 && index < book_.Topics.size()) {
        ShowTopic(index);
    }
}

void HelpViewer::BackBotn_Click()
{
    if (history_.isEmpty()) {
        return;
    }
    const int previous = history_.takeLast();
    // Shown without remembering, or the page being left would go on the history and Back would
    // swing between two pages.
    showPage(previous, false);
    BackBotn->setEnabled(!history_.isEmpty());
}

// The title has to match exactly; of several equal ones the first is taken.
int HelpViewer::topicByTitle(const QString& title) const
{
    for (int i = 0; i < book_.Topics.size(); ++i) {
        if (book_.Topics[i].Title == title) {
            return i;
        }
    }
    return -1;
}

void HelpViewer::showPage(int index, bool remember)
{
    // The first page after the window opens finds an empty document and records nothing. Going
    // from contents to topic 3 and then to topic 5 leaves -1 and 3 in the history; Back shows 3
    // and leaves -1.
    if (remember && !Browser->document()->isEmpty() && current_ != index) {
        history_ << current_;
        BackBotn->setEnabled(true);
    }
    current_ = index;
    if (index < 0) {
        QString md = QStringLiteral("# ") + U8("目次") + QStringLiteral("\n\n");
        if (!book_.Intro.isEmpty()) {
            md += book_.Intro + QStringLiteral("\n\n");
        }
        for (int i = 0; i < book_.Topics.size(); ++i) {
            QString title = book_.Topics[i].Title;
            // A bare bracket in a title could end the Markdown link text too early.
            title.replace(QLatin1Char('['), QStringLiteral("\\[")).replace(QLatin1Char(']'), QStringLiteral("\\]"));
            md += QStringLiteral("- [%1](topic:%2)\n").arg(title).arg(i);
        }
        Browser->setMarkdown(md);
        return;
    }
    const HelpTopic& t = book_.Topics[index];
    Browser->setMarkdown(QStringLiteral("# ") + t.Title + QStringLiteral("\n\n") + t.Body);
}
