// The window while a PSP program is loaded: the keyboard as the controller, the
// screen, the panes drawn from the machine's registers and memory, and the handlers
// that only this mode brings to life.
#include <algorithm>
#include <memory>

#include "asm.h"
#include "core/cpu/disasm.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "corewrapper.h"
#include "cpu_fixture.h"
#include "gui/controller.h"
#include "gui/language.h"
#include "gui_support.h"

namespace {

using namespace asm_;

// Carries effects out with a platform that has no window: the facade calls, the
// controller and the nested effects happen, the window's own calls do nothing.
class NoWindow final : public WindowPlatform {
   public:
    void StopTimers() override {}
    void ReleaseResources() override {}
    void SetOuterSize(int, int) override {}
    void Invalidate(const Repaint&) override {}
    void PaintNow() override {}
    void AcquireResources() override {}
    void StartTimers() override {}
    void ShowAbout() override {}
    std::optional<std::string> ChooseFile() override { return std::nullopt; }
    void CapturePointer() override {}
    void ReleasePointer() override {}
    void EndLoop() override {}
};

void Carry(const Effects& e) {
    NoWindow none;
    testing::internal::CaptureStdout();  // the CPU thread's lines
    CarryOut(e, none);
    testing::internal::GetCapturedStdout();
}

// ---- the controller

TEST(KeyPadTest, EachKeyHoldsItsButtonOrPushesTheStick) {
    struct Case {
        int key;
        PadState held;
    };
    const Case cases[] = {
        {KeyUp, {PadUp}},
        {KeyDown, {PadDown}},
        {KeyLeft, {PadLeft}},
        {KeyRight, {PadRight}},
        {'X', {PadCross}},
        {'C', {PadCircle}},
        {'Z', {PadSquare}},
        {'S', {PadTriangle}},
        {'A', {PadLTrigger}},
        {'D', {PadRTrigger}},
        {KeyReturn, {PadStart}},
        {KeyRightShift, {PadSelect}},
        {'I', {0, kStickCentre, kStickLow}},
        {'K', {0, kStickCentre, kStickHigh}},
        {'J', {0, kStickLow, kStickCentre}},
        {'L', {0, kStickHigh, kStickCentre}},
    };
    for (const Case& c : cases) {
        KeyPad pad;
        EXPECT_TRUE(pad.Press(c.key)) << c.key;
        EXPECT_EQ(pad.State(), c.held) << c.key;
        EXPECT_TRUE(pad.Release(c.key)) << c.key;
        EXPECT_EQ(pad.State(), PadState{}) << c.key;
    }
    // The window's own keys, and keys of no meaning, are not the controller's.
    for (const int key : {int(KeyF1), int(KeyF7), int(KeyF9), int(KeyF10), int(KeyF11), int(KeyF12),
                          int('Q'), 0, 0x10 /* either shift, unresolved */}) {
        KeyPad pad;
        EXPECT_FALSE(pad.Press(key)) << key;
        EXPECT_EQ(pad.State(), PadState{}) << key;
    }
}

TEST(KeyPadTest, HeldKeysCombineUntilReleasedOrFocusIsLost) {
    KeyPad pad;
    pad.Press('X');
    pad.Press('X');  // a key's repeat holds nothing more
    pad.Press(KeyLeft);
    pad.Press('J');
    pad.Press('I');
    EXPECT_EQ(pad.State(), (PadState{PadCross | PadLeft, kStickLow, kStickLow}));
    pad.Press('L');  // opposite pushes leave the axis at rest
    EXPECT_EQ(pad.State(), (PadState{PadCross | PadLeft, kStickCentre, kStickLow}));
    pad.Release('X');
    EXPECT_EQ(pad.State().buttons, uint(PadLeft));
    pad.Release('X');  // released twice: no change
    EXPECT_EQ(pad.State().buttons, uint(PadLeft));
    pad.ReleaseAll();
    EXPECT_EQ(pad.State(), PadState{});
}

// ---- the screen's conversion

TEST(FrameTest, ConvertsEachFormatRowByRowWithItsStride) {
    struct Case {
        PixelFormat format;
        uint value;
        Rgba colour;
    };
    const Case cases[] = {
        {PixelFormat::P5650, 0xF800, {0, 0, 255, 255}},
        {PixelFormat::P5650, 0x07E0, {0, 255, 0, 255}},
        {PixelFormat::P5551, 0x001F, {255, 0, 0, 255}},  // alpha 0 still shows
        {PixelFormat::P4444, 0x0F0F, {255, 0, 255, 255}},
        {PixelFormat::P8888, 0x00112233, {0x33, 0x22, 0x11, 255}},
    };
    constexpr unsigned kStride = 512;  // the console's frame buffers are 512 pixels wide
    for (const Case& c : cases) {
        const unsigned size = PixelBytes(c.format);
        std::vector<ubyte> bytes(kStride * kScreenHeight * size, 0);
        // One pixel at the last column of row 1, one just past the row (not shown).
        for (const unsigned x : {479u, 480u})
            for (unsigned b = 0; b < size; ++b)
                bytes[(kStride + x) * size + b] = ubyte(c.value >> (8 * b));
        ScreenPixels out;
        ConvertFrame(bytes.data(), kStride, c.format, out);
        ASSERT_EQ(out.size(), std::size_t(kScreenWidth * kScreenHeight));
        EXPECT_EQ(out[kScreenWidth + 479], c.colour) << int(c.format);
        const Rgba black{0, 0, 0, 255};
        EXPECT_EQ(out[kScreenWidth * 2], black) << "pixel 480 of row 1 is not row 2's first";
        EXPECT_EQ(out[kScreenWidth + 478], black);
    }
}

// ---- the mode in the window

constexpr uint kCode = 0x08804000;

class ProgramTest : public WindowTest {
   protected:
    void SetUp() override {
        WindowTest::SetUp();
        StopCPU();
        ClearGuestMemory();
        InitCPU();
        // Nine instructions, PC at the fifth, paused there.
        Place(kCode, {addiu(8, 0, 1), addiu(9, 0, 2), addiu(10, 0, 3), addiu(11, 0, 4),
                      addu(12, 8, 9), addiu(13, 0, 5), addiu(14, 0, 6), break_(), nop()});
        PC = kCode + 16;
        nPC = PC + 4;
        regs[8] = 1;
        regs[9] = 2;
        regs[29] = 0x09FFFF00;
        HI = 0x11;
        LO = 0x22;
        regsf[1] = 1.0f;
        EnterProgramMode("Hello");
        PauseCPU();
        Layout(1200, 800);  // wide: every register row and memory row fits
        ASSERT_EQ(GetCPUState(), 2);
    }
    void TearDown() override {
        LeaveProgramMode();
        StopCPU();
        WindowTest::TearDown();
    }

