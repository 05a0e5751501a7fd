#pragma once
// Placing real widgets by twips, and the layout scaling every window applies
// when it opens. Positions are relative to the widget's parent (for a window:
// the screen). Conversions use the screen's logical DPI (1440 twips an inch).
//
// A window lays itself out like this in its constructor:
//     ScaleForm(scale_, this, {left, top, width, clientHeight}, menuBarPx);
//     ScaleWidget(scale_, Text1, {75, 885, 3615, 2115});        // left, top, width, height
//     ScaleWidgetKeepHeight(scale_, Combo1, {60, 300, 1155, 0});
//     ScaleLineShape(scale_, Line9, {0, 0, 3765, 0});           // x1, y1, x2, y2
// with the program's LayoutScale (store/layout.h) that the main window
// computed from its font.

#include "store/layout.h"

#include <QFont>
#include <QPixmap>
#include <QString>
#include <string>

class QWidget;
class LineShape;

// Geometry of w in twips, and placing w at a twip rectangle.
TwipRect TwipsOf(const QWidget* w);
void PlaceTwips(QWidget* w, const TwipRect& r);
// Only one coordinate or size, keeping the rest.
void SetLeftTwips(QWidget* w, double left);
void SetHeightTwips(QWidget* w, double height);

// ScaleControl on a widget: the design rectangle times ScaleX/ScaleY.
void ScaleWidget(const LayoutScale& scale, QWidget* w, const TwipRect& design);
// For combo boxes: left, top and width scaled, the height left as the widget's own.
void ScaleWidgetKeepHeight(const LayoutScale& scale, QWidget* w, const TwipRect& design);
// For images: left and top scaled, the size left as it is.
void ScaleWidgetKeepSize(const LayoutScale& scale, QWidget* w, const TwipRect& design);
// ScaleLine on a line shape.
void ScaleLineShape(const LayoutScale& scale, LineShape* line, const TwipLine& design);

// ScaleDialog on a top-level window. design: left, top, width and the height of
// the area the controls are laid out in (below a menu bar), in twips. The
// window's own non-client part inside the Qt widget (a menu bar of menuBarPx
// pixels) keeps its size: height = design height x ScaleY + menu bar.
// The window manager's frame is outside every Qt size, so saved sizes never creep.
void ScaleForm(const LayoutScale& scale, QWidget* form, const TwipRect& design, int menuBarPx = 0);

// The fixed-pitch font of the memo list, text panes and the category label:
// IPAGothic where a half-width character is 8 pixels at 96 DPI, else another
// Japanese font that keeps the list's columns, else the system's fixed font.
QFont MemoFont();

// The grey dialog background, with disabled captions still readable on it, for
// every dialog of the given one's class.
void UseGreyDialogPalette(QWidget* dialog);

// Registers the bundled pictures (the icon); the library's resources are not
// linked in otherwise. Safe to call more than once.
void InitPalnoteResources();

// The program's icon picture, read as the PNG it is: a reader left to guess
// the format loads every image plugin installed first.
QPixmap PalnotePicture();

// Stored memo text (Shift-JIS, 0x1F line breaks) as a text pane shows it.
QString PaneText(const std::string& stored);
