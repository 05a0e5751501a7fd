#pragma once
// The import categories dialog: the category code and name that imported text
// files and imported forum logs are filed under. OK keeps the four values in
// the owner and writes them to the "Import" section of the settings file.

#include <QDialog>
#include <QString>

class ImportDefaultsOwner;
struct LayoutScale;
class LineShape;
class QLabel;
class QLineEdit;
class QPushButton;

class FormDefSet : public QDialog
{
    Q_OBJECT

public:
    // owner holds the values (Text_C, Text_M, Log_C, Log_M) and the settings path.
    explicit FormDefSet(ImportDefaultsOwner* owner);

    // Byte limits of the boxes, in Shift-JIS bytes.
    static constexpr int CodeBytes = 2;
    static constexpr int NameBytes = 20;

    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Text3 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Text4 = nullptr;
    QPushButton* CmdOk = nullptr;
    QPushButton* CmdCancel = nullptr;
    LineShape* LineW[4] = {};
    LineShape* Line1[4] = {};

public slots:
    void Form_Load();
    void Text1_Change();
    void Text3_Change();
    void CmdOk_Click();
    void CmdCancel_Click();

private:
    ImportDefaultsOwner* owner_;
    const LayoutScale& scale_;
    // The name boxes as loaded: unchanged, they keep the stored bytes.
    QString shownText_;
    QString shownLog_;
};
