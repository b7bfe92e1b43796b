// The main window's handlers and timer steps, as functions of the view state and
// the event's arguments. Each returns an Effects value: what the platform must do.
//
// How a platform layer uses this file:
//  1. Translate each native event once, at the edge, and call its handler:
//       window created (client W x H known)  -> OnCreate(W, H)
//       client size changed                  -> OnSize(kind, W, H)   (kind: SizeKind)
//       key pressed                          -> OnKeyDown(key)       (Key codes; any other
//                                                                     key may pass any other value)
//       key released                         -> OnKeyUp(key)
//       the window lost the keyboard focus   -> OnFocusLost()
//       menu command                         -> OnCommand(0, command) (Command numbers;
//                                               Win32 passes HIWORD(wParam) as the source)
//       left button down / up                -> OnLButtonDown(x, y) / OnLButtonUp(x, y)
//       pointer moved                        -> OnMouseMove(x, y)
//       pointer left the client area         -> OnMouseLeave()       (if the platform can tell)
//       close box, system menu, Alt+F4       -> OnClose()
//       timer kTimerScroll / kTimerLamp / kTimerFrame fired -> OnTimer(id)
//       paint                                -> PaintWindow (gui/paint.h), replay the list
//     Coordinates are client pixels, signed (negative or beyond the client area while
//     the pointer is captured).
//  2. Carry the Effects out with CarryOut(effects, platform), giving it an object that
//     implements WindowPlatform with the platform's calls. CarryOut keeps the order
//     that the console lines and nested events rely on; a layer that carries effects
//     out by itself must keep the same order (see CarryOut below).
//     TakesKey(key) says whether a key is the window's, so not to be handed on to
//     the platform's own key handling (menu mnemonics, F10's menu bar).
// F12 lays the window out again for the size that OnCreate or OnSize last passed.
// After releaseResources a paint that still arrives must draw nothing (the window is
// on its way out). The platform decides nothing itself: this file and the drawing
// list are its whole contract.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corewrapper.h"
#include "gui/draw.h"

// The main window and its class.
inline constexpr const char* kWindowClass = "MainWindowPSP";
inline constexpr const char* kWindowTitle = "VARNEK";
inline constexpr int kMenuResource = 3001;
inline constexpr int kIconResource = 1001;            // 64, 48, 32 and 16 pixels, 32 bits per pixel
inline constexpr int kWindowX = 100, kWindowY = 100;  // outer position
inline constexpr int kWindowWidth = 800, kWindowHeight = 600;  // outer size at creation
inline constexpr int kMinClientWidth = 800, kMinClientHeight = 400;
inline constexpr int kEnforcedWidth = 820, kEnforcedHeight = 480;  // outer size set when too small
inline constexpr uint kBackgroundColour = 0x404040;  // 64, 64, 64: erased areas (DKGRAY_BRUSH)

// Key codes (the Win32 virtual-key values; letters are 'A' to 'Z'). F1, F9, F11 and
// F12 always do something; F7, F10 and the controller's keys (gui/controller.h)
// only while a PSP program is loaded.
enum Key : int {
    KeyReturn = 0x0D,
    KeyLeft = 0x25,
    KeyUp = 0x26,
    KeyRight = 0x27,
    KeyDown = 0x28,
    KeyRightShift = 0xA1,
    KeyF1 = 0x70,
    KeyF7 = 0x76,
    KeyF9 = 0x78,
    KeyF10 = 0x79,
    KeyF11 = 0x7A,
    KeyF12 = 0x7B,
};

// Menu command numbers.
enum Command : int {
    CmdOpenRom = 3011,
    CmdQuit = 3012,
    CmdStart = 3021,
    CmdPause = 3022,
    CmdStop = 3023,
    CmdStepForward = 3024,
    CmdBreakpoints = 3031,
    CmdRemoveBreakpoints = 3032,
    CmdWeb = 3041,
    CmdAbout = 3042,
    CmdRunProgram = 3043,   // a PSP program: its own mode beside Open ROM's
    CmdUnthrottled = 3044,  // a check item: the program runs as fast as it can
};

// The menu, popup by popup in order. "&" marks the mnemonic; the text after "\t" is
// a key label shown at the right, a label only (there is no accelerator table). A
// separator has a null text and command 0.
struct MenuItem {
    const char* popup;
    const char* text;
    int command;
};
inline constexpr MenuItem kMainMenu[] = {
    {"&File", "&Open ROM", CmdOpenRom},
    {"&File", "&Run Program...", CmdRunProgram},
    {"&File", "&Quit", CmdQuit},
    {"&Emulation", "&Start\tF9", CmdStart},
    {"&Emulation", "S&top\tF10", CmdStop},
    {"&Emulation", nullptr, 0},
    {"&Emulation", "&Pause\tF11", CmdPause},
    {"&Emulation", "Single step &forward\tF7", CmdStepForward},
    {"&Emulation", nullptr, 0},
    {"&Emulation", "&Unthrottled", CmdUnthrottled},
    {"&Disassembly", "Manage &breakpoints...", CmdBreakpoints},
    {"&Disassembly", "&Remove all breakpoints", CmdRemoveBreakpoints},
    {"&Help", "VARNEK on the &web...", CmdWeb},
    {"&Help", "&About\tF1", CmdAbout},
};

// The open-file dialog: filters in this order, the first chosen at the start;
// the file must exist and its path too. The path buffer holds 256 characters.
struct FileFilter {
    const char* name;
    const char* pattern;  // matched without regard to case
};
inline constexpr FileFilter kOpenFilters[] = {
    {"PBP files (*.pbp)", "*.PBP"},  {"Playstation relocable executable (*.prx)", "*.PRX"},
    {"BIN images (*.bin)", "*.BIN"}, {"ISO Images (*.iso)", "*.ISO"},
    {"All files (*.*)", "*.*"},
};
inline constexpr int kFileNameSize = 256;

