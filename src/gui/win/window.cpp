// The Win32 main window. This file implements:
//  - GUIStart and the window thread GUI, which creates the window and runs the
//    thread's message loop: only that thread touches the window;
//  - the class "MainWindowPSP" and the window "VARNEK" (CreateMainWin), with the
//    icon and menu of varnek.rc;
//  - MainWindowProc, which turns messages into the window logic's handlers (key
//    codes, client coordinates, sizes, command numbers) and carries out the Effects
//    they return, then hands every message to DefWindowProcA;
//  - the two timers, whose callbacks run the logic's timer steps;
//  - the paint: every painter's list replayed on the window's own context.
#include <windows.h>
#include <windowsx.h>

#include "gui/gui.h"
#include "gui/input.h"
#include "gui/paint.h"
#include "gui/win/dialogs.h"
#include "gui/win/replay.h"
#include "tools/log.h"

LRESULT CALLBACK MainWindowProc(HWND mainWindow, UINT message, WPARAM wParam, LPARAM lParam);

namespace {

// The runtime takes this as the stack's first commitment; the reservation is the
// program's default, so the dialogs run on this thread have room to grow.
constexpr unsigned kGuiStackSize = 65535;

// Posted after the minimum size was enforced: asks for it once more (below).
constexpr UINT kEnforceAgain = WM_APP + 1;

HWND ownWindow = nullptr;    // the main window while it exists
bool trackingLeave = false;  // a WM_MOUSELEAVE has been asked for
// What the minimum size's second request (EnforceAgain) goes by.
WPARAM sizeChanges = 0;            // WM_SIZE messages so far
LPARAM lastSize = 0;               // the client size of the last of them
bool resizing = false;             // a SetWindowPos of ours is running
bool answerDue = false;            // the size was asked again; the next size answers it
LPARAM refusedSize = 0;            // the client size that the minimum was last enforced for
int refusals = 0;                  // times in a row that asking again brought that size back
constexpr int kAskAgainLimit = 3;  // then the window manager means it

void SetSize(HWND win, int width, int height, UINT flags) {
    resizing = true;
    SetWindowPos(win, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | flags);
    resizing = false;
}

void Carry(HWND win, const Effects& effects);

VOID CALLBACK ScrollTimer(HWND win, UINT, UINT_PTR, DWORD) { Carry(win, TimerScroll()); }
VOID CALLBACK LampTimer(HWND win, UINT, UINT_PTR, DWORD) { Carry(win, TimerLamp()); }
VOID CALLBACK FrameTimer(HWND win, UINT, UINT_PTR, DWORD) { Carry(win, TimerFrame()); }

class Win32Platform final : public WindowPlatform {
   public:
    explicit Win32Platform(HWND win) : win_(win) {}
    void StopTimers() override {
        KillTimer(win_, kTimerScroll);
        KillTimer(win_, kTimerLamp);
        KillTimer(win_, kTimerFrame);
    }
    void ReleaseResources() override { GDICleanUp(win_); }
    void SetOuterSize(int width, int height) override {
        refusedSize = lastSize;
        SetSize(win_, width, height, SWP_SHOWWINDOW);
        if (refusals < kAskAgainLimit)
            PostMessageA(win_, kEnforceAgain, sizeChanges, MAKELPARAM(width, height));
    }
    void Invalidate(const Repaint& r) override {
        if (r.whole) {
            InvalidateRgn(win_, nullptr, r.erase);
        } else {
            const RECT area{r.area.left, r.area.top, r.area.right, r.area.bottom};
            InvalidateRect(win_, &area, r.erase);
        }
    }
    void PaintNow() override { UpdateWindow(win_); }
    void AcquireResources() override { GDIInit(win_); }
    void StartTimers() override {
        SetTimer(win_, kTimerScroll, kTimerScrollMs, ScrollTimer);
        SetTimer(win_, kTimerLamp, kTimerLampMs, LampTimer);
        SetTimer(win_, kTimerFrame, kTimerFrameMs, FrameTimer);
    }
    void ShowAbout() override { ShowHelpDialog(win_); }
    std::optional<std::string> ChooseFile() override { return ChooseRomFile(win_); }
    void CapturePointer() override { SetCapture(win_); }
    void ReleasePointer() override {
        if (GetCapture() == win_) ReleaseCapture();
    }
    void EndLoop() override { PostQuitMessage(0); }
    void CheckUnthrottled(bool on) override {
        CheckMenuItem(GetMenu(win_), CmdUnthrottled,
                      MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    }

   private:
    HWND win_;
};

void Carry(HWND win, const Effects& effects) {
    Win32Platform platform(win);
    CarryOut(effects, platform);
}

// Once the resources are gone (the window is closing) a late paint only validates.
void Paint(HWND win) {
    GDIBegin(win);
    if (DrawingResourcesHeld()) {
        DrawList list;
        PaintWindow(list);
        ReplayDrawList(GDIDeviceContext(), list);
    }
    GDIEnd(win);
}

// Asks for one WM_MOUSELEAVE, so that a button does not stay hovered when the
// pointer leaves the window straight from it.
void TrackLeave(HWND win) {
    if (trackingLeave) return;
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, win, 0};
    trackingLeave = TrackMouseEvent(&track);
}

// The first size from outside after the size was asked again answers it: the same
// small size as before is a refusal. A window manager that keeps refusing is not
// asked without end; a size of another kind starts the count again.
void NoteSize(LPARAM size) {
    ++sizeChanges;
    lastSize = size;
    if (resizing) return;
    if (answerDue)
        refusals = size == refusedSize ? refusals + 1 : 0;
    else if (size != refusedSize)
        refusals = 0;
    answerDue = false;
}

// Wine passes no size change on to X while it handles X's own configure event: when a
// window manager resized the window (a drag of its frame, a request from outside),
// the resize nested in WM_SIZE stays on the Win32 side and the X window stays small.
// Once that event is handled, the same size asked again with a frame change reaches
// X. Unless the size has changed since: then that change has been dealt with.
void EnforceAgain(HWND win, WPARAM changes, LPARAM size) {
    if (changes != sizeChanges) return;
    SetSize(win, LOWORD(size), HIWORD(size), SWP_NOACTIVATE | SWP_FRAMECHANGED);
    answerDue = true;
}

// Both shift keys arrive as VK_SHIFT; the scan code tells them apart.
int KeyOf(WPARAM wParam, LPARAM lParam) {
    if (wParam == VK_SHIFT)
        return int(MapVirtualKeyA(UINT(lParam >> 16) & 0xFF, MAPVK_VSC_TO_VK_EX));
    return int(wParam);
}

}  // namespace

