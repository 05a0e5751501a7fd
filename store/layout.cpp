#include "store/layout.h"

#include <cmath>

namespace {

// The font the windows were drawn for: "あ" is 240 twips wide and 270 high.
constexpr double DesignCharWidth = 240.0;
constexpr double DesignCharHeight = 270.0;

double Factor(double measured, double design)
{
    // A font that cannot be measured must not shrink every window to nothing.
    if (!std::isfinite(measured) || measured <= 0) {
        return 1.0;
    }
    return measured / design;
}

} // namespace

void ComputeScale(double charWidthTwips, double charHeightTwips, double& scaleX, double& scaleY)
{
    scaleX = Factor(charWidthTwips, DesignCharWidth);
    scaleY = Factor(charHeightTwips, DesignCharHeight);
}

TwipRect ScaleControl(const TwipRect& r, double scaleX, double scaleY)
{
    TwipRect out;
    out.Left = r.Left * scaleX;
    out.Top = r.Top * scaleY;
    out.Width = r.Width * scaleX;
    out.Height = r.Height * scaleY;
    return out;
}

TwipLine ScaleLine(const TwipLine& l, double scaleX, double scaleY)
{
    TwipLine out;
    out.X1 = l.X1 * scaleX;
    out.Y1 = l.Y1 * scaleY;
    out.X2 = l.X2 * scaleX;
    out.Y2 = l.Y2 * scaleY;
    return out;
}

TwipRect ScaleDialog(const TwipRect& outer, double clientHeight, double frameHeight, double scaleX, double scaleY)
{
    TwipRect out;
    out.Left = outer.Left * scaleX;
    out.Top = outer.Top * scaleY;
    out.Width = outer.Width * scaleX;
    // Only the client area grows; title bar and borders keep their size.
    out.Height = clientHeight * scaleY + frameHeight;
    return out;
}