    // The texts drawn at the pane's columns for row i.
    static std::vector<std::string> RowTexts(const DrawList& list, const Rect& pane, int row) {
        std::vector<std::string> texts;
        for (const DrawOp& op : list)
            if (const auto* t = std::get_if<TextOp>(&op);
                t && t->y == pane.top + 22 + 12 * row && t->x >= pane.left && t->x < pane.right)
                texts.push_back(t->text);
        return texts;
    }
    static const TextOp* TextAt(const DrawList& list, int x, int y) {
        for (const DrawOp& op : list)
            if (const auto* t = std::get_if<TextOp>(&op); t && t->x == x && t->y == y) return t;
        return nullptr;
    }
};

TEST_F(ProgramTest, RegisterPaneShowsEveryRegisterThenHiLoPcAndTheFloatingPoint) {
    const DrawList list = Paint();
    const Rect& r = RRegisters;  // 530, 60, 700, 770: 57 rows fit
    struct Row {
        int index;
        const char* label;
        const char* value;
    };
    const Row rows[] = {
        {0, "00: zero:", "0x00000000"},  {29, "29: sp  :", "0x09FFFF00"},
        {32, "    hi  :", "0x00000011"}, {33, "    lo  :", "0x00000022"},
        {34, "    pc  :", "0x08804010"}, {36, "    f1  :", "0x3F800000"},
        {45, "    f10 :", "0x00000000"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RowTexts(list, r, row.index), (std::vector<std::string>{row.label, row.value}))
            << row.index;
    }
    EXPECT_TRUE(RegistersToZoom);  // 67 rows do not fit in 57
    EXPECT_EQ(GetProgramRegString(kProgramRegisterRows - 1), std::string("    f31 :"));
    EXPECT_EQ(GetProgramRegString(kProgramRegisterRows), nullptr);

    // Scrolled to the end, the last row is f31 and the down box goes.
    RegistersPos = ushort(kProgramRegisterRows - 10);
    const DrawList end = Paint();
    EXPECT_EQ(RowTexts(end, r, 9).front(), "    f31 :");
    EXPECT_FALSE(RegistersToZoom);
}

TEST_F(ProgramTest, DisassemblyRowsAreWordsAroundPcWithPcAndBreakpointsMarked) {
    ToggleBreakpoint(kCode + 28);
    const DrawList list = Paint();
    const Rect& r = RDisasm;
    // Placed twelve rows above PC: PC is on row 12.
    EXPECT_EQ(DisasmPos, std::int32_t(kCode + 16 - 48));
    EXPECT_EQ(RowTexts(list, r, 12),
              (std::vector<std::string>{"08804010", "01096021", "addu", "t4,t0,t1"}));
    const TextOp* pcRow = TextAt(list, r.left + 140, r.top + 22 + 12 * 12);
    ASSERT_NE(pcRow, nullptr);
    EXPECT_EQ(pcRow->textColour, ColourId::Orange);
    EXPECT_EQ(pcRow->font, FontId::Hex);
    const TextOp* other = TextAt(list, r.left + 140, r.top + 22 + 12 * 13);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->textColour, ColourId::DarkRed);
    // The row's texts come from the core's disassembler.
    const std::string text = Disassemble(addiu(13, 0, 5), kCode + 20);
    EXPECT_EQ(RowTexts(list, r, 13)[2] + "\t" + RowTexts(list, r, 13)[3], text);
    // The breakpoint at row 15 is marked at the row's left edge, and no other row is.
    const int y = r.top + 22 + 12 * 15;
    const DrawOp mark = Fill(Rect{r.left, y, r.left + 3, y + 12}, BrushId::Red);
    EXPECT_EQ(std::count(list.begin(), list.end(), mark), 1);
    EXPECT_EQ(std::count_if(list.begin(), list.end(),
                            [](const DrawOp& op) {
                                const auto* f = std::get_if<FillOp>(&op);
                                return f && f->brush == BrushId::Red;
                            }),
              1);
    // Rows above the program's memory (none here) and below main memory's end show as
    // unreadable rather than as zeros.
    DisasmPos = std::int32_t(0x0A000000 - 8);
    const DrawList past = Paint();
    EXPECT_EQ(RowTexts(past, r, 2), (std::vector<std::string>{"0A000000", "????????"}));
}

