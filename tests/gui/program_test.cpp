// The window while a PSP program is loaded: the keyboard as the controller, the
// screen, the panes drawn from the machine's registers and memory, and the handlers
// that only this mode brings to life.
#include <algorithm>
#include <memory>

#include "asm.h"
#include "core/cpu/disasm.h"
#include "core/memory.h"
#include "corewrapper.h"
#include "cpu_fixture.h"
#include "gui/controller.h"
#include "gui/language.h"
#include "gui_support.h"
#include "hle/kernel/kernel.h"
#include "hle/module.h"
#include "hle/run.h"
#include "hle/services.h"

namespace {

using namespace asm_;

// Carries effects out with a platform that has no window: the facade calls, the
// controller and the nested effects happen, the window's own calls do nothing.
class NoWindow : public WindowPlatform {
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
    const TextOp* pcRow = TextAt(list, r.left + kDisasmMnemonicX, r.top + 22 + 12 * 12);
    ASSERT_NE(pcRow, nullptr);
    EXPECT_EQ(pcRow->textColour, ColourId::Orange);
    EXPECT_EQ(pcRow->font, FontId::Hex);
    const TextOp* other = TextAt(list, r.left + kDisasmMnemonicX, r.top + 22 + 12 * 13);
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

TEST_F(ProgramTest, AStepKeepsPcShown) {
    Paint();
    // After a step PC is on the next row: the pane stays.
    PC += 4;
    DisasmToPC = true;
    Paint();
    EXPECT_EQ(DisasmPos, std::int32_t(kCode + 16 - 48));
    // A step that leaves the rows shown places the pane around PC again.
    DisasmPos = std::int32_t(kCode + 0x1000);
    const Effects e = OnCommand(0, CmdStepForward);
    EXPECT_EQ(e.call, FacadeCall::Step);
    EXPECT_TRUE(DisasmToPC);
    Paint();
    EXPECT_EQ(DisasmPos, std::int32_t(kCode + 20 - 48));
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

// Unthrottled is a check item that flips the pacing, in either mode.
TEST_F(ProgramTest, UnthrottledFlipsThePacingAndItsMark) {
    class Marks final : public NoWindow {
       public:
        void CheckUnthrottled(bool on) override { marks.push_back(on); }
        std::vector<bool> marks;
    } platform;
    for (const bool programMode : {true, false}) {
        if (!programMode) LeaveProgramMode();
        ASSERT_FALSE(Unthrottled());
        CarryOut(OnCommand(0, CmdUnthrottled), platform);
        EXPECT_TRUE(Unthrottled());
        CarryOut(OnCommand(0, CmdUnthrottled), platform);
        EXPECT_FALSE(Unthrottled());
    }
    EXPECT_EQ(platform.marks, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ProgramTest, TheScreenShowsTheWindowsLastFrame) {
    ShownFrame =
        std::make_shared<const ScreenPixels>(kScreenWidth * kScreenHeight, Rgba{10, 20, 30, 255});
    const DrawList list = Paint();
    const DrawOp shown =
        FrameOp{RDisplay.left, RDisplay.top, kScreenWidth, kScreenHeight, ShownFrame};
    // Over the black display area, drawn first.
    const auto black = std::find(list.begin(), list.end(), Fill(RDisplay, BrushId::Black));
    ASSERT_NE(black, list.end());
    EXPECT_EQ(*(black + 1), shown);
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

// ---- a real program of the project's own SDK, run through the OS layer

#ifdef VARNEK_PSP_DIR

const std::string kPsp = VARNEK_PSP_DIR;

// The controller program (tests/psp/programs/ctrl.c): a row of twelve boxes at
// y 200..231, box i at x 8 + 39 i, green while its button is held, else grey.
Rgba BoxColour(const ScreenPixels& frame, int box) {
    return frame[std::size_t(216) * kScreenWidth + std::size_t(8 + 39 * box + 16)];
}
constexpr Rgba kGreen{0, 255, 0, 255}, kGrey{64, 64, 64, 255};
constexpr int kCrossBox = 4;

class RunningProgramTest : public WindowTest {
   protected:
    void SetUp() override {
        WindowTest::SetUp();
        Layout(1200, 800);
        SetUnthrottled(true);
        testing::internal::CaptureStdout();
        loaded = RunProgram((kPsp + "/ctrl.pbp").c_str());
        lines = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << lines;
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        EndProgramMode();
        ending = testing::internal::GetCapturedStdout();
        SetUnthrottled(false);
        SetPad({});
        WindowTest::TearDown();
    }
    // Runs until the frame shows `colour` in the box, or some seconds pass.
    static bool FrameShows(int box, Rgba colour) {
        ScreenPixels frame;
        std::uint64_t serial = 0;
        return WaitUntil(
            [&] { return CopyFrame(frame, serial) && BoxColour(frame, box) == colour; });
    }
    static bool Paused() {
        return WaitUntil([] {
            MachineSnapshot m;
            return GetMachineSnapshot(m);
        });
    }
    static uint StubOf(const char* service) {
        for (const PspImport& i : LoadedPspProgram().imports)
            if (i.nid == NidOf(service)) return i.stub;
        return 0;
    }
    bool loaded = false;
    std::string lines, ending;
};

TEST_F(RunningProgramTest, LoadsPausedAtTheEntryAndStepsOneInstruction) {
    EXPECT_TRUE(ProgramMode());
    EXPECT_EQ(ProgramTitle(), "Controller");  // PARAM.SFO's TITLE
    EXPECT_EQ(GetCPUState(), 2);
    EXPECT_EQ(PC, LoadedPspProgram().entry);
    EXPECT_NE(lines.find("EVENT : Running Controller, paused at its entry 0x"), std::string::npos)
        << lines;
    const DrawList list = Paint();
    EXPECT_EQ(ProgramStatusText(), "Controller - paused");

    const uint entry = PC;
    const uint word = uRead32(entry);
    Carry(OnKeyDown(KeyF7));
    EXPECT_EQ(GetCPUState(), 2);
    EXPECT_EQ(ProgramStopReason(), "");
    // A word that is no jump or branch goes on to the next.
    if (Disassemble(word, entry).rfind("j", 0) != 0 && Disassemble(word, entry).rfind("b", 0) != 0)
        EXPECT_EQ(PC, entry + 4);
    else
        EXPECT_NE(PC, entry);
}

TEST_F(RunningProgramTest, TheScreenAndTheControllerWhileItRuns) {
    Carry(OnKeyDown(KeyF9));
    EXPECT_EQ(GetCPUState(), 1);
    ASSERT_TRUE(FrameShows(kCrossBox, kGrey)) << ProgramStopReason();
    // The panes ask nothing of a running program.
    MachineSnapshot m;
    EXPECT_FALSE(GetMachineSnapshot(m));
    ubyte byte;
    EXPECT_FALSE(ReadGuest(kMemoryStart, 1, &byte));
    // X is the cross button: a key held is a button held, its release lets it go.
    Carry(OnKeyDown('X'));
    EXPECT_TRUE(FrameShows(kCrossBox, kGreen));
    Carry(OnKeyUp('X'));
    EXPECT_TRUE(FrameShows(kCrossBox, kGrey));
    Carry(OnKeyDown('X'));
    EXPECT_TRUE(FrameShows(kCrossBox, kGreen));
    Carry(OnFocusLost());
    EXPECT_TRUE(FrameShows(kCrossBox, kGrey));
    // The frame timer takes the frames to the display; F11 pauses and keeps the last.
    Apply(TimerFrame());
    ASSERT_NE(ShownFrame, nullptr);
    EXPECT_EQ(BoxColour(*ShownFrame, kCrossBox), kGrey);
    Carry(OnKeyDown(KeyF11));
    EXPECT_EQ(GetCPUState(), 2);
    ASSERT_TRUE(GetMachineSnapshot(m));
    Apply(TimerFrame());
    EXPECT_NE(ShownFrame, nullptr);
    EXPECT_EQ(ProgramStatusText(), "Controller - paused");
}

TEST_F(RunningProgramTest, BreakpointsStopTheRunAndItGoesOnFromThem) {
    const uint stub = StubOf("sceCtrlReadBufferPositive");
    ASSERT_NE(stub, 0u);
    ToggleBreakpoint(stub);
    Carry(OnKeyDown(KeyF9));
    ASSERT_TRUE(Paused());
    EXPECT_EQ(PC, stub);
    EXPECT_EQ(GetCPUState(), 2);
    EXPECT_EQ(
        ProgramStatusText(), "Controller - paused: breakpoint at " + [&] {
            char t[11];
            std::snprintf(t, sizeof t, "0x%08X", stub);
            return std::string(t);
        }());
    // From the breakpoint it goes on, through a frame, to the same call again.
    const std::uint64_t frame = ProgramFrame();
    Carry(OnKeyDown(KeyF9));
    ASSERT_TRUE(Paused());
    EXPECT_EQ(PC, stub);
    EXPECT_GT(ProgramFrame(), frame);
    // Without it the program runs on.
    Carry(OnCommand(0, CmdRemoveBreakpoints));
    Carry(OnKeyDown(KeyF9));
    EXPECT_TRUE(FrameShows(kCrossBox, kGrey));
    EXPECT_EQ(GetCPUState(), 1);
}

TEST_F(RunningProgramTest, EndingRunsTheExitCallbackAndAStopIsFinal) {
    Carry(OnKeyDown(KeyF9));
    ASSERT_TRUE(FrameShows(kCrossBox, kGrey)) << ProgramStopReason();
    // A second program ends the first as the HOME key would: its exit callback has 60
    // frames (unpaced), then it is stopped; the second starts afresh.
    Carry(OnKeyDown(KeyF11));  // the clock is read only while nothing runs
    const std::uint64_t frame = ProgramFrame();
    ASSERT_GT(frame, 0u);
    Carry(OnKeyDown(KeyF9));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunProgram((kPsp + "/ctrl.pbp").c_str()));
    testing::internal::GetCapturedStdout();
    EXPECT_LE(LastPspRunEnd().frames, 62u);
    EXPECT_GT(LastPspRunEnd().frames, 0u);
    EXPECT_LT(ProgramFrame(), frame);  // a fresh clock
    EXPECT_EQ(PC, LoadedPspProgram().entry);
    EXPECT_EQ(ProgramStopReason(), "");
    EXPECT_EQ(GetCPUState(), 2);
    // F10 stops it for good.
    Carry(OnKeyDown(KeyF9));
    Carry(OnKeyDown(KeyF10));
    EXPECT_EQ(GetCPUState(), 0);
    EXPECT_EQ(ProgramStatusText(), "Controller - stopped");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ProgramStart());
    testing::internal::GetCapturedStdout();
}

TEST(RunProgramRefusals, EachWithItsLineAndNoMode) {
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {kPsp + "/no-such.pbp", "not a file"},
        {kPsp, "not a file"},
        {std::string(VARNEK_SOURCE_DIR) + "/README.md", "not a PSP program"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(RunProgram(c.path.c_str())) << c.path;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("ERROR : Cannot run " + c.path + ": " + c.reason, 0), 0u) << out;
        EXPECT_FALSE(ProgramMode());
    }
}

#endif

}  // namespace