// The About box: an information message box with a single OK button.
inline constexpr const char* kAboutCaption = "About VARNEK";
inline constexpr const char* kAboutText =
    "This is the VARNEK Emulator.\n\n"
    "Written by the VARNEK developers: an emulator and debugger for PlayStation "
    "Portable programs.";

// The timers, started at creation and run for the window's whole life. The frame
// timer looks for a PSP program's new frame and state; it does nothing otherwise.
inline constexpr int kTimerScroll = 101, kTimerScrollMs = 150;
inline constexpr int kTimerLamp = 102, kTimerLampMs = 1000;
inline constexpr int kTimerFrame = 103, kTimerFrameMs = 8;

// The toolbar's repaint area; button i (code i + 1) is hit at
// 55 i + 5 <= x <= 55 i + 55, 5 <= y <= 55.
inline constexpr Rect tb{5, 5, 220, 55};

// The kind of a size change, as Win32's WM_SIZE reports it.
enum SizeKind : int { SizeRestored = 0, SizeMinimized = 1, SizeMaximized = 2 };

// A repaint request: invalidate an area (the whole client area when `whole`),
// erasing it to kBackgroundColour first when `erase`; when `now`, paint the pending
// area before going on (UpdateWindow), else at the next paint.
struct Repaint {
    bool whole = false;
    Rect area{};
    bool erase = false;
    bool now = true;
    bool operator==(const Repaint&) const = default;
};

// PSPStart or PSPPause, the result ignored; the others act on a PSP program.
enum class FacadeCall : std::uint8_t {
    Nothing,
    Start,
    Pause,
    Step,               // one instruction
    Stop,               // the program's end
    ToggleBreakpoint,   // at Effects::address
    RemoveBreakpoints,  // all of them
};
// The pointer: taken while a scroll box or toolbar button is held, so that a release
// outside the window still reaches OnLButtonUp, which gives it back.
enum class Capture : std::uint8_t { Keep, Take, Release };

// What a handler asks of the platform, carried out in the order of the fields.
struct Effects {
    FacadeCall call = FacadeCall::Nothing;
    uint address = 0;                 // of the call, where it takes one
    std::optional<PadSample> pad;     // the controller's new state
    bool stopTimers = false;          // stop kTimerScroll, then kTimerLamp
    bool releaseResources = false;    // release fonts, brushes, palette, bitmaps, context
    bool enforceMinimumSize = false;  // outer size kEnforcedWidth x kEnforcedHeight, same
                                      // position and stacking, shown; delivers a nested OnSize
    std::vector<Repaint> repaints;    // in order
    std::vector<std::string> events;  // console lines, each through printevent
    bool acquireResources = false;    // make fonts, brushes, palette; LoadBitmaps
    bool startTimers = false;         // kTimerScroll every 150 ms, kTimerLamp every 1000 ms
    bool showAbout = false;           // modal; returns when dismissed
    bool showOpenDialog = false;      // modal; a chosen path goes to LoadFile, result ignored
    bool showRunDialog = false;       // the same dialog; a chosen path goes to RunProgram, and
                                      // when that loads it, OnProgramLoaded's effects follow
    std::optional<bool> unthrottled;  // SetUnthrottled, and the menu item's check mark
    Capture capture = Capture::Keep;
    bool endLoop = false;  // end the window thread's message loop
    bool operator==(const Effects&) const = default;
};

Effects OnCreate(int width, int height);
Effects OnSize(int kind, int width, int height);
Effects OnKeyDown(int key);
Effects OnKeyUp(int key);
Effects OnFocusLost();
bool TakesKey(int key);
Effects OnCommand(int source, int command);  // acted on only when source is 0 (a menu)
Effects OnLButtonDown(int x, int y);
Effects OnLButtonUp(int x, int y);
Effects OnMouseMove(int x, int y);
Effects OnMouseLeave();
Effects OnClose();
Effects OnTimer(int id);
Effects TimerScroll();
Effects TimerLamp();
// Looks for a program's new frame, state and status text, and repaints what changed.
Effects TimerFrame();
// A program was loaded by Run Program: the window shows it afresh.
Effects OnProgramLoaded();

// The platform's side of CarryOut: one function per kind of effect.
class WindowPlatform {
   public:
    virtual ~WindowPlatform() = default;
    virtual void StopTimers() = 0;
    virtual void ReleaseResources() = 0;
    virtual void SetOuterSize(int width, int height) = 0;  // may call OnSize and CarryOut nested
    virtual void Invalidate(const Repaint& r) = 0;         // whole/area and erase of r
    virtual void PaintNow() = 0;                           // paint what is invalid, at once
    virtual void AcquireResources() = 0;
    virtual void StartTimers() = 0;
    virtual void ShowAbout() = 0;
    virtual std::optional<std::string> ChooseFile() = 0;  // empty when cancelled or failed
    virtual void CapturePointer() = 0;
    virtual void ReleasePointer() = 0;
    virtual void EndLoop() = 0;
    virtual void CheckUnthrottled(bool) {}  // the menu item's check mark, where it has one
};

// Carries e out: the facade call, stop timers, release resources, enforce the
// minimum size, the repaints (each invalidated, then painted at once if asked), the
// console lines, acquire resources, start timers, the About box, the open-file
// dialog with LoadFile, the pointer capture, the end of the loop. A program's facade
// call and the controller come first, where PSPStart and PSPPause are; Unthrottled's
// check mark and the Run Program dialog after the open-file dialog.
void CarryOut(const Effects& e, WindowPlatform& platform);
