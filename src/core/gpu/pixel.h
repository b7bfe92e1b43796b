// The console's pixel formats and their conversion to and from 8-bit RGBA.
//
// One home for the four formats, so that the display's screenshot, the renderer's
// frame buffers and textures, and the window's screen read pixels alike. The codes
// are the ones the display and the graphics engine use (sceDisplaySetFrameBuf's
// format argument, the frame buffer and texture format commands).
#pragma once

#include <cstdint>

enum class PixelFormat : std::uint8_t { P5650 = 0, P5551 = 1, P4444 = 2, P8888 = 3 };

// Bytes a pixel of the format takes in memory.
constexpr unsigned PixelBytes(PixelFormat f) { return f == PixelFormat::P8888 ? 4 : 2; }

// A colour as the host keeps it: red in the low byte, then green, blue, alpha
// (the byte order of RGBA in memory on a little-endian host).
struct Rgba {
    std::uint8_t r, g, b, a;
    friend constexpr bool operator==(Rgba, Rgba) = default;
};

namespace pixel_detail {
// A field of Bits bits widened to 8 by repeating its top bits, so that the
// largest value becomes 255 and 0 stays 0.
template <unsigned Bits>
constexpr std::uint8_t widen(std::uint32_t v) {
    v &= (1u << Bits) - 1;
    if constexpr (Bits == 1)
        return v ? 255 : 0;
    else
        return static_cast<std::uint8_t>((v << (8 - Bits)) | (v >> (2 * Bits - 8)));
}
}  // namespace pixel_detail

// The colour of one pixel value of the format (red in the low bits, as on the console).
constexpr Rgba DecodePixel(PixelFormat f, std::uint32_t v) {
    using pixel_detail::widen;
    switch (f) {
        case PixelFormat::P5650: return {widen<5>(v), widen<6>(v >> 5), widen<5>(v >> 11), 255};
        case PixelFormat::P5551:
            return {widen<5>(v), widen<5>(v >> 5), widen<5>(v >> 10), widen<1>(v >> 15)};
        case PixelFormat::P4444:
            return {widen<4>(v), widen<4>(v >> 4), widen<4>(v >> 8), widen<4>(v >> 12)};
        case PixelFormat::P8888:
            return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                    std::uint8_t(v >> 24)};
    }
    return {0, 0, 0, 0};
}

// The pixel value of a colour in the format, each channel truncated to its width.
constexpr std::uint32_t EncodePixel(PixelFormat f, Rgba c) {
    switch (f) {
        case PixelFormat::P5650: return (c.r >> 3) | (c.g >> 2) << 5 | (c.b >> 3) << 11;
        case PixelFormat::P5551:
            return (c.r >> 3) | (c.g >> 3) << 5 | (c.b >> 3) << 10 | (c.a >> 7) << 15;
        case PixelFormat::P4444:
            return (c.r >> 4) | (c.g >> 4) << 4 | (c.b >> 4) << 8 | (c.a >> 4) << 12;
        case PixelFormat::P8888: return c.r | c.g << 8 | c.b << 16 | std::uint32_t(c.a) << 24;
    }
    return 0;
}
