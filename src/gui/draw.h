// The drawing list: what a paint draws, as plain values.
//
// The painters (gui/paint.h) append three kinds of operation to a DrawList; a
// platform layer replays the list in order on the window, clipped to the area that
// was invalidated, and draws nothing else:
//   FillOp    fill `rect` (left <= x < right, top <= y < bottom) with `brush`;
//   TextOp    draw `text` (exactly its size() characters, no terminator implied)
//             with its top-left corner at (x, y), in `font` and `textColour`, every
//             character cell filled with `backColour` first (opaque text, as
//             ExtTextOutA with ETO_OPAQUE and the default opaque background mode);
//   BitmapOp  copy `bitmap` at its own size with its top-left pixel at (x, y); a
//             bitmap whose file did not load is skipped.
//   FrameOp   copy the `width` x `height` colours of `pixels` (row by row from the
//             top, 8-bit red, green, blue; alpha ignored), unscaled, with the first
//             at (x, y): the PSP program's screen.
//
// Brushes, fonts, colours and bitmaps are our own names; each platform layer makes
// one real resource per name when the window is created (fonts and brushes from the
// tables below, bitmaps from BitmapFile(), in enum order, stopping at the first file
// that fails: see LoadBitmaps in gui/paint.h) and releases them when it closes.
// Colour values are 0x00BBGGRR (the Win32 COLORREF form); ColourRgb() splits them.
//
// A replay is one visit per operation, e.g.
//     for (const DrawOp& op : list) std::visit([&](const auto& o) { Draw(o); }, op);
// GDI: FillRect / SelectObject+SetTextColor+SetBkColor+ExtTextOutA / BitBlt (with
// the halftone palette realised). cairo: a filled rectangle / a filled rectangle of
// the text's extent in the background colour, then the text / a pixbuf.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/gpu/pixel.h"
#include "types.h"

// A rectangle in client pixels. Fills and repaints cover left <= x < right and
// top <= y < bottom; mouse hit tests include both edges.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

// Solid brushes. Red and Yellow are made and released but fill nothing.
enum class BrushId : std::uint8_t {
    LightBlue,
    DarkBlue,
    LightGray,
    MediumGray,
    Red,
    Yellow,
    Black
};
inline constexpr int kBrushCount = 7;

// Fonts: a character cell height in pixels, a weight (400 normal, 700 bold), whether
// the face is fixed-pitch (else proportional, sans-serif) and whether it is drawn
// antialiased. The face itself is the platform's choice.
enum class FontId : std::uint8_t { StatusBar, Title, Hex, Monospace };
inline constexpr int kFontCount = 4;

// Text and text-background colours.
enum class ColourId : std::uint8_t {
    Black,       //   0,   0,   0: status bar and pane titles, disassembly addresses
    DarkRed,     // 100,   0,   0: register values, "The CPU is running"
    DarkBlue,    //   0,   0, 120: register labels, disassembly op codes and comments
    Orange,      // 180,  80,   0: the program counter's disassembly row
    LightGray,   // 200, 200, 200: background of status bar texts
    LightBlue,   // 110, 110, 200: background of pane titles
    MediumGray,  // 160, 160, 160: background of pane bodies
};
inline constexpr int kColourCount = 7;

// The thirteen bitmaps, in the order they are loaded. A suffix A is the active
// (hovered or pressed) picture, I the inactive one. OpenA and OpenI are loaded but
// never drawn. Button pictures sit at the top-left of a 51 x 51 hit area; a lamp sits
// at the left edge of a 20-pixel-wide area one pixel below the status bar's top (the
// status bar is 21 pixels high).
enum class BitmapId : std::uint8_t {
    StatusYellow,  // lamp: paused, lit phase
    StatusRed,     // lamp: stopped
    StatusBlue,    // lamp: ready, lit phase
    StatusGreen,   // lamp: running
    StatusGray,    // lamp: dark phase of blinking
    PlayA,
    PlayI,
    PauseA,
    PauseI,
    StopA,
    StopI,
    OpenA,
    OpenI,
};
inline constexpr int kBitmapCount = 13;

