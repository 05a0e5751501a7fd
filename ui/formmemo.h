#pragma once
// The memo entry dialog: category code and name, the memo text and the secret
// flag of a new memo (the owner's MemoDialogMode 0) or of the memo at
// the owner's CurrentPosition (1). "登録" stores straight into the store,
// refreshes the owner's list and tells it the memos changed; "中止" and the close box store nothing.

#include <QDialog>
#include <QPlainTextEdit>
#include <string>

#include "store/layout.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class CategoryBoxes;
class MemoEntryOwner;
struct LayoutScale;
class LineShape;

// A memo text box whose limit counts Shift-JIS bytes (a line break counts 2).
// The limit holds for typing, pasting and input methods only: a longer text set
// from code is shown whole.
class MemoTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MemoTextEdit(QWidget* parent = nullptr);
    int MaxBytes = 1000;

    static int ByteLength(const QString& text);
    // Inserts text at the caret, replacing the selection, cut so that the limit holds.
    void InsertLimited(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // The part of text that still fits in place of the current selection.
    QString Fitting(const QString& text) const;
};

class FormMemo : public QDialog
{
    Q_OBJECT

public:
    // owner: the main window whose list the new or modified memo goes to.
    explicit FormMemo(MemoEntryOwner* owner);
    ~FormMemo() override;

    QMenuBar* MenuBar = nullptr;
    QMenu* MenuH = nullptr;
    QAction* DelMenu = nullptr;
    QAction* CopyMenu = nullptr;
    QAction* PasteMenu = nullptr;
    QAction* Dummy = nullptr;
    QAction* DateMenu = nullptr;
    QAction* TimeMenu = nullptr;

    QWidget* Client = nullptr;
    QFrame* Picture1 = nullptr;
    QFrame* Picture2 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    MemoTextEdit* Text1 = nullptr;
    QCheckBox* ChkSecret = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    LineShape* Line9 = nullptr;
    LineShape* Line1[4] = {};
    LineShape* Line2[4] = {};
    LineShape* Line20 = nullptr;
    LineShape* Line21 = nullptr;
    LineShape* Line22 = nullptr;
    LineShape* Line23 = nullptr;

    CategoryBoxes* Boxes = nullptr;

    // Text of the date and time items ("95-01-02", "13:04:05").
    static QString DateText();
    static QString TimeText();

public slots:
    void Form_Load();
    void Form_Resize();
    void Command1_Click();
    void Command2_Click();
    void DelMenu_Click();
    void CopyMenu_Click();
    void PasteMenu_Click();
    void DateMenu_Click();
    void TimeMenu_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void WriteSize();
    MemoEntryOwner* owner_;
    const LayoutScale& scale_;
    bool loading_ = false;
    bool resizing_ = false;
    bool sizeWritten_ = false;
    // Modify: the text as opened, so an untouched text keeps its stored bytes.
    bool modify_ = false;
    QString shownText_;
    std::string storedText_;
    // Base of the resize rule (twips).
    double w0_ = 0, h0_ = 0;
    TwipRect text_, cmd1_, cmd2_, chk_;
    TwipLine l20_, l21_, l22_, l23_;
};
