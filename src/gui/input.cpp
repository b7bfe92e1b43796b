#include "gui/input.h"

#include <cstdint>
#include <limits>

#include "corewrapper.h"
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

// The disassembly pane scrolls down without end; it stops at the last position a
// 32-bit signed position can name.
void DisasmDown() {
    if (DisasmPos < std::numeric_limits<std::int32_t>::max()) ++DisasmPos;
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
    return e;
}

Effects OnCommand(int source, int command) {
    Effects e;
    if (source != 0) return e;
    switch (command) {
        case CmdOpenRom: e.showOpenDialog = true; break;
        case CmdQuit:
            // The closing steps without the closing line, so that nothing is left running.
            e.stopTimers = true;
            e.releaseResources = true;
            e.endLoop = true;
            break;
        case CmdStart: e.call = FacadeCall::Start; break;
        case CmdPause: e.call = FacadeCall::Pause; break;
        case CmdAbout: e.showAbout = true; break;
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
            --DisasmPos;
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
    e.stopTimers = true;
    e.releaseResources = true;
    e.events.push_back("Emulator window has been closed.");
    e.endLoop = true;
    return e;
}

Effects OnTimer(int id) {
    if (id == kTimerScroll) return TimerScroll();
    if (id == kTimerLamp) return TimerLamp();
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
            --DisasmPos;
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

void CarryOut(const Effects& e, WindowPlatform& platform) {
    switch (e.call) {
        case FacadeCall::Nothing: break;
        case FacadeCall::Start: PSPStart(); break;
        case FacadeCall::Pause: PSPPause(); break;
    }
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
        if (const std::optional<std::string> path = platform.ChooseFile()) LoadFile(path->c_str());
    }
    if (e.capture == Capture::Take) platform.CapturePointer();
    if (e.capture == Capture::Release) platform.ReleasePointer();
    if (e.endLoop) platform.EndLoop();
}
