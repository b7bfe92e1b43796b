/*
 * Checks which rectangles SetUpCoordinates computes from a window size, in the extended and the
 * normal view, and the values the view's state starts with. The results are global and the normal
 * view writes fewer of them, so what a call leaves behind can depend on the calls before it. The
 * table takes each layout from a reset state, while a further test chains two calls to show what
 * is kept.
 */
#include "gui_support.h"

namespace {

struct LayoutCase {
    int w, h;
    bool extended;
    Rect display, disasm, registers, memory, statusBar;
};

// Panes given as zeros stay as they were (the normal view computes none).
const LayoutCase kLayouts[] = {
    {812,
     426,
     true,
     {322, 60, 802, 332},
     {10, 60, 312, 396},
     {322, 342, 492, 396},
     {502, 342, 802, 396},
     {0, 405, 812, 426}},
    {800,
     400,
     true,
     {310, 60, 790, 332},
     {10, 60, 300, 370},
     {310, 342, 480, 370},
     {490, 342, 790, 370},
     {0, 379, 800, 400}},
    {1000,
     500,
     true,
     {510, 60, 990, 332},
     {10, 60, 320, 470},
     {330, 60, 500, 470},
     {510, 342, 990, 470},
     {0, 479, 1000, 500}},
    {999,
     500,
     true,
     {509, 60, 989, 332},
     {10, 60, 499, 470},
     {509, 342, 679, 470},
     {689, 342, 989, 470},
     {0, 479, 999, 500}},
    {1200,
     800,
     true,
     {710, 60, 1190, 332},
     {10, 60, 520, 770},
     {530, 60, 700, 770},
     {710, 342, 1190, 770},
     {0, 779, 1200, 800}},
    // Minimized: the rectangles are still computed, negative as they come out.
    {0,
     0,
     true,
     {-490, 60, -10, 332},
     {10, 60, -500, -30},
     {-490, 342, -320, -30},
     {-310, 342, -10, -30},
     {0, -21, 0, 0}},
    {812, 426, false, {166, 77, 646, 349}, {}, {}, {}, {0, 405, 812, 426}},
    {813, 427, false, {166, 77, 646, 349}, {}, {}, {}, {0, 406, 813, 427}},
    {0, 0, false, {-240, -136, 240, 136}, {}, {}, {}, {0, -21, 0, 0}},
};

class LayoutTest : public WindowTest {};

// At width 1000 the registers stand beside the display, at 999 below it. The display's left edge
// is w - 490 in the extended view and (w - 480) / 2 in the normal one, 166 for both 812 and 813.
TEST_F(LayoutTest, WorkedLayouts) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(::testing::Message()
                     << c.w << " x " << c.h << (c.extended ? " extended" : " normal"));
        // Without a reset the normal-view cases would find the panes of the extended layouts
        // before them instead of zeros.
        ResetView();
        ExtendedView = c.extended;
        SetUpCoordinates(c.w, c.h);
        EXPECT_EQ(RClientArea, (Rect{0, 0, c.w, c.h}));
        EXPECT_EQ(RDisplay, c.display);
        EXPECT_EQ(RStatusBar, c.statusBar);
        EXPECT_EQ(RDisasm, c.disasm);
        EXPECT_EQ(RRegisters, c.registers);
        EXPECT_EQ(RMemory, c.memory);
        EXPECT_EQ(RDisplay.right - RDisplay.left, 480);
        EXPECT_EQ(RDisplay.bottom - RDisplay.top, 272);
    }
}

TEST_F(LayoutTest, NormalViewKeepsThePanesOfTheLastExtendedLayout) {
    SetUpCoordinates(1200, 800);
    ExtendedView = false;
    SetUpCoordinates(812, 426);
    EXPECT_EQ(RDisplay, (Rect{166, 77, 646, 349}));
    EXPECT_EQ(RDisasm, (Rect{10, 60, 520, 770}));
    EXPECT_EQ(RRegisters, (Rect{530, 60, 700, 770}));
    EXPECT_EQ(RMemory, (Rect{710, 342, 1190, 770}));
}

TEST_F(LayoutTest, StartValues) {
    EXPECT_TRUE(ExtendedView);
    EXPECT_EQ(DisasmPos, -1);
    EXPECT_EQ(RegistersPos, 0);
    EXPECT_FALSE(RegistersToZoom || BlinkEnabled || Blinking);
    // The OR is 0 only if all four values are.
    EXPECT_EQ(OverButton | ClickButton | ScrollReg | ScrollDisasm, 0);
    EXPECT_EQ(_RDisasm2, Rect{});
}

}  // namespace
