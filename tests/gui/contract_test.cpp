// The window contract compiles on its own and its fixed tables hold their values.
#include <gtest/gtest.h>

#include "gui/draw.h"
#include "gui/input.h"
#include "gui/paint.h"
#include "gui/view.h"

TEST(DrawContract, ResourceTablesSplitIntoRGB) {
    EXPECT_EQ(ColourRgb(ColourValue(ColourId::Orange)), (Rgb{180, 80, 0}));
    EXPECT_EQ(ColourRgb(BrushColour(BrushId::Yellow)), (Rgb{190, 190, 0}));
    EXPECT_EQ(ColourRgb(kBackgroundColour), (Rgb{64, 64, 64}));
}
