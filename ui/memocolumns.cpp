/*
 * Measures whether a font fits the one-column-a-byte layout of the list lines and draws the lines
 * itself where it does not. KeepsColumns tests a font by probe characters and serves OtherMemoFont
 * in its choice; ColumnWidth finds a column wide enough for the same probes. ColumnDelegate then
 * decides line by line, against that column, between the normal painting and placing each
 * character separately.
 */
#include "ui/memocolumns.h"

#include "platform/qt/fontlist.h"
#include "platform/qt/qtext.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace {

// Latin, digits and half-width katakana; kana, kanji and full-width Latin.
const char* const HalfWidthProbes[] = {" ", "a", "i", "W", "1", "ｱ"};
const char* const FullWidthProbes[] = {"あ", "漢", "ア", "Ｗ", "　"};

// Advances are fractional pixels, so equality allows for rounding in their calculation.
bool SameWidth(double a, double b)
{
    return std::abs(a - b) < 0.01;
}

// Columns of one character: its Shift-JIS bytes (an undecodable byte shows as one character).
int Columns(QChar c)
{
    if (c.unicode() < 0x80) {
        return 1; // ASCII is its own byte
    }
    // The byte count is the column count: "ｱ" is one byte and takes one column, "あ" is two bytes
    // and takes two.
    std::string bytes;
    if (!FromQ(QString(c), bytes) || bytes.empty()) {
        return 1;
    }
    return static_cast<int>(bytes.size());
}

// Every character has to match by itself; a total that happens to come out right would still leave
// characters in the middle off their columns. An empty line passes.
bool LineKeepsColumns(const QFontMetricsF& fm, double column, const QString& text)
{
    for (QChar c : text) {
        if (!SameWidth(fm.horizontalAdvance(c), Columns(c) * column)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool KeepsColumns(const QFont& font)
{
    const QFontMetricsF fm(font);
    const double half = fm.horizontalAdvance(QLatin1Char('a'));
    // Without this a font that reports zero for everything would pass, since 0 equals 2 x 0.
    if (half <= 0) {
        return false;
    }
    for (const char* probe : HalfWidthProbes) {
        if (!SameWidth(fm.horizontalAdvance(U8(probe)), half)) {
            return false;
        }
    }
    for (const char* probe : FullWidthProbes) {
        if (!SameWidth(fm.horizontalAdvance(U8(probe)), 2 * half)) {
            return false;
        }
    }
    return true;
}

// Takes the larger of the widest half-width probe and half the widest full-width one. If "W" is 11
// pixels and "あ" 16, the column is max(11, 8) = 11; with 8 and 16 throughout it is 8.
double ColumnWidth(const QFont& font)
{
    const QFontMetricsF fm(font);
    double column = 0;
    for (const char* probe : HalfWidthProbes) {
        column = std::max(column, fm.horizontalAdvance(U8(probe)));
    }
    for (const char* probe : FullWidthProbes) {
        column = std::max(column, fm.horizontalAdvance(U8(probe)) / 2);
    }
    return column;
}

QFont OtherMemoFont(double pointSize)
{
    for (const std::string& family : Platform::JapaneseFontFamilies()) {
        QFont f(QString::fromStdString(family));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
        f.setPointSizeF(pointSize);
        // The family must be the font itself, not a substitute Qt found for it.
        if (QFontInfo(f).family().compare(f.family(), Qt::CaseInsensitive) == 0 && KeepsColumns(f)) {
            return f;
        }
    }
    // This last choice is not tested for its columns; ColumnDelegate makes up for it when
    // painting.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(pointSize);
    return fixed;
}

double ColumnDelegate::Column(const QFont& font) const
{
    // A measured width is never below 0, so the initial -1 means that nothing has been measured
    // yet.
    if (column_ < 0 || font != columnFont_) {
        columnFont_ = font;
        column_ = ColumnWidth(font);
    }
    return column_;
}

void ColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QFontMetricsF fm(opt.font);
    const double column = Column(opt.font);
    const QString text = opt.text;
    if (LineKeepsColumns(fm, column, text)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // Taken while opt still holds its text, because the style may lay the item out by it. The text
    // is cleared afterwards so that drawControl paints background, selection and focus but no
    // characters.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) {
        group = QPalette::Inactive;
    }
    const bool selected = opt.state & QStyle::State_Selected;
    // The painter is shared with the rest of the list, so clip, font and pen must be put back at
    // the end.
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // The same inset as the style's own text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    double x = textRect.left() + margin;
    // x advances by the columns, not by the glyph. With a column of 11, an "i" of 4 pixels still
    // moves x by 11 and a "あ" by 22, so a code column starts at the same x in every line.
    for (QChar c : text) {
        const double width = Columns(c) * column;
        const double advance = fm.horizontalAdvance(c);
        painter->save();
        painter->translate(x, textRect.top());
        if (advance > width) {
            // A glyph wider than its columns (from a fallback font) is narrowed into them.
            painter->scale(width / advance, 1);
        }
        // The box is measured before scaling: a glyph of 26 pixels in 22 gets a box of 26, which
        // the scale of 22/26 brings down to 22.
        painter->drawText(QRectF(0, 0, std::max(advance, width), textRect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          QString(c));
        painter->restore();
        x += width;
    }
    painter->restore();
}
