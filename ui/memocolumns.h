#pragma once
// The columns of the memo font. List lines are built in Shift-JIS bytes, one
// column a byte: a half-width character takes one column, a double-byte
// character two. A font keeps those columns when its full-width characters are
// exactly two half-width ones; in any other font the list draws each character
// in its own columns, so that lines keep their length and the code column of
// the category list stays in one place.
//
//     List1->setFont(MemoFont());
//     List1->setItemDelegate(new ColumnDelegate(List1));

#include <QFont>
#include <QStyledItemDelegate>

// When IPAGothic is missing: the first installed Japanese font (as fontconfig
// lists them) that keeps the columns at pointSize, else the system's fixed font.
QFont OtherMemoFont(double pointSize);

// True when every half-width character is one column and every full-width one two.
bool KeepsColumns(const QFont& font);

// One column in pixels: wide enough for any half-width character, and half of
// any full-width one. In a font that keeps the columns, the half-width advance.
double ColumnWidth(const QFont& font);

// Paints list lines column by column where the font does not keep them; a line
// the font already lays out in its columns is painted as a plain list paints it.
class ColumnDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // ColumnWidth of the font last painted in: a list paints every line in one font.
    double Column(const QFont& font) const;
    mutable QFont columnFont_;
    mutable double column_ = -1;
};
