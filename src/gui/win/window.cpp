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

HWND ownWindow = nullptr;    // the main window while it exists
bool trackingLeave = false;  // a WM_MOUSELEAVE has been asked for

void Carry(HWND win, const Effects& effects);

VOID CALLBACK ScrollTimer(HWND win, UINT, UINT_PTR, DWORD) { Carry(win, TimerScroll()); }
VOID CALLBACK LampTimer(HWND win, UINT, UINT_PTR, DWORD) { Carry(win, TimerLamp()); }

class Win32Platform final : public WindowPlatform {
   public:
    explicit Win32Platform(HWND win) : win_(win) {}
    void StopTimers() override {
        KillTimer(win_, kTimerScroll);
        KillTimer(win_, kTimerLamp);
    }
    void ReleaseResources() override { GDICleanUp(win_); }
    void SetOuterSize(int width, int height) override {
        SetWindowPos(win_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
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
    }
    void ShowAbout() override { ShowHelpDialog(win_); }
    std::optional<std::string> ChooseFile() override { return ChooseRomFile(win_); }
    void CapturePointer() override { SetCapture(win_); }
    void ReleasePointer() override {
        if (GetCapture() == win_) ReleaseCapture();
    }
    void EndLoop() override { PostQuitMessage(0); }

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
    CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, kWindowX, kWindowY,
                    kWindowWidth, kWindowHeight, nullptr, nullptr, self, nullptr);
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
        case WM_SIZE: Carry(mainWindow, OnSize(int(wParam), LOWORD(lParam), HIWORD(lParam))); break;
        case WM_KEYDOWN: Carry(mainWindow, OnKeyDown(int(wParam))); break;
        case WM_PAINT: Paint(mainWindow); break;
        case WM_COMMAND: Carry(mainWindow, OnCommand(HIWORD(wParam), LOWORD(wParam))); break;
        // Signed: with the pointer captured, positions left of or above the window are negative.
        case WM_LBUTTONDOWN:
            Carry(mainWindow, OnLButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            break;
        case WM_LBUTTONUP: Carry(mainWindow, OnLButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); break;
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
