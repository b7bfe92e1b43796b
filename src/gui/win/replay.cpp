// The drawing side of the Win32 layer: fonts, brushes, palette and bitmaps, and the
// replay of a drawing list with GDI.
//  - resources: made at window creation, in the order fonts, brushes, palette,
//    bitmaps, and all deleted at close;
//  - fonts: a cell height, a weight and a pitch; the face is GDI's choice;
//  - bitmaps: the gfx/ files, loaded once with LoadImageA, drawn at their own size
//    through a short-lived memory context;
//  - replay: FillRect, opaque ExtTextOutA and BitBlt on the window's own context.
#include "gui/win/replay.h"

#include <cstdint>
#include <vector>

#include "gui/paint.h"

namespace {

// Owns the GDI handles of the window and turns a drawing list into GDI calls. GDIInit fetches the
// window's context and fills the handle variables below; GDICleanUp undoes both. In between,
// ReplayDrawList sends each operation to the Draw overload for its type, which looks its font,
// brush or bitmap up by id through Font, Brush or Bitmap. A paint is bracketed by GDIBegin and
// GDIEnd, which share the one PaintStruct, so two paints must not be nested. The state is plain
// globals without a lock, so these calls belong on one thread.
HDC GDIDevice = nullptr;  // the window's own context (class style CS_OWNDC)
PAINTSTRUCT PaintStruct;
// True from the end of AcquireDrawingResources until the release, even when a bitmap failed to
// load; it does not say that each handle is non-null.
bool held = false;

HFONT FStatusBar, FTitle, FHex, FMonospace;
HBRUSH BLightBlue, BDarkBlue, BLightGray, BMediumGray, BRed, BYellow, BBlack;
HPALETTE BMPPalette;
HBITMAP IStatusYellow, IStatusRed, IStatusBlue, IStatusGreen, IStatusGray;
HBITMAP IPlayA, IPlayI, IPauseA, IPauseI, IStopA, IStopI, IOpenA, IOpenI;

// Returns a reference, so that the same lookup serves to create, use and delete the handle. The
// last id leaves the switch by break, which gives the function a return on every path; Brush and
// Bitmap are built the same way.
HFONT& Font(FontId f) {
    switch (f) {
        case FontId::StatusBar: return FStatusBar;
        case FontId::Title: return FTitle;
        case FontId::Hex: return FHex;
        case FontId::Monospace: break;
    }
    return FMonospace;
}

HBRUSH& Brush(BrushId b) {
    switch (b) {
        case BrushId::LightBlue: return BLightBlue;
        case BrushId::DarkBlue: return BDarkBlue;
        case BrushId::LightGray: return BLightGray;
        case BrushId::MediumGray: return BMediumGray;
        case BrushId::Red: return BRed;
        case BrushId::Yellow: return BYellow;
        case BrushId::Black: break;
    }
    return BBlack;
}

HBITMAP& Bitmap(BitmapId b) {
    switch (b) {
        case BitmapId::StatusYellow: return IStatusYellow;
        case BitmapId::StatusRed: return IStatusRed;
        case BitmapId::StatusBlue: return IStatusBlue;
        case BitmapId::StatusGreen: return IStatusGreen;
        case BitmapId::StatusGray: return IStatusGray;
        case BitmapId::PlayA: return IPlayA;
        case BitmapId::PlayI: return IPlayI;
        case BitmapId::PauseA: return IPauseA;
        case BitmapId::PauseI: return IPauseI;
        case BitmapId::StopA: return IStopA;
        case BitmapId::StopI: return IStopI;
        case BitmapId::OpenA: return IOpenA;
        case BitmapId::OpenI: break;
    }
    return IOpenI;
}

// Width 0 lets GDI choose a character width that suits the height.
HFONT MakeFont(FontId id) {
    const FontSpec f = FontSpecOf(id);
    return CreateFontA(f.height, 0, 0, 0, f.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       f.antialiased ? ANTIALIASED_QUALITY : DEFAULT_QUALITY,
                       f.fixedPitch ? FIXED_PITCH : (DEFAULT_PITCH | FF_SWISS), nullptr);
}

// Clears the variable as well as the object, so a second release finds null and does nothing.
template <typename Handle>
void Delete(Handle& h) {
    if (h) DeleteObject(h);
    h = nullptr;
}

// FillRect leaves out the right and bottom edges: a rectangle from (10, 10) to (20, 20) fills
// pixels 10 to 19 each way.
void Draw(HDC dc, const FillOp& op) {
    const RECT r{op.rect.left, op.rect.top, op.rect.right, op.rect.bottom};
    FillRect(dc, &r, Brush(op.brush));
}

// Sets font and both colours every time, since dc keeps them from one operation to the next. The
// text goes by its length and needs no terminator.
void Draw(HDC dc, const TextOp& op) {
    SelectObject(dc, Font(op.font));
    SetTextColor(dc, ColourValue(op.textColour));
    SetBkColor(dc, ColourValue(op.backColour));
    ExtTextOutA(dc, op.x, op.y, ETO_OPAQUE, nullptr, op.text.data(), UINT(op.text.size()), nullptr);
}

void Draw(HDC dc, const BitmapOp& op) { GDIShowBMP(dc, Bitmap(op.bitmap), op.x, op.y); }

// The screen's colours as a top-down 32-bit device-independent bitmap (blue, green,
// red, unused in memory), copied unscaled.
void Draw(HDC dc, const FrameOp& op) {
    // The signs are tested before the casts, because a negative size cast to size_t would become
    // huge. The pixels may be more than width times height, but never fewer, or GDI would read
    // past the buffer.
    if (!op.pixels || op.width <= 0 || op.height <= 0 ||
        op.pixels->size() < std::size_t(op.width) * std::size_t(op.height))
        return;
    std::vector<std::uint32_t> bgrx(op.pixels->size());
    for (std::size_t i = 0; i < bgrx.size(); ++i) {
        const Rgba c = (*op.pixels)[i];
        // Red 0x11, green 0x22, blue 0x33 gives 0x00112233, which lies in memory as 33 22 11 00,
        // the order that BI_RGB expects at 32 bits. Four-byte pixels also keep each row
        // DWORD-aligned without padding.
        bgrx[i] = std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = op.width;
    info.bmiHeader.biHeight = -op.height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, op.x, op.y, DWORD(op.width), DWORD(op.height), 0, 0, 0, UINT(op.height),
                      bgrx.data(), &info, DIB_RGB_COLORS);
}

}  // namespace

