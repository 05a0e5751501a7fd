/*
 * Places widgets by rectangles in twips and supplies the font, dialog palette, picture and pane
 * text that windows share. Scaling functions take a design rectangle, multiply it by the layout's
 * factors and mostly end in PlaceTwips, which converts to pixels. The two that keep a widget's own
 * height or size set pixels directly instead. The font and the resource registration are made
 * once, on first use, and kept for the whole run.
 */
#include "ui/twips.h"

#include "platform/qt/dialogs.h"
#include "platform/qt/qtext.h"
#include "store/listlines.h"
#include "ui/lineshape.h"
#include "ui/memocolumns.h"

#include <QApplication>
#include <QFontInfo>
#include <QImageReader>
#include <QPalette>
#include <QWidget>

TwipRect TwipsOf(const QWidget* w)
{
    // For a window, pos() includes the window manager's frame, as move() does in PlaceTwips, so
    // reading a position and placing it again does not shift the window by its frame.
    const QRect g = w->isWindow() ? QRect(w->pos(), w->size()) : w->geometry();
    return {Platform::PixelsToTwipsX(g.x()), Platform::PixelsToTwipsY(g.y()), Platform::PixelsToTwipsX(g.width()),
            Platform::PixelsToTwipsY(g.height())};
}

void PlaceTwips(QWidget* w, const TwipRect& r)
{
    const int x = Platform::TwipsToPixelsX(r.Left);
    const int y = Platform::TwipsToPixelsY(r.Top);
    const int width = Platform::TwipsToPixelsX(r.Width);
    const int height = Platform::TwipsToPixelsY(r.Height);
    if (w->isWindow()) {
        w->move(x, y);
        w->resize(width, height);
    } else {
        w->setGeometry(x, y, width, height);
    }
}

void SetLeftTwips(QWidget* w, double left)
{
    TwipRect r = TwipsOf(w);
    r.Left = left;
    PlaceTwips(w, r);
}

void SetHeightTwips(QWidget* w, double height)
{
    TwipRect r = TwipsOf(w);
    r.Height = height;
    PlaceTwips(w, r);
}

void ScaleWidget(const LayoutScale& scale, QWidget* w, const TwipRect& design)
{
    PlaceTwips(w, ScaleControl(design, scale.ScaleX, scale.ScaleY));
}

void ScaleWidgetKeepHeight(const LayoutScale& scale, QWidget* w, const TwipRect& design)
{
    TwipRect r = ScaleControl(design, scale.ScaleX, scale.ScaleY);
    // The design height is ignored. The hint follows the widget's font, so set that font before
    // calling.
    const int h = w->sizeHint().height();
    w->setGeometry(Platform::TwipsToPixelsX(r.Left), Platform::TwipsToPixelsY(r.Top), Platform::TwipsToPixelsX(r.Width),
                   h);
}

void ScaleWidgetKeepSize(const LayoutScale& scale, QWidget* w, const TwipRect& design)
{
    TwipRect r = ScaleControl(design, scale.ScaleX, scale.ScaleY);
    w->move(Platform::TwipsToPixelsX(r.Left), Platform::TwipsToPixelsY(r.Top));
}

void ScaleLineShape(const LayoutScale& scale, LineShape* line, const TwipLine& design)
{
    line->SetLine(ScaleLine(design, scale.ScaleX, scale.ScaleY));
}

void ScaleForm(const LayoutScale& scale, QWidget* form, const TwipRect& design, int menuBarPx)
{
    const double menuTwips = Platform::PixelsToTwipsY(menuBarPx);
    // The menu bar is counted in the outer height but also passed separately, so it stays
    // unscaled: at 96 DPI a 20-pixel bar is 300 twips, and a design height of 3000 at ScaleY 1.5
    // gives 4500 + 300 = 4800.
    const TwipRect outer {design.Left, design.Top, design.Width, design.Height + menuTwips};
    const TwipRect r = ScaleDialog(outer, design.Height, menuTwips, scale.ScaleX, scale.ScaleY);
    PlaceTwips(form, r);
}

QFont MemoFont()
{
    static const QFont font = [] {
        QFont f(QStringLiteral("IPAGothic"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
        // 12 points is 16 pixels at 96 DPI: half-width characters are 8 pixels wide.
        f.setPointSizeF(12);
        // QFontInfo reports the font really matched; f.family() would only repeat the name
        // requested.
        if (!QFontInfo(f).family().contains(QStringLiteral("IPAGothic"), Qt::CaseInsensitive)) {
            return OtherMemoFont(12);
        }
        return f;
    }();
    return font;
}

void UseGreyDialogPalette(QWidget* dialog)
{
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    }
    // Given to the dialog's class once, not to each dialog: the style caches what it draws
    // under the palette's key, and a palette set on a widget gets a new key every time, so
    // each dialog opened would leave its own pictures behind in that cache. Without a
    // resolve mask every dialog of the class takes this palette as it is, key and all.
    const char* name = dialog->metaObject()->className();
    // className() gives the nearest class with Q_OBJECT, so a dialog without that macro would set
    // this palette for its base class.
    if (!(QApplication::palette(name) == pal)) {
        pal.setResolveMask(0);
        QApplication::setPalette(pal, name);
    }
    dialog->setAutoFillBackground(true);
}

// Q_INIT_RESOURCE must not be expanded inside a namespace, so keep this function at file scope.
static void InitResourcesOnce()
{
    Q_INIT_RESOURCE(palnote);
}

void InitPalnoteResources()
{
    static const bool done = [] {
        InitResourcesOnce();
        return true;
    }();
    (void)done;
}

QPixmap PalnotePicture()
{
    InitPalnoteResources();
    QImageReader reader(QStringLiteral(":/palnote.png"), "png");
    reader.setAutoDetectImageFormat(false);
    // A failed read yields a null pixmap, not an error.
    return QPixmap::fromImage(reader.read());
}

QString PaneText(const std::string& stored)
{
    QString t = ToQ(DisplayText(stored));
    // Each pair shrinks to one character, so positions in the result do not match offsets in the
    // stored bytes.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}
