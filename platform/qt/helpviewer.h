#pragma once
// The help window: shows palnote.hlp (topics under "# " headings, a
// "キーワード:" line each, Markdown bodies) with a contents page and a
// keyword search. Platform::WinHelp opens and closes it.

#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;
class QUrl;

struct HelpTopic
{
    QString Title;
    QStringList Keywords;
    QString Body; // Markdown, without the heading and keyword lines
};

struct HelpBook
{
    QString Title; // first "%" line
    QString Intro; // Markdown before the first topic
    QVector<HelpTopic> Topics;
};

// Parses the text of a help file; an empty Topics means it holds none.
HelpBook ParseHelpText(const QString& text);

// The directories searched for the help file, in order: the current
// directory, the program's directory, the installed data directory.
QStringList DefaultHelpDirs();
// Tests replace the search path; an empty list restores the default.
void SetHelpDirs(const QStringList& dirs);
QStringList HelpDirs();
// Full path of name (a bare file name is looked up in HelpDirs(), a path is
// taken as is); empty when there is no such file.
QString FindHelpFile(const QString& name);

class HelpViewer : public QWidget
{
    Q_OBJECT

public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Reads and parses the file; false (and nothing changed) when unreadable
    // or without topics.
    bool LoadFile(const QString& path);
    QString FilePath() const { return path_; }
    const HelpBook& Book() const { return book_; }

    void ShowContents();
    // Opens the keyword pane with key typed in its box.
    void ShowKeywordSearch(const QString& key);
    void ShowTopic(int index);
    // -1 while the contents page is shown.
    int CurrentTopic() const { return current_; }

    // Keywords of the list that contain part (A-Z folded), sorted; empty part lists all.
    QStringList MatchingKeywords(const QString& part) const;
    // Topics carrying the keyword, in file order.
    QVector<int> TopicsForKeyword(const QString& keyword) const;

    // The window that WinHelp shows, or nullptr.
    static HelpViewer* Instance();

    QPushButton* ContentsBotn = nullptr;
    QPushButton* SearchBotn = nullptr;
    QPushButton* BackBotn = nullptr;
    QWidget* SearchPane = nullptr;
    QLineEdit* KeywordEdit = nullptr;
    QListWidget* KeywordList = nullptr;
    QListWidget* TopicList = nullptr;
    QPushButton* ShowBotn = nullptr;
    QTextBrowser* Browser = nullptr;

private slots:
    void KeywordEdit_Changed(const QString& text);
    void KeywordList_Changed();
    void ShowBotn_Click();
    void Browser_AnchorClicked(const QUrl& url);
    void BackBotn_Click();

private:
    int topicByTitle(const QString& title) const;
    void showPage(int index, bool remember);

    HelpBook book_;
    QString path_;
    int current_ = -1;
    QVector<int> history_;
};