TEST_F(ProgramTest, EachPausePlacesTheDisassemblyAroundPcAgain) {
    Paint();
    DisasmPos = 0;  // scrolled far away
    // Running, the panes show that and ask nothing; the pause that follows places anew.
    CPUState = 1;
    Apply(TimerFrame());
    const DrawList running = Paint();
    EXPECT_EQ(RowTexts(running, RDisasm, 0), (std::vector<std::string>{"The CPU is running"}));
    EXPECT_EQ(RowTexts(running, RRegisters, 0), (std::vector<std::string>{"The CPU is running"}));
    EXPECT_EQ(RowTexts(running, RMemory, 0), (std::vector<std::string>{"The CPU is running"}));
    CPUState = 2;
    const Effects paused = Apply(TimerFrame());
    EXPECT_NE(std::find(paused.repaints.begin(), paused.repaints.end(), Repaint{false, RDisasm}),
              paused.repaints.end());
    EXPECT_EQ(DisasmPos, std::int32_t(kCode + 16 - 48));
}

TEST_F(ProgramTest, SingleStepExecutesOneInstructionAndKeepsPcShown) {
    Paint();
    const Effects e = OnKeyDown(KeyF7);
    EXPECT_EQ(e.call, FacadeCall::Step);
    Carry(e);
    EXPECT_EQ(PC, kCode + 20);
    EXPECT_EQ(regs[12], 3u);
    EXPECT_EQ(GetCPUState(), 2);
    const DrawList list = Paint();
    EXPECT_EQ(RowTexts(list, RDisasm, 13)[0], "08804014");
    EXPECT_EQ(TextAt(list, RDisasm.left + 4, RDisasm.top + 22 + 12 * 13)->textColour,
              ColourId::Orange);
    // A step that leaves the rows shown places the pane around PC again.
    DisasmPos = std::int32_t(kCode + 0x1000);
    Carry(OnCommand(0, CmdStepForward));
    Paint();
    EXPECT_EQ(DisasmPos, std::int32_t(kCode + 24 - 48));
}

