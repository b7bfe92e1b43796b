// Textures through hand-built lists: each format and palette, swizzling, the
// texture functions, wrap and clamp, filtering, size limits; and block transfers.
#include <gtest/gtest.h>

#include "ge_lists.h"

using namespace ge_test;

namespace {

constexpr uint kTexType = kThrough | TexU16 | Col8888 | PosS16;

// A list that draws an 8x8 texture (format Format, stride 8) 1:1 at the origin with
// Func (replace, RGBA by default) into an 8888 frame buffer.
ListWriter TexturedSprite(uint Format, uint Func = 3 | 1 << 8, uint Colour = 0xFFFFFFFF,
                          uint Size = 8) {
    ListWriter w = Begin();
    const float s = float(Size);
    WriteVertices(kTexType, kVertices, {{0, 0, 0, 0, 0, Colour}, {s, s, 0, s, s, Colour}});
    w.Cmd(GE_TEXTURE_ENABLE, 1).Cmd(GE_TEX_FORMAT, Format).Cmd(GE_TEX_FUNC, Func);
    w.Addr(GE_TEX_ADDR0, kTexture);
    w.Cmd(GE_TEX_WIDTH0, Size | ((kTexture >> 8) & 0x0F0000));
    uint log = 0;
    while ((1u << log) < Size) ++log;
    w.Cmd(GE_TEX_SIZE0, log | log << 8);
    return w;
}

void Finish(ListWriter& w) {
    Draw(w, kTexType, Sprites, 2).Finish();
    RunList(w);
}

TEST(GeTexture, EachDirectFormatGivesItsTexelExactly) {
    struct Case {
        const char* name;
        uint format, texel;
        uint pixel;  // in the 8888 frame buffer
    };
    const Case cases[] = {
        {"5650", 0, 0xF81F, 0xFFFF00FF},  // blue 31, green 0, red 31
        {"5551", 1, 0x801F, 0xFF0000FF},  // opaque red
        {"5551 clear", 1, 0x7C00, 0x00FF0000}, {"4444", 2, 0x8421, 0x88442211},
        {"8888", 3, 0x80402010, 0x80402010},
    };
    for (const Case& c : cases) {
        ListWriter w = TexturedSprite(c.format);
        const uint bytes = c.format == 3 ? 4 : 2;
        for (uint i = 0; i < 64; ++i) {
            // Texel (3, 5) carries the value; the others are zero.
            const uint v = i == 5 * 8 + 3 ? c.texel : 0;
            if (bytes == 4)
                uWrite32(kTexture + 4 * i, v);
            else
                uWrite16(kTexture + 2 * i, ushort(v));
        }
        Finish(w);
        EXPECT_EQ(Pixel(3, 5), c.pixel) << c.name;
        EXPECT_EQ(Pixel(4, 5), c.format == 0 ? 0xFF000000u : 0u) << c.name;
    }
}

TEST(GeTexture, PalettesWithShiftMaskAndOffset) {
    struct Case {
        const char* name;
        uint format;      // CLUT4 or CLUT8
        uint clutFormat;  // CLUT_FORMAT argument
        uint texByte;     // byte 0 of the texture (texels 0 and 1 for CLUT4)
        uint pixel0, pixel1;
    };
    // The palette: entry i of a 32-bit palette is 0xFF0000ii; of a 16-bit (5551)
    // palette, red i.
    const Case cases[] = {
        {"clut4 32-bit", 4, 3 | 0xFF << 8, 0x21, 0xFF000001, 0xFF000002},
        {"clut8 32-bit", 5, 3 | 0xFF << 8, 0x21, 0xFF000021, 0xFF000000},
        {"clut8 shift 4", 5, 3 | 4 << 2 | 0xFF << 8, 0x21, 0xFF000002, 0xFF000000},
        {"clut8 mask 0x0F", 5, 3 | 0x0F << 8, 0x21, 0xFF000001, 0xFF000000},
        {"clut4 offset 16", 4, 3 | 0xFF << 8 | 1 << 16, 0x21, 0xFF000011, 0xFF000012},
        {"clut4 16-bit 5551", 4, 1 | 0xFF << 8, 0x21, 0xFF000008, 0xFF000010},
    };
    for (const Case& c : cases) {
        ListWriter w = TexturedSprite(c.format);
        const bool wide = (c.clutFormat & 3) == 3;
        const uint clut = 0x08380000;
        for (uint i = 0; i < 256; ++i) {
            if (wide)
                uWrite32(clut + 4 * i, 0xFF000000 | i);
            else
                uWrite16(clut + 2 * i, ushort(0x8000 | (i & 0x1F)));
        }
        for (uint i = 0; i < 64; ++i) uWrite8(kTexture + i, 0);
        uWrite8(kTexture, ubyte(c.texByte));
        w.Cmd(GE_CLUT_ADDR, clut & 0xFFFFFF).Cmd(GE_CLUT_ADDR_UPPER, (clut >> 8) & 0x0F0000);
        w.Cmd(GE_CLUT_FORMAT, c.clutFormat).Cmd(GE_LOAD_CLUT, wide ? 32 : 16);
        Finish(w);
        EXPECT_EQ(Pixel(0, 0), c.pixel0) << c.name;
        EXPECT_EQ(Pixel(1, 0), c.pixel1) << c.name;
    }
}

TEST(GeTexture, CompressedBlocks) {
    // One 4x4 block: end points blue (0xF800) and red (0x001F), blue above red, so
    // four colours: texel 0 blue, 1 red, 2 two thirds blue, 3 two thirds red.
    struct Case {
        const char* name;
        uint format;
        uint alphaLow, alphaHigh;  // the alpha block's two words (DXT3 and DXT5)
        uint alpha[4];             // texels 0-3
    };
    const Case cases[] = {
        {"dxt1", 8, 0, 0, {255, 255, 255, 255}},
        {"dxt3: four bits of alpha a texel", 9, 0x0000F731, 0, {0x11, 0x33, 0x77, 0xFF}},
        // DXT5: end alphas 0xFF and 0x11, then 3-bit codes 0, 1, 2, 7.
        {"dxt5: alphas between two ends",
         10,
         0x11FF | (0u | 1u << 3 | 2u << 6 | 7u << 9) << 16,
         0,
         {0xFF, 0x11, (6 * 0xFF + 0x11) / 7, (1 * 0xFF + 6 * 0x11) / 7}},
    };
    for (const Case& c : cases) {
        ListWriter w = TexturedSprite(c.format, 3 | 1 << 8, 0xFFFFFFFF, 4);
        uint at = kTexture;
        if (c.format != 8) {
            uWrite32(at, c.alphaLow), uWrite32(at + 4, c.alphaHigh);
            at += 8;
        }
        uWrite16(at, 0xF800), uWrite16(at + 2, 0x001F);
        uWrite32(at + 4, 0 | 1 << 2 | 2 << 4 | 3 << 6);  // row 0: codes 0, 1, 2, 3
        Finish(w);
        const uint want[4] = {0x00FF0000, 0x000000FF, 0x00AA0055, 0x005500AA};
        for (int x = 0; x < 4; ++x) {
            const uint p = Pixel(x, 0);
            EXPECT_NEAR(int(p & 0xFF), int(want[x] & 0xFF), 1) << c.name << " " << x;
            EXPECT_NEAR(int((p >> 16) & 0xFF), int((want[x] >> 16) & 0xFF), 1)
                << c.name << " " << x;
            EXPECT_EQ((p >> 8) & 0xFF, 0u) << c.name << " " << x;
            EXPECT_NEAR(int(p >> 24), int(c.alpha[x]), 1) << c.name << " " << x;
        }
    }
}

TEST(GeTexture, SwizzledTexturesReadByBlocks) {
    // A 32x16 8888 texture swizzled: blocks of 16 bytes (4 texels) by 8 rows, in
    // rows of blocks. Texel (x, y) holds x | y << 8 | 0xFF << 24.
    ListWriter w = TexturedSprite(3, 3 | 1 << 8, 0xFFFFFFFF, 32);
    const uint blocksPerRow = 32 * 4 / 16;
    for (uint y = 0; y < 32; ++y)
        for (uint x = 0; x < 32; ++x) {
            const uint block = (y / 8) * blocksPerRow + (x * 4) / 16;
            const uint at = kTexture + block * 128 + (y % 8) * 16 + (x * 4) % 16;
            uWrite32(at, x | y << 8 | 0xFF000000);
        }
    w.Cmd(GE_TEX_MODE, 1);
    Finish(w);
    for (const auto& [x, y] : {std::pair{0, 0}, {5, 3}, {31, 7}, {4, 8}, {17, 29}})
        EXPECT_EQ(Pixel(x, y), uint(x) | uint(y) << 8 | 0xFF000000) << x << "," << y;
}

TEST(GeTexture, TextureFunctions) {
    struct Case {
        const char* name;
        uint func;
        uint pixel;  // exact, or 0 with lo/hi on the red channel
        int lo, hi;
    };
    // Texel 0x80FF4000 (r=0, g=0x40, b=0xFF, a=0x80); vertex colour 0xC0808080;
    // environment colour 0x0000FF (red).
    const Case cases[] = {
        {"replace rgba", 3 | 1 << 8, 0x80FF4000, 0, 0},
        {"replace rgb keeps the vertex alpha", 3, 0xC0FF4000, 0, 0},
        {"modulate", 0 | 1 << 8, 0, 0, 0},  // red 0 * 0x80 = 0
        {"add", 4, 0xC0FFC080, 0, 0},
        {"decal rgb takes the texel colour", 1, 0xC0FF4000, 0, 0},
        {"blend towards the environment colour", 2, 0, 0x7F, 0x81},  // red: f*(1-0) + env*0 -> 0x80
        {"modulate doubled", 0 | 1 << 16, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ListWriter w = TexturedSprite(3, c.func, 0xC0808080);
        for (uint i = 0; i < 64; ++i) uWrite32(kTexture + 4 * i, 0x80FF4000);
        w.Cmd(GE_TEX_ENV_COLOUR, 0x0000FF);
        Finish(w);
        const uint p = Pixel(2, 2);
        if (c.pixel)
            EXPECT_EQ(p, c.pixel) << c.name;
        else
            EXPECT_TRUE(int(p & 0xFF) >= c.lo && int(p & 0xFF) <= c.hi)
                << c.name << ": " << std::hex << p;
    }
    // Modulate: green 0x40 * 0x80 is about 0x20; doubled about 0x40.
    ListWriter m = TexturedSprite(3, 0 | 1 << 8, 0xC0808080);
    Finish(m);
    EXPECT_NEAR(int((Pixel(2, 2) >> 8) & 0xFF), 0x20, 1);
    EXPECT_NEAR(int(Pixel(2, 2) >> 24), 0x60, 1);
    ListWriter d = TexturedSprite(3, 0 | 1 << 16, 0xC0808080);
    Finish(d);
    EXPECT_NEAR(int((Pixel(2, 2) >> 8) & 0xFF), 0x40, 2);
}

TEST(GeTexture, WrapClampAndLinearFilter) {
    // A 2x2-pattern texture of 8x8: black and white columns alternate.
    auto fill = [] {
        for (uint y = 0; y < 8; ++y)
            for (uint x = 0; x < 8; ++x)
                uWrite32(kTexture + 4 * (y * 8 + x), (x & 1) ? 0xFFFFFFFF : 0xFF000000);
    };
    // Texture coordinates 0..16 over 16 pixels: repeat shows the pattern twice,
    // clamp shows the last column (white) from pixel 8 on.
    for (bool clamp : {false, true}) {
        ListWriter w = Begin();
        WriteVertices(kTexType, kVertices, {{0, 0, 0, 0, 0}, {16, 1, 0, 16, 1}});
        w.Cmd(GE_TEXTURE_ENABLE, 1)
            .Cmd(GE_TEX_FORMAT, 3)
            .Cmd(GE_TEX_FUNC, 3 | 1 << 8)
            .Addr(GE_TEX_ADDR0, kTexture);
        w.Cmd(GE_TEX_WIDTH0, 8 | ((kTexture >> 8) & 0x0F0000)).Cmd(GE_TEX_SIZE0, 3 | 3 << 8);
        w.Cmd(GE_TEX_WRAP, clamp ? 0x101 : 0);
        fill();
        Draw(w, kTexType, Sprites, 2).Finish();
        RunList(w);
        EXPECT_EQ(Pixel(8, 0), clamp ? 0xFFFFFFFFu : 0xFF000000u) << clamp;
        EXPECT_EQ(Pixel(10, 0), clamp ? 0xFFFFFFFFu : 0xFF000000u) << clamp;
        EXPECT_EQ(Pixel(9, 0), 0xFFFFFFFFu) << clamp;
    }
    // Linear filtering half way between texel centres gives a grey between them.
    ListWriter w = Begin();
    w.Cmd(GE_TEXTURE_ENABLE, 1)
        .Cmd(GE_TEX_FORMAT, 3)
        .Cmd(GE_TEX_FUNC, 3 | 1 << 8)
        .Addr(GE_TEX_ADDR0, kTexture);
    w.Cmd(GE_TEX_WIDTH0, 8 | ((kTexture >> 8) & 0x0F0000)).Cmd(GE_TEX_SIZE0, 3 | 3 << 8);
    w.Cmd(GE_TEX_FILTER, 1 | 1 << 8);
    constexpr uint type = kThrough | TexFloat | Col8888 | PosS16;
    WriteVertices(type, kVertices, {{0, 0, 0, 1.0f, 0.5f}, {1, 1, 0, 1.0f, 0.5f}});
    fill();
    Draw(w, type, Sprites, 2).Finish();
    RunList(w);
    const int grey = int(Pixel(0, 0) & 0xFF);
    EXPECT_GT(grey, 0x60);
    EXPECT_LT(grey, 0xA0);
}

TEST(GeTexture, MipmapLevelsByFootprintOrConstant) {
    // Level 0: 8x8 white; level 1: 4x4 black.
    const uint level1 = kTexture + 0x1000;
    for (uint i = 0; i < 64; ++i) uWrite32(kTexture + 4 * i, 0xFFFFFFFF);
    for (uint i = 0; i < 16; ++i) uWrite32(level1 + 4 * i, 0xFF000000);
    const struct {
        const char* name;
        float size;  // the sprite's side in pixels, over the whole texture
        uint level;  // TEX_LEVEL
        uint pixel;
    } rows[] = {
        {"one texel a pixel: level 0", 8, 0, 0xFFFFFFFF},
        {"two texels a pixel: level 1", 4, 0, 0xFF000000},
        {"constant level 1", 8, 1 | 0x10 << 16, 0xFF000000},
    };
    for (const auto& r : rows) {
        ListWriter w = Begin();
        WriteVertices(kTexType, kVertices, {{0, 0, 0, 0, 0}, {r.size, r.size, 0, 8, 8}});
        w.Cmd(GE_TEXTURE_ENABLE, 1).Cmd(GE_TEX_FORMAT, 3).Cmd(GE_TEX_FUNC, 3 | 1 << 8);
        w.Cmd(GE_TEX_MODE, 1 << 16).Cmd(GE_TEX_FILTER, 4).Cmd(GE_TEX_LEVEL, r.level);
        w.Addr(GE_TEX_ADDR0, kTexture)
            .Cmd(GE_TEX_WIDTH0, 8 | ((kTexture >> 8) & 0x0F0000))
            .Cmd(GE_TEX_SIZE0, 3 | 3 << 8);
        w.Addr(GE_TEX_ADDR1, level1)
            .Cmd(GE_TEX_WIDTH1, 4 | ((level1 >> 8) & 0x0F0000))
            .Cmd(GE_TEX_SIZE1, 2 | 2 << 8);
        Finish(w);
        EXPECT_EQ(Pixel(1, 1), r.pixel) << r.name;
    }
}

TEST(GeTexture, LargestTextureAtTheTopOfMemoryReadsNoFurther) {
    // 512x512 8888 with stride 1024, starting in the last kilobyte of main memory:
    // nearly all of it lies beyond, where memory reads as zero.
    ListWriter w = Begin();
    const uint top = 0x09FFFC00;
    WriteVertices(kTexType, kVertices, {{0, 0, 0, 0, 0}, {480, 272, 0, 512, 512}});
    w.Cmd(GE_TEXTURE_ENABLE, 1)
        .Cmd(GE_TEX_FORMAT, 3)
        .Cmd(GE_TEX_FUNC, 3 | 1 << 8)
        .Addr(GE_TEX_ADDR0, top);
    w.Cmd(GE_TEX_WIDTH0, 1024 | ((top >> 8) & 0x0F0000)).Cmd(GE_TEX_SIZE0, 9 | 9 << 8);
    for (uint i = 0; i < 256; ++i) uWrite32(top + 4 * i, 0xFF00FF00);
    Draw(w, kTexType, Sprites, 2).Finish();
    EXPECT_EQ(RunList(w).stop, GeStop::Finish);
    EXPECT_EQ(Pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(0, 100), 0u);
}

TEST(GeTransfer, CopiesARectangleExactly) {
    struct Case {
        const char* name;
        bool wide;  // 32-bit pixels
    };
    for (const Case& c : {Case{"16-bit", false}, Case{"32-bit", true}}) {
        GeReset();
        const uint src = 0x08500000, bpp = c.wide ? 4 : 2;
        // Source: 64 pixels wide; pixel (x, y) holds x + 100 * y.
        for (uint y = 0; y < 16; ++y)
            for (uint x = 0; x < 64; ++x) {
                const uint a = src + (y * 64 + x) * bpp;
                if (c.wide)
                    uWrite32(a, 0xAB000000 | (x + 100 * y));
                else
                    uWrite16(a, ushort(x + 100 * y));
            }
        ZeroMemory(0x04000000, 0x100000);
        ListWriter w;
        w.Cmd(GE_TRANSFER_SRC, src & 0xFFFFFF)
            .Cmd(GE_TRANSFER_SRC_WIDTH, 64 | ((src >> 8) & 0xFF0000));
        w.Cmd(GE_TRANSFER_DST, 0).Cmd(GE_TRANSFER_DST_WIDTH, 512 | 0x040000);
        w.Cmd(GE_TRANSFER_SRC_POS, 3 | 2 << 10).Cmd(GE_TRANSFER_DST_POS, 10 | 20 << 10);
        w.Cmd(GE_TRANSFER_SIZE, (5 - 1) | (4 - 1) << 10).Cmd(GE_TRANSFER_START, c.wide).Finish();
        RunList(w);
        auto at = [&](uint x, uint y) {
            const uint a = 0x04000000 + (y * 512 + x) * bpp;
            return c.wide ? uRead32(a) : uRead16(a);
        };
        EXPECT_EQ(at(10, 20), (c.wide ? 0xAB000000 : 0) | (3 + 200)) << c.name;
        EXPECT_EQ(at(14, 23), (c.wide ? 0xAB000000 : 0) | (7 + 500)) << c.name;
        EXPECT_EQ(at(15, 20), 0u) << c.name;
        EXPECT_EQ(at(10, 24), 0u) << c.name;
        EXPECT_EQ(at(9, 20), 0u) << c.name;
    }
}

TEST(GeTransfer, AWrappingTransferStaysInsideGuestMemory) {
    GeReset();
    // The largest transfer, from the top of the address space with the largest
    // stride, onto the end of main memory: addresses wrap, nothing crashes.
    ListWriter w;
    w.Cmd(GE_TRANSFER_SRC, 0xFFFFF0).Cmd(GE_TRANSFER_SRC_WIDTH, 0xFFFFFF);
    w.Cmd(GE_TRANSFER_DST, 0xFFFFF0).Cmd(GE_TRANSFER_DST_WIDTH, 0x09FFFF);
    w.Cmd(GE_TRANSFER_SRC_POS, 0xFFFFF).Cmd(GE_TRANSFER_DST_POS, 0xFFFFF);
    w.Cmd(GE_TRANSFER_SIZE, 0xFFFFF).Cmd(GE_TRANSFER_START, 1).Finish();
    EXPECT_EQ(RunList(w).stop, GeStop::Finish);
}

}  // namespace
