/*
 * Runs the GDIPaint functions into a DrawList and compares the recorded operations with expected
 * lists written in drawing order. The view's state is global: a test sets variables such as
 * CPUState, RegistersPos and DisasmPos, or has SetUpCoordinates fill the pane rectangles, before
 * it paints. Painting also writes state back, among it RegistersToZoom, BlinkEnabled, DisasmPos
 * and the scroll box rectangles, so several tests check those after the list. The last test drives
 * LoadBitmaps with callbacks in place of a real loader.
 */
#include <cstdint>
#include <limits>

#include "gui_support.h"

namespace {

using B = BitmapId;
using C = ColourId;
using F = FontId;

class PaintTest : public WindowTest {};

// A pressed button is drawn active and one pixel down and right, (5, 5) becoming (6, 6), and
// hovering then has no effect: click 1 over 3 leaves Stop inactive. With none pressed, the hovered
// button turns active in place.
TEST_F(PaintTest, ToolBarByPressedThenHoveredButton) {
    struct Case {
        int click, over;
        DrawList expected;
    };
    const Case cases[] = {
        {0, 0, {Bmp(5, 5, B::PlayI), Bmp(60, 5, B::PauseI), Bmp(115, 5, B::StopI)}},
        {0, 1, {Bmp(5, 5, B::PlayA), Bmp(60, 5, B::PauseI), Bmp(115, 5, B::StopI)}},
        {0, 2, {Bmp(5, 5, B::PlayI), Bmp(60, 5, B::PauseA), Bmp(115, 5, B::StopI)}},
        {0, 3, {Bmp(5, 5, B::PlayI), Bmp(60, 5, B::PauseI), Bmp(115, 5, B::StopA)}},
        {1, 3, {Bmp(6, 6, B::PlayA), Bmp(60, 5, B::PauseI), Bmp(115, 5, B::StopI)}},
        {2, 0, {Bmp(5, 5, B::PlayI), Bmp(61, 6, B::PauseA), Bmp(115, 5, B::StopI)}},
        {2, 1, {Bmp(5, 5, B::PlayI), Bmp(61, 6, B::PauseA), Bmp(115, 5, B::StopI)}},
        {3, 3, {Bmp(5, 5, B::PlayI), Bmp(60, 5, B::PauseI), Bmp(116, 6, B::StopA)}},
        // A code that names no button counts as none pressed.
        {7, 2, {Bmp(5, 5, B::PlayI), Bmp(60, 5, B::PauseA), Bmp(115, 5, B::StopI)}},
        {-1, 1, {Bmp(5, 5, B::PlayA), Bmp(60, 5, B::PauseI), Bmp(115, 5, B::StopI)}},
    };
    for (const Case& c : cases) {
        ClickButton = std::int16_t(c.click);
        OverButton = std::int16_t(c.over);
        DrawList list;
        GDIPaintToolBar(list);
        ExpectList(list, c.expected,
                   "click " + std::to_string(c.click) + " over " + std::to_string(c.over));
    }
}

TEST_F(PaintTest, StatusBarInEachState) {
    struct Case {
        int state;
        bool blinking;
        const char* text;
        std::optional<BitmapId> lamp;
        bool blinkEnabled;
    };
    // States 2 and 4 enable blinking and show their colour only while Blinking is true, gray
    // otherwise; state 0 stays red in both phases.
    const Case cases[] = {
        {0, false, "STOPPED", B::StatusRed, false},
        {0, true, "STOPPED", B::StatusRed, false},
        {1, true, "RUNNING", B::StatusGreen, false},
        {2, true, "PAUSED", B::StatusYellow, true},
        {2, false, "PAUSED", B::StatusGray, true},
        {4, true, "READY", B::StatusBlue, true},
        {4, false, "READY", B::StatusGray, true},
        {3, true, "WAITING FOR CPU", std::nullopt, false},
        {-1, false, "WAITING FOR CPU", std::nullopt, false},
    };
    SetUpCoordinates(812, 426);
    for (const Case& c : cases) {
        CPUState = c.state;
        Blinking = c.blinking;
        // Cleared before each paint, so a true afterwards comes from this paint and not from the
        // case before.
        BlinkEnabled = false;
        DrawList expected = {
            Fill({0, 405, 812, 426}, BrushId::LightGray),
            Text(2, 409, F::StatusBar, C::Black, C::LightGray, "Ready"),
        };
        // The lamp is drawn between the two texts, so it has to be appended here; its x is 812 -
        // 20, the state text's 812 - 150.
        if (c.lamp) expected.push_back(Bmp(792, 406, *c.lamp));
        expected.push_back(Text(662, 409, F::StatusBar, C::Black, C::LightGray, c.text));
        DrawList list;
        GDIPaintStatusBar(list);
        ExpectList(list, expected, "state " + std::to_string(c.state));
        EXPECT_EQ(BlinkEnabled, c.blinkEnabled) << c.state;
    }
}

// The frame every pane starts with.
void AddFrame(DrawList& list, Rect r, const char* title) {
    // The background covers the full pane and must come first, since the 22-pixel title bar and
    // the title are drawn over it.
    list.push_back(Fill(r, BrushId::MediumGray));
    list.push_back(Fill({r.left, r.top, r.right, r.top + 22}, BrushId::LightBlue));
    list.push_back(Text(r.left + 4, r.top + 4, F::Title, C::Black, C::LightBlue, title));
}

// The two rows that fit in the register pane at 812 x 426: both labels, then both values.
void AddTwoRegisterRows(DrawList& list, const char* first, const char* second) {
    // Rows start below the title bar, 342 + 22 = 364, and step by 12; the values stand 80 to the
    // right of the pane's left edge at 322.
    list.push_back(Text(326, 364, F::Monospace, C::DarkBlue, C::MediumGray, first));
    list.push_back(Text(326, 376, F::Monospace, C::DarkBlue, C::MediumGray, second));
    list.push_back(Text(402, 364, F::Hex, C::DarkRed, C::MediumGray, "0x00000000"));
    list.push_back(Text(402, 376, F::Hex, C::DarkRed, C::MediumGray, "0x00000000"));
}

// One row is four texts at 4, 70, 140 and 210 from the pane's left edge at 10. The program
// counter's row differs in more than colour: its four columns use the Hex font, which other rows
// use for the third alone.
void AddDisasmRow(DrawList& list, int y, bool pc) {
    if (pc) {
        for (int x : {14, 80, 150, 220})
            list.push_back(Text(x, y, F::Hex, C::Orange, C::MediumGray,
                                x == 14 || x == 150 ? "00000000" : "XXXXXXXX"));
        return;
    }
    list.push_back(Text(14, y, F::Monospace, C::Black, C::MediumGray, "00000000"));
    list.push_back(Text(80, y, F::Monospace, C::DarkRed, C::MediumGray, "XXXXXXXX"));
    list.push_back(Text(150, y, F::Hex, C::DarkBlue, C::MediumGray, "00000000"));
    list.push_back(Text(220, y, F::Monospace, C::DarkBlue, C::MediumGray, "XXXXXXXX"));
}

TEST_F(PaintTest, WholeWindowAt812By426Stopped) {
    SetUpCoordinates(812, 426);
    RegistersToZoom = true;  // cleared by the paint before the panes set it again
    DrawList expected = {
        Bmp(5, 5, B::PlayI),
        Bmp(60, 5, B::PauseI),
        Bmp(115, 5, B::StopI),
        Fill({0, 405, 812, 426}, BrushId::LightGray),
        Text(2, 409, F::StatusBar, C::Black, C::LightGray, "Ready"),
        Bmp(792, 406, B::StatusRed),
        Text(662, 409, F::StatusBar, C::Black, C::LightGray, "STOPPED"),
        Fill({322, 60, 802, 332}, BrushId::Black),
    };
    AddFrame(expected, {322, 342, 492, 396}, "Registers");
    AddTwoRegisterRows(expected, "00: zero:", "01: at  :");
    expected.push_back(Fill({476, 380, 492, 396}, BrushId::DarkBlue));
    AddFrame(expected, {502, 342, 802, 396}, "Memory");
    AddFrame(expected, {10, 60, 312, 396}, "Disassembly");
    // The pane is 336 high, which gives (336 - 28) / 12 = 25 rows. An unplaced view starts twelve
    // rows above the counter, so row 12 is highlighted, at y = 82 + 144 = 226.
    for (int i = 0; i < 25; ++i) AddDisasmRow(expected, 82 + 12 * i, i == 12);
    expected.push_back(Fill({296, 82, 312, 98}, BrushId::DarkBlue));
    expected.push_back(Fill({296, 380, 312, 396}, BrushId::DarkBlue));

    ExpectList(Paint(), expected, "812 x 426");
    EXPECT_TRUE(RegistersToZoom);
    EXPECT_EQ(DisasmPos, 0x07FFFFF4);
    // The registers start at 0, with nothing to scroll up to, so their up box stays empty, while
    // the disassembly has both boxes.
    EXPECT_EQ(_RRegisters1, Rect{});
    EXPECT_EQ(_RRegisters2, (Rect{476, 380, 492, 396}));
    EXPECT_EQ(_RDisasm1, (Rect{296, 82, 312, 98}));
    EXPECT_EQ(_RDisasm2, (Rect{296, 380, 312, 396}));
    EXPECT_FALSE(BlinkEnabled);
}

TEST_F(PaintTest, NormalViewPaintsNoPanes) {
    ExtendedView = false;
    SetUpCoordinates(812, 426);
    const DrawList list = Paint();
    // Three buttons, four status bar operations and the display. Asserted first because back() on
    // an empty list is undefined.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list.back(), Fill({166, 77, 646, 349}, BrushId::Black));
    // Painting the disassembly pane is what places DisasmPos, so without panes it keeps the
    // unplaced value.
    EXPECT_EQ(DisasmPos, -1);
}

// While the CPU runs, the register and disassembly panes show one message in place of their rows.
// RegistersToZoom then ends false and the register pane gets no box, but the disassembly's boxes
// remain.
TEST_F(PaintTest, RunningCpuAsksTheCoreForNothing) {
    SetUpCoordinates(812, 426);
    CPUState = 1;
    DrawList expected;
    GDIPaintToolBar(expected);
    expected.push_back(Fill({0, 405, 812, 426}, BrushId::LightGray));
    expected.push_back(Text(2, 409, F::StatusBar, C::Black, C::LightGray, "Ready"));
    expected.push_back(Bmp(792, 406, B::StatusGreen));
    expected.push_back(Text(662, 409, F::StatusBar, C::Black, C::LightGray, "RUNNING"));
    expected.push_back(Fill({322, 60, 802, 332}, BrushId::Black));
    AddFrame(expected, {322, 342, 492, 396}, "Registers");
    expected.push_back(Text(326, 364, F::Title, C::DarkRed, C::MediumGray, "The CPU is running"));
    AddFrame(expected, {502, 342, 802, 396}, "Memory");
    AddFrame(expected, {10, 60, 312, 396}, "Disassembly");
    expected.push_back(Text(14, 82, F::Title, C::DarkRed, C::MediumGray, "The CPU is running"));
    // Not yet placed (-1) counts as away from 0: the up box shows too.
    expected.push_back(Fill({296, 82, 312, 98}, BrushId::DarkBlue));
    expected.push_back(Fill({296, 380, 312, 396}, BrushId::DarkBlue));

    ExpectList(Paint(), expected, "running");
    EXPECT_FALSE(RegistersToZoom);
    EXPECT_EQ(DisasmPos, -1);
    EXPECT_EQ(_RRegisters2, Rect{});
}

TEST_F(PaintTest, RegisterPaneAtTheMinimumSizeHasNoRow) {
    // The pane is 370 - 342 = 28 high, too low for a row, yet registers remain to be shown, which
    // is enough for a down box. Its top is 370 - 16 = 354, above the title bar's end at 364.
    SetUpCoordinates(800, 400);
    DrawList expected;
    AddFrame(expected, {310, 342, 480, 370}, "Registers");
    // The down box overlaps the title bar.
    expected.push_back(Fill({464, 354, 480, 370}, BrushId::DarkBlue));
    DrawList list;
    GDIPaintRegisters(list);
    ExpectList(list, expected, "800 x 400");
    EXPECT_TRUE(RegistersToZoom);

    // At 32 no register is left to show, so there is neither a row nor a down box.
    RegistersPos = 32;
    RegistersToZoom = false;
    // Drops the down box and keeps the three frame operations. The up box hangs from the title
    // bar, so its bottom at 380 lies below the pane's at 370.
    expected.pop_back();
    expected.push_back(Fill({464, 364, 480, 380}, BrushId::DarkBlue));
    list.clear();
    GDIPaintRegisters(list);
    ExpectList(list, expected, "800 x 400 at 32");
    EXPECT_FALSE(RegistersToZoom);
}

TEST_F(PaintTest, RegisterPaneScrolledToTheLastTwo) {
    SetUpCoordinates(812, 426);
    // Registers 30 and 31 just fill the two rows, so nothing follows them and the up box is drawn
    // alone.
    RegistersPos = 30;
    DrawList expected;
    AddFrame(expected, {322, 342, 492, 396}, "Registers");
    AddTwoRegisterRows(expected, "30: fp  :", "31: ra  :");
    expected.push_back(Fill({476, 364, 492, 380}, BrushId::DarkBlue));
    DrawList list;
    GDIPaintRegisters(list);
    ExpectList(list, expected, "RegistersPos 30");
    EXPECT_FALSE(RegistersToZoom);
}

TEST_F(PaintTest, RegisterRowCountFollowsThePaneHeight) {
    struct Case {
        int height;  // of the register pane
        std::size_t labels;
        bool zoom;
    };
    // Row i fits while 12 i < h - 36; all 32 need h >= 409.
    const Case cases[] = {{36, 0, true},   {37, 1, true},    {54, 2, true},   {349, 27, true},
                          {408, 31, true}, {409, 32, false}, {900, 32, false}};
    for (const Case& c : cases) {
        RRegisters = {0, 100, 170, 100 + c.height};
        RegistersToZoom = false;
        DrawList list;
        GDIPaintRegisters(list);
        // Three operations are the frame and one is the down box where expected; each row adds a
        // label and a value. RegistersPos is 0 here, so there is no up box to subtract.
        const std::size_t rows = (list.size() - 3 - (c.zoom ? 1 : 0)) / 2;
        EXPECT_EQ(rows, c.labels) << c.height;
        EXPECT_EQ(RegistersToZoom, c.zoom) << c.height;
    }
}

TEST_F(PaintTest, DisassemblyRowCountAndProgramCounterRow) {
    struct Case {
        int height;
        std::int32_t pos;  // DisasmPos before the paint
        int rows;
        int pcRow;  // -1: none highlighted
    };
    // Row i stands for position DisasmPos + i: a start of 0x08000000 - 24 puts the counter in row
    // 24, the last of 25, and one less moves it out of the pane.
    const Case cases[] = {
        {336, -1, 25, 12},               // placed twelve rows above the counter
        {349, 0x07FFFFF4, 26, 12},       // (349 - 28) / 12
        {39, 0x07FFFFF4, 0, -1},         // too low for a row
        {0, 0x07FFFFF4, 0, -1},          // never a negative count
        {336, 0x08000000 - 24, 25, 24},  // the last row
        {336, 0x08000000 - 25, 25, -1},  // counter below the pane
        {336, 0x08000001, 25, -1},       // counter above the pane
        {336, 0, 25, -1},                // pressed down while unplaced: from 0 on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "height " << c.height << " pos " << c.pos);
        RDisasm = {10, 60, 312, 60 + c.height};
        DisasmPos = c.pos;
        DrawList list;
        GDIPaintDisasm(list);
        int rows = 0, pcRow = -1;
        for (const DrawOp& op : list) {
            const TextOp* t = std::get_if<TextOp>(&op);
            // The first column's text at x = 14 occurs once per row. The pane title has the same
            // x, 10 + 4, and is told apart by its font.
            if (!t || t->x != 14 || t->font == F::Title) continue;
            if (t->textColour == C::Orange) pcRow = rows;
            ++rows;
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(pcRow, c.pcRow);
        EXPECT_EQ(DisasmPos, c.pos == -1 ? 0x07FFFFF4 : c.pos);
        // The down box comes last, so an up box is next to last. At position 0 a row's text stands
        // there instead and get_if yields null.
        const FillOp* beforeLast = std::get_if<FillOp>(&list[list.size() - 2]);
        EXPECT_EQ(beforeLast && beforeLast->rect == (Rect{296, 82, 312, 98}), DisasmPos != 0);
    }
}

TEST_F(PaintTest, DisassemblyPositionsNearTheTopOfTheRangeStayDefined) {
    SetUpCoordinates(812, 426);
    DisasmPos = std::numeric_limits<std::int32_t>::max() - 3;
    DrawList list;
    GDIPaintDisasm(list);  // positions run past 0x7FFFFFFF in 32 bits, without overflow
    // Three frame operations, four texts per row and two boxes: no row is dropped, though row 4 is
    // already past the maximum.
    EXPECT_EQ(list.size(), 3u + 25u * 4u + 2u);
    EXPECT_EQ(DisasmPos, std::numeric_limits<std::int32_t>::max() - 3);
}

TEST_F(PaintTest, LoadBitmapsStopsAtTheFirstFailure) {
    std::vector<std::string> tried;
    ::testing::internal::CaptureStdout();
    const bool all = LoadBitmaps([&](BitmapId, const char* file) {
        tried.push_back(file);
        // The name is recorded before the answer is given, so five calls succeed and the sixth
        // returns false.
        return tried.size() < 6;  // the sixth, "gfx/PlayActive.bmp", is missing
    });
    // The capture ends before the ASSERT below, which leaves the test on failure and would
    // otherwise leave standard output redirected.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR : Could not load bitmap!\n");
    EXPECT_FALSE(all);
    ASSERT_EQ(tried.size(), 6u);
    EXPECT_EQ(tried.front(), "gfx/StatuslightYellow.bmp");
    EXPECT_EQ(tried.back(), "gfx/PlayActive.bmp");

    tried.clear();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(LoadBitmaps([&](BitmapId b, const char* file) {
        EXPECT_STREQ(file, BitmapFile(b));
        tried.push_back(file);
        return true;
    }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(tried.size(), 13u);
    EXPECT_EQ(tried.back(), "gfx/OpenInActive.bmp");
}

}  // namespace