TEST_F(ProgramTest, ClicksSetBreakpointsAndChooseTheMemoryShown) {
    Paint();
    const Rect& d = RDisasm;
    // A click on row 14's text sets a breakpoint at its word; again clears it.
    const Effects set = OnLButtonDown(d.left + 100, d.top + 22 + 12 * 14 + 5);
    EXPECT_EQ(set.call, FacadeCall::ToggleBreakpoint);
    EXPECT_EQ(set.address, kCode + 24);
    Carry(set);
    EXPECT_TRUE(IsBreakpoint(kCode + 24));
    Carry(OnLButtonDown(d.left + 100, d.top + 22 + 12 * 14 + 5));
    EXPECT_FALSE(IsBreakpoint(kCode + 24));
    // The scroll boxes' column and the title bar set nothing.
    EXPECT_EQ(OnLButtonDown(d.left + 100, d.top + 10).call, FacadeCall::Nothing);
    EXPECT_EQ(OnLButtonDown(d.right - 8, d.top + 22 + 12 * 20).call, FacadeCall::Nothing);
    // Remove all breakpoints clears them; in the ROM's mode the command stays without effect.
    ToggleBreakpoint(kCode);
    ToggleBreakpoint(kCode + 4);
    Carry(OnCommand(0, CmdRemoveBreakpoints));
    EXPECT_TRUE(Breakpoints().empty());

    // A click on sp's row shows memory at sp.
    const Rect& r = RRegisters;
    const Effects sp = OnLButtonDown(r.left + 20, r.top + 22 + 12 * 29 + 2);
    EXPECT_EQ(MemoryAddress, 0x09FFFF00u);
    EXPECT_EQ(sp.repaints, (std::vector<Repaint>{Repaint{false, RMemory}}));
    // The memory pane's boxes move it by a row.
    const DrawList list = Paint();
    ASSERT_EQ(MemoryRowShapeOf(RMemory.right - RMemory.left).bytes, 8);
    OnLButtonDown(_RMemory2.left + 2, _RMemory2.top + 2);
    EXPECT_EQ(MemoryAddress, 0x09FFFF08u);
    OnLButtonDown(_RMemory1.left + 2, _RMemory1.top + 2);
    OnLButtonDown(_RMemory1.left + 2, _RMemory1.top + 2);
    EXPECT_EQ(MemoryAddress, 0x09FFFEF8u);
}

TEST_F(ProgramTest, MemoryPaneShowsBytesAndCharacters) {
    const ubyte text[] = {'V', 'A', 'R', 0x00, 0x7F, 'K', 0xFF, '!'};
    PokeMemory(kMemoryStart, sizeof text, text);
    const DrawList list = Paint();
    EXPECT_EQ(RowTexts(list, RMemory, 0),
              (std::vector<std::string>{"08800000", "56 41 52 00 7F 4B FF 21 VAR..K.!"}));
    // At the end of main memory the bytes past it are unreadable.
    MemoryAddress = 0x09FFFFF8;
    const DrawList end = Paint();
    EXPECT_EQ(RowTexts(end, RMemory, 1),
              (std::vector<std::string>{"0A000000", "?? ?? ?? ?? ?? ?? ?? ?? ........"}));
    // The narrow pane leaves the characters out so that a row of eight still fits.
    EXPECT_EQ(MemoryRowShapeOf(300).bytes, 8);
    EXPECT_FALSE(MemoryRowShapeOf(300).ascii);
    EXPECT_EQ(MemoryRowShapeOf(480).ascii, true);
    EXPECT_EQ(MemoryRowShapeOf(900).bytes, 16);
}

