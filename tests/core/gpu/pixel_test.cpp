// The pixel formats: the extremes of every channel, and a value's round trip.
#include "core/gpu/pixel.h"

#include <gtest/gtest.h>

namespace {

// Checks DecodePixel and EncodePixel against each other, first with a table read in both
// directions, then over all 65536 values of each 16-bit format. The table pins down the channel
// order and scaling, which a round trip alone would not notice if both functions shared the same
// mistake.
struct Case {
    const char* name;
    PixelFormat format;
    std::uint32_t value;
    Rgba colour;
};

// Narrow channels widen to the full 0-255: green 32 of 63 gives 130, red 1 of 31 gives 8, and the
// nibble 2 gives 34.
constexpr Case kCases[] = {
    {"5650 black", PixelFormat::P5650, 0x0000, {0, 0, 0, 255}},
    {"5650 red", PixelFormat::P5650, 0x001F, {255, 0, 0, 255}},
    {"5650 green", PixelFormat::P5650, 0x07E0, {0, 255, 0, 255}},
    {"5650 blue", PixelFormat::P5650, 0xF800, {0, 0, 255, 255}},
    {"5650 mid green", PixelFormat::P5650, 0x0400, {0, 130, 0, 255}},
    {"5551 opaque white", PixelFormat::P5551, 0xFFFF, {255, 255, 255, 255}},
    {"5551 clear blue", PixelFormat::P5551, 0x7C00, {0, 0, 255, 0}},
    {"5551 red 1", PixelFormat::P5551, 0x8001, {8, 0, 0, 255}},
    {"4444 alpha only", PixelFormat::P4444, 0xF000, {0, 0, 0, 255}},
    {"4444 mixed", PixelFormat::P4444, 0x8421, {17, 34, 68, 136}},
    {"8888 bytes", PixelFormat::P8888, 0x80402010, {0x10, 0x20, 0x40, 0x80}},
};

TEST(PixelFormats, DecodeAndEncodeEveryChannel) {
    for (const Case& c : kCases) {
        EXPECT_EQ(DecodePixel(c.format, c.value), c.colour) << c.name;
        EXPECT_EQ(EncodePixel(c.format, c.colour), c.value) << c.name;
    }
}

TEST(PixelFormats, EveryValueRoundTrips) {
    for (PixelFormat f : {PixelFormat::P5650, PixelFormat::P5551, PixelFormat::P4444}) {
        // The counter is wider than 16 bits, since a 16-bit one would wrap at 0xFFFF and loop for
        // ever.
        for (std::uint32_t v = 0; v <= 0xFFFF; ++v)
            ASSERT_EQ(EncodePixel(f, DecodePixel(f, v)), v) << int(f) << " " << v;
    }
    EXPECT_EQ(PixelBytes(PixelFormat::P8888), 4u);
    EXPECT_EQ(PixelBytes(PixelFormat::P5551), 2u);
}

}  // namespace