void CreateMainWin() {
    HINSTANCE self = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = self;
    wc.hIcon = LoadIconA(self, MAKEINTRESOURCEA(kIconResource));
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    wc.lpszMenuName = MAKEINTRESOURCEA(kMenuResource);
    wc.lpszClassName = kWindowClass;
    RegisterClassExA(&wc);
    CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, kWindowX,
                    kWindowY, kWindowWidth, kWindowHeight, nullptr, nullptr, self, nullptr);
}

void GUI(void*) {
    CreateMainWin();
    MSG message;
    // GetMessageA gives 0 for the quit message and -1 when it fails: both end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Quit from the menu leaves the window to go with the thread; take it down here.
    if (ownWindow) DestroyWindow(ownWindow);
}

LRESULT CALLBACK MainWindowProc(HWND mainWindow, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            ownWindow = mainWindow;
            RECT client;
            GetClientRect(mainWindow, &client);
            Carry(mainWindow, OnCreate(client.right, client.bottom));
            break;
        }
        case WM_SIZE:
            NoteSize(lParam);
            Carry(mainWindow, OnSize(int(wParam), LOWORD(lParam), HIWORD(lParam)));
            break;
        case kEnforceAgain: EnforceAgain(mainWindow, wParam, lParam); break;
        case WM_KEYDOWN: Carry(mainWindow, OnKeyDown(KeyOf(wParam, lParam))); break;
        case WM_KEYUP: Carry(mainWindow, OnKeyUp(KeyOf(wParam, lParam))); break;
        // F10 is a system key, which opens the menu; while a program runs it is Stop.
        case WM_SYSKEYDOWN:
            if (wParam == VK_F10 && TakesKey(KeyF10)) {
                Carry(mainWindow, OnKeyDown(KeyF10));
                return 0;
            }
            break;
        case WM_KILLFOCUS: Carry(mainWindow, OnFocusLost()); break;
        case WM_PAINT: Paint(mainWindow); break;
        case WM_COMMAND: Carry(mainWindow, OnCommand(HIWORD(wParam), LOWORD(wParam))); break;
        // Signed: with the pointer captured, positions left of or above the window are negative.
        case WM_LBUTTONDOWN:
            Carry(mainWindow, OnLButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            break;
        case WM_LBUTTONUP:
            Carry(mainWindow, OnLButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            break;
        case WM_MOUSEMOVE:
            TrackLeave(mainWindow);
            Carry(mainWindow, OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            break;
        case WM_MOUSELEAVE:
            trackingLeave = false;
            Carry(mainWindow, OnMouseLeave());
            break;
        case WM_CLOSE: Carry(mainWindow, OnClose()); break;
        case WM_DESTROY: ownWindow = nullptr; break;
        default: break;
    }
    return DefWindowProcA(mainWindow, message, wParam, lParam);
}

bool GUIStart() { return StartGuiThread(GUI, kGuiStackSize); }