struct FontSpec {
    int height;  // character cell height in pixels
    int weight;  // 400 normal, 700 bold
    bool fixedPitch;
    bool antialiased;
};

constexpr FontSpec FontSpecOf(FontId f) {
    switch (f) {
        case FontId::StatusBar: return {15, 400, false, false};
        case FontId::Title: return {18, 700, false, false};
        case FontId::Hex: return {15, 700, true, true};
        case FontId::Monospace: return {15, 400, true, true};
    }
    return {15, 400, false, false};
}

constexpr uint BrushColour(BrushId b) {
    switch (b) {
        case BrushId::LightBlue: return 0xC86E6E;
        case BrushId::DarkBlue: return 0x780000;
        case BrushId::LightGray: return 0xC8C8C8;
        case BrushId::MediumGray: return 0xA0A0A0;
        case BrushId::Red: return 0x000064;
        case BrushId::Yellow: return 0x00BEBE;
        case BrushId::Black: return 0x000000;
    }
    return 0;
}

constexpr uint ColourValue(ColourId c) {
    switch (c) {
        case ColourId::Black: return 0x000000;
        case ColourId::DarkRed: return 0x000064;
        case ColourId::DarkBlue: return 0x780000;
        case ColourId::Orange: return 0x0050B4;
        case ColourId::LightGray: return 0xC8C8C8;
        case ColourId::LightBlue: return 0xC86E6E;
        case ColourId::MediumGray: return 0xA0A0A0;
    }
    return 0;
}

struct Rgb {
    ubyte r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb ColourRgb(uint value) {
    return {ubyte(value & 0xFF), ubyte((value >> 8) & 0xFF), ubyte((value >> 16) & 0xFF)};
}

// Relative to the current directory.
constexpr const char* BitmapFile(BitmapId b) {
    switch (b) {
        case BitmapId::StatusYellow: return "gfx/StatuslightYellow.bmp";
        case BitmapId::StatusRed: return "gfx/StatuslightRed.bmp";
        case BitmapId::StatusBlue: return "gfx/StatuslightBlue.bmp";
        case BitmapId::StatusGreen: return "gfx/StatuslightGreen.bmp";
        case BitmapId::StatusGray: return "gfx/StatuslightGrey.bmp";
        case BitmapId::PlayA: return "gfx/PlayActive.bmp";
        case BitmapId::PlayI: return "gfx/PlayInActive.bmp";
        case BitmapId::PauseA: return "gfx/PauseActive.bmp";
        case BitmapId::PauseI: return "gfx/PauseInActive.bmp";
        case BitmapId::StopA: return "gfx/StopActive.bmp";
        case BitmapId::StopI: return "gfx/StopInActive.bmp";
        case BitmapId::OpenA: return "gfx/OpenActive.bmp";
        case BitmapId::OpenI: return "gfx/OpenInActive.bmp";
    }
    return "";
}

struct FillOp {
    Rect rect;
    BrushId brush;
    bool operator==(const FillOp&) const = default;
};

struct TextOp {
    int x, y;
    FontId font;
    ColourId textColour;
    ColourId backColour;
    std::string text;
    bool operator==(const TextOp&) const = default;
};

struct BitmapOp {
    int x, y;
    BitmapId bitmap;
    bool operator==(const BitmapOp&) const = default;
};

// The colours are shared, not copied, from the window's last frame.
struct FrameOp {
    int x, y;
    int width, height;
    std::shared_ptr<const std::vector<Rgba>> pixels;  // width * height of them
    bool operator==(const FrameOp& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height &&
               (pixels == o.pixels || (pixels && o.pixels && *pixels == *o.pixels));
    }
};

using DrawOp = std::variant<FillOp, TextOp, BitmapOp, FrameOp>;
using DrawList = std::vector<DrawOp>;