// Must be paired with ReleaseDrawingResources before it runs again: the assignments overwrite the
// old handles without deleting them.
void AcquireDrawingResources() {
    for (FontId f : {FontId::StatusBar, FontId::Title, FontId::Hex, FontId::Monospace})
        Font(f) = MakeFont(f);
    // Relies on the brush ids running from 0 to kBrushCount - 1 without gaps; the release loops
    // count on the same for brushes and bitmaps.
    for (int b = 0; b < kBrushCount; ++b)
        Brush(BrushId(b)) = CreateSolidBrush(BrushColour(BrushId(b)));
    // The palette is made from the screen's context, so this works without a window.
    HDC screen = GetDC(nullptr);
    BMPPalette = CreateHalftonePalette(screen);
    ReleaseDC(nullptr, screen);
    // The false of a failed load ends the loading; the bitmaps after it stay null, and GDIShowBMP
    // skips those.
    LoadBitmaps([](BitmapId b, const char* file) { return GDILoadBMP(file, &Bitmap(b)); });
    held = true;
}

void ReleaseDrawingResources() {
    for (FontId f : {FontId::StatusBar, FontId::Title, FontId::Hex, FontId::Monospace})
        Delete(Font(f));
    for (int b = 0; b < kBrushCount; ++b) Delete(Brush(BrushId(b)));
    Delete(BMPPalette);
    for (int b = 0; b < kBitmapCount; ++b) Delete(Bitmap(BitmapId(b)));
    held = false;
}

bool DrawingResourcesHeld() { return held; }

void GDIInit(HWND win) {
    GDIDevice = GetDC(win);
    AcquireDrawingResources();
}

void GDICleanUp(HWND win) {
    if (GDIDevice) ReleaseDC(win, GDIDevice);
    GDIDevice = nullptr;
    ReleaseDrawingResources();
}

HDC GDIDeviceContext() { return GDIDevice; }

void GDIBegin(HWND win) { BeginPaint(win, &PaintStruct); }

void GDIEnd(HWND win) { EndPaint(win, &PaintStruct); }

bool GDILoadBMP(const char* file, HBITMAP* bitmap) {
    *bitmap = static_cast<HBITMAP>(LoadImageA(
        nullptr, file, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE | LR_CREATEDIBSECTION));
    return *bitmap != nullptr;
}

void GDIShowBMP(HDC dc, HBITMAP bitmap, int x, int y) {
    // A bitmap that did not load is left out of the picture, and the rest of the list is still
    // drawn.
    if (!bitmap) return;
    BITMAP size;
    if (!GetObjectA(bitmap, sizeof size, &size)) return;
    HDC memory = CreateCompatibleDC(dc);
    // A bitmap can only be blitted from a context it is selected into. The previous one is put
    // back before DeleteDC, so that the bitmap is free to be selected again at the next paint.
    HGDIOBJ previousBitmap = SelectObject(memory, bitmap);
    HPALETTE previousPalette = SelectPalette(dc, BMPPalette, FALSE);
    RealizePalette(dc);
    BitBlt(dc, x, y, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previousBitmap);
    SelectPalette(dc, previousPalette, FALSE);
    DeleteDC(memory);
}

void ReplayDrawList(HDC dc, const DrawList& list) {
    // Later operations paint over earlier ones. The overload is chosen at compile time, so a new
    // type in DrawOp needs its own Draw.
    for (const DrawOp& op : list) std::visit([dc](const auto& o) { Draw(dc, o); }, op);
}
