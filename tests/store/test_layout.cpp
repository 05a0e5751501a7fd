/*
 * Checks the layout arithmetic on small numbers that can be followed by hand. ComputeScale turns a
 * measured font into one factor per axis, and ScaleControl, ScaleDialog and ScaleLine apply such
 * factors to coordinates. The expected values imply a design font of 240 by 270, for which both
 * factors are 1.
 */
#include "store/layout.h"

#include <gtest/gtest.h>

TEST(LayoutTest, FactorsStartAtOne)
{
    const LayoutScale scale;
    EXPECT_DOUBLE_EQ(scale.ScaleX, 1.0);
    EXPECT_DOUBLE_EQ(scale.ScaleY, 1.0);
}

TEST(LayoutTest, EachProgramsFactorsAreItsOwn)
{
    LayoutScale first;
    const LayoutScale second;
    // 300 / 240 gives 1.25 for first; second must not move with it.
    ComputeScale(300, 405, first.ScaleX, first.ScaleY);
    EXPECT_DOUBLE_EQ(first.ScaleX, 1.25);
    EXPECT_DOUBLE_EQ(second.ScaleX, 1.0);
    EXPECT_DOUBLE_EQ(second.ScaleY, 1.0);
}

TEST(LayoutTest, ComputeScaleComparesWithTheDesignFont)
{
    double sx = 0, sy = 0;
    ComputeScale(240, 270, sx, sy);
    EXPECT_DOUBLE_EQ(sx, 1.0);
    EXPECT_DOUBLE_EQ(sy, 1.0);
    ComputeScale(300, 405, sx, sy);
    EXPECT_DOUBLE_EQ(sx, 1.25);
    EXPECT_DOUBLE_EQ(sy, 1.5);
    // A font that cannot be measured leaves the layout as designed.
    ComputeScale(0, -3, sx, sy);
    EXPECT_DOUBLE_EQ(sx, 1.0);
    EXPECT_DOUBLE_EQ(sy, 1.0);
}

TEST(LayoutTest, UnitScaleKeepsEverythingExactly)
{
    const TwipRect r {1200, 345, 4815, 3000};
    const TwipRect c = ScaleControl(r, 1, 1);
    EXPECT_EQ(c.Left, 1200);
    EXPECT_EQ(c.Top, 345);
    EXPECT_EQ(c.Width, 4815);
    EXPECT_EQ(c.Height, 3000);
    const TwipRect d = ScaleDialog({1200, 345, 4815, 3405}, 3000, 405, 1, 1);
    EXPECT_EQ(d.Left, 1200);
    EXPECT_EQ(d.Top, 345);
    EXPECT_EQ(d.Width, 4815);
    EXPECT_EQ(d.Height, 3405);
}

TEST(LayoutTest, DialogGrowsOnlyInItsClientArea)
{
    // The height 3405 is a client height of 3000 plus 405 outside it, so only the 3000 grows: 3000
    // * 1.5 + 405 = 4905.
    const TwipRect d = ScaleDialog({1000, 2000, 6000, 3405}, 3000, 405, 1.25, 1.5);
    EXPECT_DOUBLE_EQ(d.Left, 1250);
    EXPECT_DOUBLE_EQ(d.Top, 3000);
    EXPECT_DOUBLE_EQ(d.Width, 7500);
    EXPECT_DOUBLE_EQ(d.Height, 4500 + 405);
}

TEST(LayoutTest, ControlsAndLinesScaleEachAxis)
{
    const TwipRect c = ScaleControl({100, 200, 300, 400}, 2, 0.5);
    EXPECT_DOUBLE_EQ(c.Left, 200);
    EXPECT_DOUBLE_EQ(c.Top, 100);
    EXPECT_DOUBLE_EQ(c.Width, 600);
    EXPECT_DOUBLE_EQ(c.Height, 200);
    // The X ends take the first factor and the Y ends the second.
    const TwipLine l = ScaleLine({10, 20, 30, 40}, 1.5, 2);
    EXPECT_DOUBLE_EQ(l.X1, 15);
    EXPECT_DOUBLE_EQ(l.Y1, 40);
    EXPECT_DOUBLE_EQ(l.X2, 45);
    EXPECT_DOUBLE_EQ(l.Y2, 80);
}
