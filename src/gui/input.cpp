#include "gui/input.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "core/cpustate.h"
#include "corewrapper.h"
#include "gui/controller.h"
#include "gui/paint.h"
#include "gui/view.h"
#include "tools/log.h"

namespace {

// Set while CarryOut enforces the minimum size, so that a nested size change that is
// still too small (a screen or window manager that refuses the size) does not ask
// for the same size again without end.
int enforcingMinimumSize = 0;

bool Inside(const Rect& r, int x, int y) {
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

// The code of the toolbar button whose hit area holds (x, y), edges included; 0 if none.
int ButtonAt(int x, int y) {
    for (int i = 0; i < 3; ++i)
        if (Inside(Rect{55 * i + 5, 5, 55 * i + 55, 55}, x, y)) return i + 1;
    return 0;
}

Repaint Now(const Rect& r) { return Repaint{false, r, false, true}; }
Repaint Later(const Rect& r) { return Repaint{false, r, false, false}; }

// One tick of a hold counter: away from zero by one, held at the type's limit so that
// a very long hold never flips into the other direction.
std::int16_t Count(std::int16_t old) {
    if (old < 0) return old == std::numeric_limits<std::int16_t>::min() ? old : old - 1;
    return old == std::numeric_limits<std::int16_t>::max() ? old : old + 1;
}

// A row of the disassembly pane: one position, or one word of a PSP program.
std::int32_t DisasmStep() { return ProgramMode() ? 4 : 1; }

// The disassembly pane scrolls down without end; it stops at the last position a
// 32-bit signed position can name.
void DisasmDown() {
    if (DisasmPos <= std::numeric_limits<std::int32_t>::max() - DisasmStep())
        DisasmPos += DisasmStep();
}

void DisasmUp() { DisasmPos = DisasmPos > DisasmStep() ? DisasmPos - DisasmStep() : 0; }

// The keys held, as the controller; the one state of the window.
KeyPad Pad;

PadSample PadNow() {
    const PadState s = Pad.State();
    return {s.buttons, s.stickX, s.stickY};
}

// What a program's step or stop changes: the panes and the status bar.
void RepaintMachine(Effects& e) {
    if (ExtendedView)
        for (const Rect& r : {RRegisters, RMemory, RDisasm}) e.repaints.push_back(Now(r));
    e.repaints.push_back(Now(RStatusBar));
}

// The body row of a pane under (x, y), left of the scroll boxes; -1 if none.
int RowAt(const Rect& r, int rows, int x, int y) {
    if (x < r.left || x >= r.right - 16 || y < r.top + 22) return -1;
    const int row = (y - r.top - 22) / 12;
    return row < rows ? row : -1;
}

// A click on a program's panes while it is paused: a disassembly row sets or clears
// a breakpoint, a register row shows memory at the register's value, the memory
// pane's boxes move it by a row. True when it was one of these.
bool ProgramClick(Effects& e, int x, int y) {
    MachineSnapshot m;
    if (GetCPUState() == 1 || !GetMachineSnapshot(m)) return false;
    if (const int row = RowAt(RDisasm, DisasmRowCount(), x, y); row >= 0 && DisasmPos >= 0) {
        e.call = FacadeCall::ToggleBreakpoint;
        e.address = uint(DisasmPos) + 4 * uint(row);
        e.repaints.push_back(Now(RDisasm));
        return true;
    }
    int registers = 0;  // the rows the pane shows, as its painter fits them
    while (registers < 40 && RRegisters.top + 22 + 12 * registers < RRegisters.bottom - 14)
        ++registers;
    if (const int row = RowAt(RRegisters, registers, x, y); row >= 0) {
        const int index = int(RegistersPos) + row;
        if (index >= 32 + 3) return false;  // the floating-point rows hold no address
        MemoryAddress = (index < 32    ? m.gpr[index]
                         : index == 32 ? m.hi
                         : index == 33 ? m.lo
                                       : m.pc) &
                        ~3u;
        e.repaints.push_back(Now(RMemory));
        return true;
    }
    const uint step = uint(MemoryRowShapeOf(RMemory.right - RMemory.left).bytes);
    if (Inside(_RMemory1, x, y)) {
        MemoryAddress = MemoryAddress >= step ? MemoryAddress - step : 0;
        e.repaints.push_back(Now(RMemory));
        return true;
    }
    if (Inside(_RMemory2, x, y)) {
        if (MemoryAddress <= ~0u - step) MemoryAddress += step;
        e.repaints.push_back(Now(RMemory));
        return true;
    }
    return false;
}

}  // namespace

Effects OnCreate(int width, int height) {
    Effects e;
    e.events.push_back("Emulator window has been created.");
    e.acquireResources = true;
    e.startTimers = true;
    SetUpCoordinates(width, height);
    return e;
}

Effects OnSize(int kind, int width, int height) {
    Effects e;
    SetUpCoordinates(width, height);
    if (kind != SizeMinimized && (width < kMinClientWidth || height < kMinClientHeight) &&
        enforcingMinimumSize == 0) {
        e.enforceMinimumSize = true;
        e.events.push_back("Hey! Don't try to size me so tiny!");
    }
    RegistersPos = 0;
    return e;
}

Effects OnKeyDown(int key) {
    Effects e;
    switch (key) {
        case KeyF1: e.showAbout = true; break;
        case KeyF9: e.call = FacadeCall::Start; break;
        case KeyF11: e.call = FacadeCall::Pause; break;
        case KeyF12:
            ExtendedView = !ExtendedView;
            SetUpCoordinates(RClientArea.right, RClientArea.bottom);
            e.repaints.push_back(Repaint{true, {}, true, true});
            e.events.push_back(ExtendedView ? "Switched to extended view."
                                            : "Switched to normal view.");
            break;
        default: break;
    }
    if (!ProgramMode()) return e;
    if (key == KeyF7) {
        e.call = FacadeCall::Step;
        DisasmToPC = true;
        RepaintMachine(e);
    } else if (key == KeyF10) {
        e.call = FacadeCall::Stop;
        RepaintMachine(e);
    } else if (Pad.Press(key)) {
        e.pad = PadNow();
    }
    return e;
}

Effects OnKeyUp(int key) {
    Effects e;
    if (Pad.Release(key) && ProgramMode()) e.pad = PadNow();
    return e;
}

Effects OnFocusLost() {
    Effects e;
    Pad.ReleaseAll();
    if (ProgramMode()) e.pad = PadNow();
    return e;
}

bool TakesKey(int key) {
    if (key == KeyF1 || key == KeyF9 || key == KeyF11 || key == KeyF12) return true;
    return ProgramMode() && (key == KeyF7 || key == KeyF10 || PadKeyOf(key));
}

Effects OnCommand(int source, int command) {
    Effects e;
    if (source != 0) return e;
    switch (command) {
        case CmdOpenRom: e.showOpenDialog = true; break;
        case CmdRunProgram: e.showRunDialog = true; break;
        case CmdUnthrottled: e.unthrottled = !Unthrottled(); break;
        case CmdQuit:
            // The closing steps without the closing line, so that nothing is left running.
            if (ProgramMode()) e.call = FacadeCall::Stop;
            e.stopTimers = true;
            e.releaseResources = true;
            e.endLoop = true;
            break;
        case CmdStart: e.call = FacadeCall::Start; break;
        case CmdPause: e.call = FacadeCall::Pause; break;
        case CmdAbout: e.showAbout = true; break;
        default: break;
    }
    if (!ProgramMode()) return e;
    switch (command) {
        case CmdStepForward:
            e.call = FacadeCall::Step;
            DisasmToPC = true;
            RepaintMachine(e);
            break;
        case CmdStop:
            e.call = FacadeCall::Stop;
            RepaintMachine(e);
            break;
        case CmdRemoveBreakpoints:
            e.call = FacadeCall::RemoveBreakpoints;
            e.repaints.push_back(Now(RDisasm));
            break;
        default: break;
    }
    return e;
}

Effects OnLButtonDown(int x, int y) {
    Effects e;
    bool held = false;
    // The boxes are tested each on its own, and only while the panes are shown.
    if (ExtendedView) {
        if (Inside(_RRegisters1, x, y) && RegistersPos != 0) {
            --RegistersPos;
            e.repaints.push_back(Now(RRegisters));
            ScrollReg = -1;
            held = true;
        }
        if (Inside(_RRegisters2, x, y) && RegistersToZoom) {
            ++RegistersPos;
            e.repaints.push_back(Now(RRegisters));
            ScrollReg = 1;
            held = true;
        }
        if (Inside(_RDisasm1, x, y) && DisasmPos > 0) {
            DisasmUp();
            e.repaints.push_back(Now(RDisasm));
            ScrollDisasm = -1;
            held = true;
        }
        if (Inside(_RDisasm2, x, y)) {
            DisasmDown();
            e.repaints.push_back(Now(RDisasm));
            ScrollDisasm = 1;
            held = true;
        }
        if (!held && ProgramMode()) ProgramClick(e, x, y);
    }
    if (const int button = ButtonAt(x, y)) {
        ClickButton = std::int16_t(button);
        e.repaints.push_back(Now(tb));
        held = true;
    }
    // Holding on to the pointer lets a release outside the window end the hold.
    if (held) e.capture = Capture::Take;
    return e;
}

Effects OnLButtonUp(int, int) {
    Effects e;
    ScrollReg = ScrollDisasm = ClickButton = 0;
    e.repaints.push_back(Now(tb));
    e.capture = Capture::Release;
    return e;
}

Effects OnMouseMove(int x, int y) {
    Effects e;
    if (OverButton != 0) {
        OverButton = 0;
        e.repaints.push_back(Later(tb));
    }
    if (const int button = ButtonAt(x, y)) {
        OverButton = std::int16_t(button);
        e.repaints.push_back(Now(tb));
    }
    return e;
}

Effects OnMouseLeave() {
    Effects e;
    if (OverButton != 0) {
        OverButton = 0;
        e.repaints.push_back(Later(tb));
    }
    return e;
}

Effects OnClose() {
    Effects e;
    if (ProgramMode()) e.call = FacadeCall::Stop;
    e.stopTimers = true;
    e.releaseResources = true;
    e.events.push_back("Emulator window has been closed.");
    e.endLoop = true;
    return e;
}

Effects OnTimer(int id) {
    if (id == kTimerScroll) return TimerScroll();
    if (id == kTimerLamp) return TimerLamp();
    if (id == kTimerFrame) return TimerFrame();
    return {};
}

// A held box scrolls one row at the press; the first three ticks only count, then
// every tick scrolls a row. Where a guard fails the counter stands still.
Effects TimerScroll() {
    Effects e;
    if (ScrollReg < 0 && RegistersPos != 0) {
        const std::int16_t old = ScrollReg;
        ScrollReg = Count(old);
        if (old <= -4) {
            --RegistersPos;
            e.repaints.push_back(Now(RRegisters));
        }
    }
    if (ScrollReg > 0 && RegistersToZoom) {
        const std::int16_t old = ScrollReg;
        ScrollReg = Count(old);
        if (old >= 4) {
            ++RegistersPos;
            e.repaints.push_back(Now(RRegisters));
        }
    }
    if (ScrollDisasm < 0 && DisasmPos > 0) {
        const std::int16_t old = ScrollDisasm;
        ScrollDisasm = Count(old);
        if (old <= -4) {
            DisasmUp();
            e.repaints.push_back(Now(RDisasm));
        }
    }
    if (ScrollDisasm > 0) {
        const std::int16_t old = ScrollDisasm;
        ScrollDisasm = Count(old);
        if (old >= 4) {
            DisasmDown();
            e.repaints.push_back(Now(RDisasm));
        }
    }
    return e;
}

Effects TimerLamp() {
    Effects e;
    if (!BlinkEnabled) return e;
    Blinking = !Blinking;
    // The lamp area: the rightmost 20 pixels of the status bar, full height.
    const Rect lamp{RStatusBar.right - 20, RStatusBar.top, RStatusBar.right, RStatusBar.bottom};
    e.repaints.push_back(Now(lamp));
    return e;
}

Effects TimerFrame() {
    Effects e;
    if (!ProgramMode()) return e;
    ScreenPixels frame;
    if (CopyFrame(frame, ShownSerial)) {
        ShownFrame =
            frame.empty() ? nullptr : std::make_shared<const ScreenPixels>(std::move(frame));
        e.repaints.push_back(Now(RDisplay));
    }
    const int state = GetCPUState();
    const std::uint64_t runs = ProgramRuns();
    if (state != SeenState || runs != SeenRuns) {
        // Each pause shows the disassembly around PC afresh, and says where it is; a
        // run may have begun and ended between two looks.
        MachineSnapshot m;
        if ((SeenState == 1 || runs != SeenRuns) && state != 1 && GetMachineSnapshot(m)) {
            DisasmPos = -1;
            char line[80];
            std::snprintf(line, sizeof line, "Program paused at 0x%08X, frame %llu", m.pc,
                          static_cast<unsigned long long>(ProgramFrame()));
            const std::string end = ProgramStopReason();
            e.events.push_back(end.empty() ? line : "Program ended: " + end);
        }
        SeenState = state;
        SeenRuns = runs;
        RepaintMachine(e);
    }
    if (std::string status = ProgramStatusText(); status != SeenStatus) {
        SeenStatus = std::move(status);
        e.repaints.push_back(Now(RStatusBar));
    }
    return e;
}

Effects OnProgramLoaded() {
    Effects e;
    RegistersPos = 0;
    DisasmPos = -1;
    DisasmToPC = false;
    MemoryAddress = kMemoryStart;
    ShownFrame.reset();
    SeenState = -1;
    SeenRuns = ProgramRuns();
    SeenStatus.clear();
    Pad.ReleaseAll();
    e.pad = PadNow();
    e.repaints.push_back(Repaint{true, {}, true, true});
    return e;
}

void CarryOut(const Effects& e, WindowPlatform& platform) {
    switch (e.call) {
        case FacadeCall::Nothing: break;
        case FacadeCall::Start: PSPStart(); break;
        case FacadeCall::Pause: PSPPause(); break;
        case FacadeCall::Step: ProgramStep(); break;
        case FacadeCall::Stop: ProgramStop(); break;
        case FacadeCall::ToggleBreakpoint: ToggleBreakpoint(e.address); break;
        case FacadeCall::RemoveBreakpoints: RemoveAllBreakpoints(); break;
    }
    if (e.pad) SetPad(*e.pad);
    if (e.stopTimers) platform.StopTimers();
    if (e.releaseResources) platform.ReleaseResources();
    if (e.enforceMinimumSize) {
        ++enforcingMinimumSize;
        platform.SetOuterSize(kEnforcedWidth, kEnforcedHeight);
        --enforcingMinimumSize;
    }
    for (const Repaint& r : e.repaints) {
        platform.Invalidate(r);
        if (r.now) platform.PaintNow();
    }
    for (const std::string& line : e.events) printevent(line.c_str());
    if (e.acquireResources) platform.AcquireResources();
    if (e.startTimers) platform.StartTimers();
    if (e.showAbout) platform.ShowAbout();
    if (e.showOpenDialog) {
        if (const std::optional<std::string> path = platform.ChooseFile()) {
            // A ROM ends a PSP program: the window shows the ROM's mode again.
            if (ProgramMode()) {
                EndProgramMode();
                platform.Invalidate(Repaint{true, {}, true, false});
            }
            LoadFile(path->c_str());
        }
    }
    if (e.unthrottled) {
        SetUnthrottled(*e.unthrottled);
        platform.CheckUnthrottled(*e.unthrottled);
    }
    if (e.showRunDialog) {
        if (const std::optional<std::string> path = platform.ChooseFile())
            if (RunProgram(path->c_str())) CarryOut(OnProgramLoaded(), platform);
    }
    if (e.capture == Capture::Take) platform.CapturePointer();
    if (e.capture == Capture::Release) platform.ReleasePointer();
    if (e.endLoop) platform.EndLoop();
}