TEST_F(ProgramTest, KeysDriveTheControllerOnlyInThisMode) {
    const Effects down = OnKeyDown('X');
    ASSERT_TRUE(down.pad.has_value());
    EXPECT_EQ(down.pad->buttons, uint(PadCross));
    Carry(down);
    EXPECT_EQ(GetPad().buttons, uint(PadCross));
    Carry(OnKeyDown(KeyUp));
    EXPECT_EQ(GetPad().buttons, uint(PadCross | PadUp));
    Carry(OnKeyUp('X'));
    EXPECT_EQ(GetPad().buttons, uint(PadUp));
    Carry(OnFocusLost());
    EXPECT_EQ(GetPad(), PadSample{});
    // F9 and F11 keep their meaning; the pad keys, F7 and F10 are the window's here.
    EXPECT_EQ(OnKeyDown(KeyF9).call, FacadeCall::Start);
    for (const int key : {int(KeyF7), int(KeyF10), int('X'), int(KeyRightShift), int(KeyF1)})
        EXPECT_TRUE(TakesKey(key)) << key;
    EXPECT_FALSE(TakesKey('Q'));

    LeaveProgramMode();
    for (const int key : {int(KeyF7), int(KeyF10), int('X'), int(KeyRightShift)}) {
        EXPECT_FALSE(TakesKey(key)) << key;
        EXPECT_EQ(OnKeyDown(key), Effects{}) << key;
        EXPECT_EQ(OnKeyUp(key), Effects{}) << key;
    }
    EXPECT_EQ(OnFocusLost(), Effects{});
    for (const int command : {int(CmdStop), int(CmdStepForward), int(CmdRemoveBreakpoints)})
        EXPECT_EQ(OnCommand(0, command), Effects{}) << command;
}

TEST_F(ProgramTest, TheScreenShowsThePublishedFrameAndKeepsItWhenPaused) {
    TimerFrame();  // the first look repaints what the mode shows
    ScreenPixels frame(kScreenWidth * kScreenHeight, Rgba{10, 20, 30, 255});
    PublishFrame(frame);
    const Effects e = TimerFrame();
    EXPECT_EQ(e.repaints, (std::vector<Repaint>{Repaint{false, RDisplay}}));
    const DrawList list = Paint();
    const DrawOp shown = FrameOp{RDisplay.left, RDisplay.top, kScreenWidth, kScreenHeight,
                                 std::make_shared<const ScreenPixels>(frame)};
    EXPECT_EQ(std::count(list.begin(), list.end(), shown), 1);
    // Nothing new: no repaint, and the frame stays.
    EXPECT_EQ(TimerFrame(), Effects{});
    const DrawList again = Paint();
    EXPECT_EQ(std::count(again.begin(), again.end(), shown), 1);
    // Leaving the mode shows the black display of the ROM's mode.
    LeaveProgramMode();
    const DrawList rom = Paint();
    EXPECT_EQ(std::count_if(rom.begin(), rom.end(),
                            [](const DrawOp& op) { return std::holds_alternative<FrameOp>(op); }),
              0);
}

TEST_F(ProgramTest, StatusBarNamesTheProgramAndWhyItStopped) {
    EXPECT_EQ(ProgramStatusText(), "Hello - paused");
    const DrawList list = Paint();
    EXPECT_EQ(TextAt(list, 2, RStatusBar.top + 4)->text, "Hello - paused");
    EXPECT_EQ(TextAt(list, RStatusBar.right - 150, RStatusBar.top + 4)->text, "PAUSED");
    CPUState = 1;
    EXPECT_EQ(ProgramStatusText(), "Hello - 0.0 fps, 0%");
    CPUState = 2;
    // A stop for the user's F10 is final: F9 no longer starts it.
    Carry(OnKeyDown(KeyF10));
    EXPECT_EQ(GetCPUState(), 0);
    EXPECT_EQ(ProgramStatusText(), "Hello - stopped");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PSPStart());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "EVENT : Starting PSP\nERROR : The program has ended: stopped\n");
    EXPECT_EQ(GetCPUState(), 0);
}

TEST_F(ProgramTest, RunStopsAtABreakpointAndGoesOnFromIt) {
    ToggleBreakpoint(kCode + 24);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(PSPStart());
    ASSERT_TRUE(WaitUntil([] { return CPUStopped.load(); }));
    testing::internal::GetCapturedStdout();
    if (TranslatorInUse()) {
        EXPECT_EQ(PC, kCode + 24);
        EXPECT_EQ(ProgramStatusText(), "Hello - paused: breakpoint at 0x08804018");
        // From the breakpoint it goes on, to the BREAK after it.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(PSPStart());
        ASSERT_TRUE(WaitUntil([] { return CPUStopped.load(); }));
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(ProgramStatusText(), "Hello - paused: BREAK at 0x0880401C");
    EXPECT_EQ(regs[14], 6u);
}

}  // namespace
