#pragma once
// The category box pair: an editable code box and an editable name box whose
// lists hold the categories in the same order. The pair keeps code and name
// together while the user types or picks (rules below); filling the lists from
// code never triggers them.
//
//   typing a code:   empty -> name cleared; an existing code -> warning
//                    "同一の分類コードが既にあります"; not one of the 55 codes ->
//                    name cleared; a new valid code keeps the name.
//   picking a code:  the name box shows the same entry.
//   typing a name:   with no code and memos without a code, the name of those
//                    memos; with an existing code, that category's name.
//   picking a name:  the code box shows the same entry.
//   name length:     a typed name holds 20 bytes (the category line's column);
//                    an entry, whose name may come from a file, shows whole.
//
// Usage (the memo entry and category change dialogs):
//     boxes = new CategoryBoxes(Combo1, Combo2, &Store, this);
//     boxes->Fill(selectCode);            // from Store.CategoryTable
//     ...
//     std::string code, name; QString bad;
//     if (!boxes->Code(code, &bad) || !boxes->Name(name, &bad)) refuse(bad);

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QComboBox;
class MemoStore;

class CategoryBoxes : public QObject
{
    Q_OBJECT

public:
    // Makes both boxes editable, without completion or insertion on Enter.
    CategoryBoxes(QComboBox* codeBox, QComboBox* nameBox, const MemoStore* store, QObject* parent = nullptr);

    // Empties both lists and texts.
    void Clear();
    // Adds the entries of the store's CategoryTable up to the first empty code;
    // selects the entry whose code is selectCode (none when empty or absent).
    // Returns the selected index or -1.
    int Fill(const std::string& selectCode = std::string());
    // Adds one entry (Shift-JIS) to both lists.
    void Add(const std::string& code, const std::string& name);
    // Selects entry i in both boxes (texts become that entry's).
    void Select(int index);
    int Count() const;

    // The texts as typed, in Shift-JIS, with a double quote stored as "'" (a quote
    // would break a memo file). A text that is exactly one of the entries gives
    // that entry's own bytes, so a category nobody retyped keeps them. False when
    // a character has no Shift-JIS form; bad then receives the offending characters.
    bool Code(std::string& out, QString* bad = nullptr) const;
    bool Name(std::string& out, QString* bad = nullptr) const;

private slots:
    void CodeEdited(const QString& text);
    void CodePicked(int index);
    void NameEdited(const QString& text);
    void NamePicked(int index);

private:
    QComboBox* code_;
    QComboBox* name_;
    const MemoStore* store_;
    std::vector<std::string> codes_, names_; // the entries' bytes
};
