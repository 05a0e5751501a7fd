#pragma once
// Layout scaling in twips (1/1440 inch). Windows are designed for a font whose
// "あ" is 240 x 270 twips; ScaleX/ScaleY stretch them to the font in use.

struct TwipRect
{
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
};

struct TwipLine
{
    double X1 = 0;
    double Y1 = 0;
    double X2 = 0;
    double Y2 = 0;
};

// The factors of one program's windows. Each program creates one and hands it
// to its windows; the main window computes it from its font when it loads.
struct LayoutScale
{
    double ScaleX = 1.0;
    double ScaleY = 1.0;
};

// ScaleX = width of "あ" in twips / 240, ScaleY = its height / 270.
void ComputeScale(double charWidthTwips, double charHeightTwips, double& scaleX, double& scaleY);

TwipRect ScaleControl(const TwipRect& r, double scaleX, double scaleY);
TwipLine ScaleLine(const TwipLine& l, double scaleX, double scaleY);
// outer: the window's outer rectangle; clientHeight: its client area height;
// frameHeight: outer minus client height, all in twips. The frame keeps its size.
TwipRect ScaleDialog(const TwipRect& outer, double clientHeight, double frameHeight, double scaleX, double scaleY);
