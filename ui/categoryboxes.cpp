#include "ui/categoryboxes.h"

#include "platform/messagebox.h"
#include "platform/qt/qtext.h"
#include "store/listlines.h"
#include "store/memos.h"
#include "store/memostore.h"
#include "text/sjistext.h"
#include "ui/bytelimit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

bool FieldBytes(const QString& text, std::string& out, QString* bad, const QComboBox* box = nullptr,
                const std::vector<std::string>* entries = nullptr)
{
    if (box && entries) {
        const int i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i >= 0 && static_cast<size_t>(i) < entries->size()) {
            out = (*entries)[static_cast<size_t>(i)];
            Memos::DropQuotes(out);
            return true;
        }
    }
    const bool ok = FromQ(text, out, bad);
    Memos::DropQuotes(out);
    return ok;
}

} // namespace

CategoryBoxes::CategoryBoxes(QComboBox* codeBox, QComboBox* nameBox, const MemoStore* store, QObject* parent)
    : QObject(parent)
    , code_(codeBox)
    , name_(nameBox)
    , store_(store)
{
    for (QComboBox* box : {code_, name_}) {
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        box->setMaxVisibleItems(20);
    }
    // A typed name fits the category line; a list entry (its name may come
    // from a file) shows whole. Characters without a Shift-JIS form stay, for
    // the dialogs' own message when they store.
    name_->setValidator(new ByteLimitValidator(
        static_cast<int>(CategoryNameBytes), name_, ByteLimitValidator::Unmapped::Kept,
        [box = name_](const QString& t) { return box->findText(t, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0; }));
    // Qt 6 takes an edit that ends (focus leaves, Return) on an entry's text for a
    // pick of that entry, and which entry depends on the hidden current index;
    // here only a pick from the list is a pick.
    for (QComboBox* box : {code_, name_}) {
        disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
    }
    // textEdited fires for the user's typing only; activated for the user's picks.
    connect(code_->lineEdit(), &QLineEdit::textEdited, this, &CategoryBoxes::CodeEdited);
    connect(code_, QOverload<int>::of(&QComboBox::activated), this, &CategoryBoxes::CodePicked);
    connect(name_->lineEdit(), &QLineEdit::textEdited, this, &CategoryBoxes::NameEdited);
    connect(name_, QOverload<int>::of(&QComboBox::activated), this, &CategoryBoxes::NamePicked);
}

void CategoryBoxes::Clear()
{
    const QSignalBlocker b1(code_);
    const QSignalBlocker b2(name_);
    code_->clear();
    name_->clear();
    codes_.clear();
    names_.clear();
    code_->setEditText(QString());
    name_->setEditText(QString());
}

int CategoryBoxes::Fill(const std::string& selectCode)
{
    int selected = -1;
    for (int i = 0; i < CategoryTableSize && !store_->CategoryTable[i].Code.empty(); ++i) {
        Add(store_->CategoryTable[i].Code, store_->CategoryTable[i].Name);
        if (!selectCode.empty() && store_->CategoryTable[i].Code == selectCode) {
            Select(i);
            selected = i;
        }
    }
    return selected;
}

void CategoryBoxes::Add(const std::string& code, const std::string& name)
{
    const QSignalBlocker b1(code_);
    const QSignalBlocker b2(name_);
    const QString keepCode = code_->currentText();
    const QString keepName = name_->currentText();
    const bool first = code_->count() == 0;
    code_->addItem(ToQ(code));
    name_->addItem(ToQ(name));
    codes_.push_back(code);
    names_.push_back(name);
    if (first) {
        // Adding the first entry makes it current; the texts stay as they were.
        code_->setCurrentIndex(-1);
        name_->setCurrentIndex(-1);
        code_->setEditText(keepCode);
        name_->setEditText(keepName);
    }
}

void CategoryBoxes::Select(int index)
{
    const QSignalBlocker b1(code_);
    const QSignalBlocker b2(name_);
    code_->setCurrentIndex(index);
    name_->setCurrentIndex(index);
}

int CategoryBoxes::Count() const
{
    return code_->count();
}

bool CategoryBoxes::Code(std::string& out, QString* bad) const
{
    return FieldBytes(code_->currentText(), out, bad, code_, &codes_);
}

bool CategoryBoxes::Name(std::string& out, QString* bad) const
{
    return FieldBytes(name_->currentText(), out, bad, name_, &names_);
}

void CategoryBoxes::CodeEdited(const QString& text)
{
    if (text.isEmpty()) {
        name_->setEditText(QString());
        return;
    }
    if (code_->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
        Platform::Beep();
        Platform::MsgBox("同一の分類コードが既にあります", Platform::vbExclamation);
        return;
    }
    std::string code;
    if (!FieldBytes(text, code, nullptr) || !store_->IsCategoryCode(code)) {
        name_->setEditText(QString());
    }
}

namespace {

// The other box shows entry index. A box whose text the user retyped has no
// selected entry any more, even where Qt keeps its old index.
void Follow(QComboBox* box, int index)
{
    if (index < 0) {
        return;
    }
    if (box->currentIndex() != index || box->currentText() != box->itemText(index)) {
        const QSignalBlocker b(box);
        box->setCurrentIndex(index);
        box->setEditText(box->itemText(index));
    }
}

} // namespace

void CategoryBoxes::CodePicked(int index)
{
    Follow(name_, index);
}

void CategoryBoxes::NameEdited(const QString&)
{
    const QString codeText = code_->currentText();
    if (codeText.isEmpty() && store_->VisibleCount > 0 && store_->SortKey[0] == Memos::BlankCategoryCode()) {
        // Those memos' name, however long, as an entry's: the limit is for typing.
        const QValidator* limit = name_->validator();
        name_->setValidator(nullptr);
        name_->setEditText(ToQ(store_->Record[store_->VisibleIndex[0]].CategoryName));
        name_->setValidator(limit);
    }
    for (int i = 0; i < code_->count(); ++i) {
        if (code_->itemText(i) == codeText) {
            const QSignalBlocker b(name_);
            name_->setCurrentIndex(i);
            // setCurrentIndex leaves the text alone when i is already current.
            name_->setEditText(name_->itemText(i));
        }
    }
}

void CategoryBoxes::NamePicked(int index)
{
    Follow(code_, index);
}
