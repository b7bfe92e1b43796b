// The renderer through hand-built lists: clear mode, sprites, triangles and the
// fill rule, transform mode, culling, scissor, depth and alpha tests, blending,
// frame buffer formats, and hostile drawings.
#include <gtest/gtest.h>

#include "ge_lists.h"

using namespace ge_test;

namespace {

constexpr uint kSpriteType = kThrough | Col8888 | PosS16;

TEST(GeDraw, ClearModeWritesOnlyWhatItNames) {
    struct Case {
        const char* name;
        uint flags;  // CLEAR_MODE bits 8-10
        uint pixel;
        uint depth;
    };
    // The frame starts as 0x11223344 and depth 0x5555; the clear sprite's colour is
    // 0xAABBCCDD at depth 0x1234.
    const Case cases[] = {
        {"colour", 0x100, 0x11BBCCDD, 0x5555},
        {"alpha", 0x200, 0xAA223344, 0x5555},
        {"depth", 0x400, 0x11223344, 0x1234},
        {"all", 0x700, 0xAABBCCDD, 0x1234},
    };
    for (const Case& c : cases) {
        ListWriter w = Begin();
        for (uint y = 0; y < 272; ++y)
            for (uint x = 0; x < 480; ++x) {
                uWrite32(kFrame + (y * kStride + x) * 4, 0x11223344);
                uWrite16(kDepth + (y * kStride + x) * 2, 0x5555);
            }
        WriteVertices(kSpriteType, kVertices,
                      {{0, 0, 0x1234, 0, 0, 0xAABBCCDD}, {480, 272, 0x1234, 0, 0, 0xAABBCCDD}});
        w.Cmd(GE_CLEAR_MODE, 1 | c.flags);
        Draw(w, kSpriteType, Sprites, 2).Cmd(GE_CLEAR_MODE, 0).Finish();
        RunList(w);
        EXPECT_EQ(Pixel(0, 0), c.pixel) << c.name;
        EXPECT_EQ(Pixel(479, 271), c.pixel) << c.name;
        EXPECT_EQ(Depth(240, 100), c.depth) << c.name;
        EXPECT_EQ(Pixel(480, 0), 0u) << c.name << ": beyond the scissor";
    }
}

TEST(GeDraw, FlatSpriteCoversExactlyItsRectangleEitherWayRound) {
    // Corners given as (x0,y0)-(x1,y1) or reversed: the same 10x5 pixels.
    const float corners[][4] = {{10, 20, 20, 25}, {20, 25, 10, 20}, {20, 20, 10, 25}};
    for (const auto& c : corners) {
        ListWriter w = Begin();
        WriteVertices(kSpriteType, kVertices,
                      {{c[0], c[1], 0, 0, 0, 0xFF0000FF}, {c[2], c[3], 0, 0, 0, 0xFF0000FF}});
        Draw(w, kSpriteType, Sprites, 2).Finish();
        RunList(w);
        EXPECT_EQ(Pixel(10, 20), 0xFF0000FFu) << c[0];
        EXPECT_EQ(Pixel(19, 24), 0xFF0000FFu) << c[0];
        EXPECT_EQ(CountNot(0), 50) << c[0];
    }
}

TEST(GeDraw, ScissorAtTheScreenEdges) {
    struct Case {
        const char* name;
        uint s1, s2;
        int drawn;
    };
    const Case cases[] = {
        {"whole screen", 0, 479 | 271 << 10, 480 * 272},
        {"column 0 only", 0, 0 | 271 << 10, 272},
        {"to column 480, inside the stride", 0, 480 | 271 << 10, 481 * 272},
        {"inverted", 10 | 10 << 10, 5 | 5 << 10, 0},
    };
    for (const Case& c : cases) {
        ListWriter w = Begin();
        w.Cmd(GE_SCISSOR1, c.s1).Cmd(GE_SCISSOR2, c.s2);
        WriteVertices(kSpriteType, kVertices, {{-100, -100, 0}, {1000, 1000, 0}});
        Draw(w, kSpriteType, Sprites, 2).Finish();
        RunList(w);
        EXPECT_EQ(CountNot(0), c.drawn) << c.name;
    }
}

// Draws Count through-mode vertices as a primitive with additive blending of
// 0x01 in red, so that a pixel drawn twice shows 2.
int DrawnTwice(Prim p, std::initializer_list<V> vs) {
    ListWriter w = Begin();
    WriteVertices(kSpriteType, kVertices, vs);
    w.Cmd(GE_BLEND_ENABLE, 1).Cmd(GE_BLEND_MODE, 10 | 10 << 4).Cmd(GE_BLEND_FIXED_A, 0xFFFFFF);
    w.Cmd(GE_BLEND_FIXED_B, 0xFFFFFF);
    Draw(w, kSpriteType, p, uint(vs.size())).Finish();
    RunList(w);
    int twice = 0;
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x) twice += (Pixel(x, y) & 0xFF) > 1;
    return twice;
}

TEST(GeDraw, FillRuleDrawsNoSharedEdgePixelTwice) {
    const uint c = 0xFF000001;
    // A strip of two triangles sharing a diagonal, a fan of four round a centre,
    // and a strip with fractional positions.
    EXPECT_EQ(DrawnTwice(Strip, {{10, 10, 0, 0, 0, c},
                                 {50, 10, 0, 0, 0, c},
                                 {10, 50, 0, 0, 0, c},
                                 {50, 50, 0, 0, 0, c}}),
              0);
    EXPECT_EQ(DrawnTwice(Fan, {{30, 30, 0, 0, 0, c},
                               {10, 10, 0, 0, 0, c},
                               {50, 10, 0, 0, 0, c},
                               {50, 50, 0, 0, 0, c},
                               {10, 50, 0, 0, 0, c},
                               {10, 10, 0, 0, 0, c}}),
              0);
    EXPECT_EQ(DrawnTwice(Triangles, {{0, 0, 0, 0, 0, c},
                                     {64, 0, 0, 0, 0, c},
                                     {0, 64, 0, 0, 0, c},
                                     {64, 0, 0, 0, 0, c},
                                     {64, 64, 0, 0, 0, c},
                                     {0, 64, 0, 0, 0, c}}),
              0);
    // A square of two triangles covers its 64x64 pixels exactly.
    EXPECT_EQ(CountNot(0), 64 * 64);
}

TEST(GeDraw, EachPrimitiveKind) {
    struct Case {
        const char* name;
        Prim prim;
        std::vector<V> vs;
        int pixels;
    };
    const uint c = 0xFFFFFFFF;
    const Case cases[] = {
        {"points", Points, {{5, 5, 0, 0, 0, c}, {7, 9, 0, 0, 0, c}}, 2},
        {"lines (last pixel left out)", Lines, {{0, 0, 0, 0, 0, c}, {10, 0, 0, 0, 0, c}}, 10},
        {"line strip",
         LineStrip,
         {{0, 0, 0, 0, 0, c}, {10, 0, 0, 0, 0, c}, {10, 10, 0, 0, 0, c}},
         20},
        {"triangle", Triangles, {{0, 0, 0, 0, 0, c}, {10, 0, 0, 0, 0, c}, {0, 10, 0, 0, 0, c}}, 45},
        {"triangle, other winding",
         Triangles,
         {{0, 0, 0, 0, 0, c}, {0, 10, 0, 0, 0, c}, {10, 0, 0, 0, 0, c}},
         45},
        {"strip",
         Strip,
         {{0, 0, 0, 0, 0, c}, {10, 0, 0, 0, 0, c}, {0, 10, 0, 0, 0, c}, {10, 10, 0, 0, 0, c}},
         100},
        {"fan",
         Fan,
         {{0, 0, 0, 0, 0, c}, {10, 0, 0, 0, 0, c}, {10, 10, 0, 0, 0, c}, {0, 10, 0, 0, 0, c}},
         100},
        {"sprites",
         Sprites,
         {{0, 0, 0, 0, 0, c}, {4, 4, 0, 0, 0, c}, {10, 10, 0, 0, 0, c}, {12, 11, 0, 0, 0, c}},
         18},
    };
    for (const Case& k : cases) {
        ListWriter w = Begin();
        const VertexLayout l = DecodeVertexType(kSpriteType);
        for (std::size_t i = 0; i < k.vs.size(); ++i)
            WriteVertices(kSpriteType, kVertices + uint(i) * l.size, {k.vs[i]});
        Draw(w, kSpriteType, k.prim, uint(k.vs.size())).Finish();
        RunList(w);
        EXPECT_EQ(CountNot(0), k.pixels) << k.name;
    }
}

TEST(GeDraw, GouraudAndFlatShading) {
    ListWriter w = Begin();
    WriteVertices(kSpriteType, kVertices,
                  {{0, 0, 0, 0, 0, 0xFF0000FF},
                   {100, 0, 0, 0, 0, 0xFF00FF00},
                   {0, 100, 0, 0, 0, 0xFFFF0000}});
    w.Cmd(GE_SHADE_MODE, 1);
    Draw(w, kSpriteType, Triangles, 3).Finish();
    RunList(w);
    const uint near = Pixel(1, 1), mid = Pixel(33, 33);
    EXPECT_GT(near & 0xFF, 240u);  // mostly the first vertex's red
    for (int ch = 0; ch < 3; ++ch) {
        const uint v = (mid >> (8 * ch)) & 0xFF;
        EXPECT_NEAR(int(v), 85, 4) << ch;  // the centre: a third of each
    }
    ListWriter f = Begin();
    f.Cmd(GE_SHADE_MODE, 0);
    Draw(f, kSpriteType, Triangles, 3).Finish();
    RunList(f);
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);  // flat: the last vertex's colour
    EXPECT_EQ(Pixel(33, 33), 0xFFFF0000u);
}

// Blending: a source of 0x80 (alpha 0x40) over a destination of 0xC0 (alpha 0x80),
// with the fixed colours as factors 0 (black) and 1 (white) where a case names them.
TEST(GeDraw, BlendFactorsAndEquations) {
    struct Case {
        const char* name;
        uint src, dst, equation;
        uint fixedA, fixedB;
        int lo, hi;  // the red channel's range; equal where the result is exact
    };
    constexpr uint one = 0xFFFFFF, zero = 0;
    const Case cases[] = {
        {"src*1 + dst*0", 10, 10, 0, one, zero, 0x80, 0x80},
        {"src*0 + dst*1", 10, 10, 0, zero, one, 0xC0, 0xC0},
        {"src*1 + dst*1 saturates", 10, 10, 0, one, one, 0xFF, 0xFF},
        {"src*srcA + dst*(1-srcA)", 2, 3, 0, zero, zero, 0xAF, 0xB1},
        {"src*dstA + dst*(1-dstA)", 4, 5, 0, zero, zero, 0x9F, 0xA1},
        {"src*2srcA + dst*0", 6, 10, 0, zero, zero, 0x3F, 0x41},
        {"src*dst colour + dst*src colour", 0, 0, 0, zero, zero, 0xBF, 0xC1},
        {"subtract: src*1 - dst*0", 10, 10, 1, one, zero, 0x80, 0x80},
        {"reverse subtract: dst*1 - src*1", 10, 10, 2, one, one, 0x40, 0x40},
        {"subtract clamps at 0", 10, 10, 1, one, one, 0, 0},
        {"min", 10, 10, 3, zero, zero, 0x80, 0x80},
        {"max", 10, 10, 4, zero, zero, 0xC0, 0xC0},
        {"abs", 10, 10, 5, zero, zero, 0x40, 0x40},
    };
    for (const Case& c : cases) {
        ListWriter w = Begin();
        for (uint x = 0; x < 4; ++x) uWrite32(kFrame + x * 4, 0x80C0C0C0);
        WriteVertices(kSpriteType, kVertices,
                      {{0, 0, 0, 0, 0, 0x40808080}, {4, 1, 0, 0, 0, 0x40808080}});
        w.Cmd(GE_BLEND_ENABLE, 1).Cmd(GE_BLEND_MODE, c.src | c.dst << 4 | c.equation << 8);
        w.Cmd(GE_BLEND_FIXED_A, c.fixedA).Cmd(GE_BLEND_FIXED_B, c.fixedB);
        Draw(w, kSpriteType, Sprites, 2).Finish();
        RunList(w);
        const int red = int(Pixel(0, 0) & 0xFF);
        EXPECT_TRUE(red >= c.lo && red <= c.hi) << c.name << ": " << red;
        EXPECT_EQ(Pixel(0, 0) >> 24, 0x40u) << c.name << ": the source alpha is written";
    }
}

TEST(GeDraw, DepthTestAndWrite) {
    struct Case {
        const char* name;
        uint func;
        bool writeOff;
        uint colour, depth;
    };
    // The buffer holds depth 0x8000; a sprite at 0x4000 is drawn over it.
    const Case cases[] = {
        {"never", 0, false, 0x11111111, 0x8000},
        {"always", 1, false, 0xFFFFFFFF, 0x4000},
        {"equal", 2, false, 0x11111111, 0x8000},
        {"not equal", 3, false, 0xFFFFFFFF, 0x4000},
        {"less", 4, false, 0xFFFFFFFF, 0x4000},
        {"lequal", 5, false, 0xFFFFFFFF, 0x4000},
        {"greater", 6, false, 0x11111111, 0x8000},
        {"gequal", 7, false, 0x11111111, 0x8000},
        {"always, writes off", 1, true, 0xFFFFFFFF, 0x8000},
    };
    for (const Case& c : cases) {
        ListWriter w = Begin();
        uWrite32(kFrame, 0x11111111);
        uWrite16(kDepth, 0x8000);
        WriteVertices(kSpriteType, kVertices, {{0, 0, 0x4000}, {1, 1, 0x4000}});
        w.Cmd(GE_DEPTH_TEST_ENABLE, 1)
            .Cmd(GE_DEPTH_TEST, c.func)
            .Cmd(GE_DEPTH_WRITE_DISABLE, c.writeOff);
        Draw(w, kSpriteType, Sprites, 2).Finish();
        RunList(w);
        EXPECT_EQ(Pixel(0, 0), c.colour) << c.name;
        EXPECT_EQ(Depth(0, 0), c.depth) << c.name;
    }
}

TEST(GeDraw, AlphaAndColourTests) {
    struct Case {
        const char* name;
        uint enable, command, arg;
        bool drawn;
    };
    // The sprite's colour is 0x80123456 (alpha 0x80).
    const Case cases[] = {
        {"alpha greater than 0x7F", GE_ALPHA_TEST_ENABLE, GE_ALPHA_TEST, 6 | 0x7F << 8 | 0xFF << 16,
         true},
        {"alpha greater than 0x80", GE_ALPHA_TEST_ENABLE, GE_ALPHA_TEST, 6 | 0x80 << 8 | 0xFF << 16,
         false},
        {"alpha equal under a mask", GE_ALPHA_TEST_ENABLE, GE_ALPHA_TEST,
         2 | 0x8F << 8 | 0xF0 << 16, true},
        {"colour not equal", GE_COLOUR_TEST_ENABLE, GE_COLOUR_TEST, 3,
         false},  // ref and mask set below
    };
    for (const Case& c : cases) {
        ListWriter w = Begin();
        WriteVertices(kSpriteType, kVertices,
                      {{0, 0, 0, 0, 0, 0x80123456}, {1, 1, 0, 0, 0, 0x80123456}});
        w.Cmd(GE_COLOUR_REF, 0x123456).Cmd(GE_COLOUR_TEST_MASK, 0xFFFFFF);
        w.Cmd(c.enable, 1).Cmd(c.command, c.arg);
        Draw(w, kSpriteType, Sprites, 2).Finish();
        RunList(w);
        EXPECT_EQ(Pixel(0, 0) != 0, c.drawn) << c.name;
    }
}

TEST(GeDraw, StencilTestAndOperations) {
    // Stencil lives in the alpha bits; pass where the stencil equals 1.
    ListWriter w = Begin();
    uWrite32(kFrame, 0x01000000);      // stencil 1
    uWrite32(kFrame + 4, 0x02000000);  // stencil 2
    WriteVertices(kSpriteType, kVertices,
                  {{0, 0, 0, 0, 0, 0x00FFFFFF}, {2, 1, 0, 0, 0, 0x00FFFFFF}});
    w.Cmd(GE_STENCIL_TEST_ENABLE, 1).Cmd(GE_STENCIL_TEST, 2 | 1 << 8 | 0xFF << 16);
    w.Cmd(GE_STENCIL_OP, 1 /*fail: zero*/ | 0 << 8 | 4 << 16 /*pass: increment*/);
    Draw(w, kSpriteType, Sprites, 2).Finish();
    RunList(w);
    EXPECT_EQ(Pixel(0, 0), 0x02FFFFFFu);  // passed: colour, stencil 1 + 1
    EXPECT_EQ(Pixel(1, 0), 0x00000000u);  // failed: colour kept, stencil zeroed
}

TEST(GeDraw, FrameBufferFormats) {
    struct Case {
        PixelFormat format;
        uint pixel;
    };
    // A sprite of 0x80FF8040 (r=0x40 g=0x80 b=0xFF a=0x80).
    const Case cases[] = {
        {PixelFormat::P8888, 0x80FF8040},
        {PixelFormat::P5551, 0xFE08},
        {PixelFormat::P5650, 0xFC08},
        {PixelFormat::P4444, 0x8F84},
    };
    for (const Case& c : cases) {
        ListWriter w = Begin(c.format);
        WriteVertices(kSpriteType, kVertices,
                      {{0, 0, 0, 0, 0, 0x80FF8040}, {2, 2, 0, 0, 0, 0x80FF8040}});
        Draw(w, kSpriteType, Sprites, 2).Finish();
        RunList(w);
        EXPECT_EQ(Pixel(1, 1, c.format), c.pixel) << int(c.format);
        EXPECT_EQ(Pixel(2, 1, c.format), 0u) << int(c.format);
    }
}

TEST(GeDraw, MasksDitherAndLogicOps) {
    ListWriter w = Begin();
    uWrite32(kFrame, 0xFFFFFFFF);
    WriteVertices(kSpriteType, kVertices,
                  {{0, 0, 0, 0, 0, 0x00000000}, {1, 1, 0, 0, 0, 0x00000000}});
    w.Cmd(GE_COLOUR_MASK, 0x00FF00).Cmd(GE_ALPHA_MASK, 0xFF);  // keep green and alpha
    Draw(w, kSpriteType, Sprites, 2).Finish();
    RunList(w);
    EXPECT_EQ(Pixel(0, 0), 0xFF00FF00u);

    ListWriter x = Begin();
    uWrite32(kFrame, 0x0F0F0F0F);
    WriteVertices(kSpriteType, kVertices,
                  {{0, 0, 0, 0, 0, 0xFFFF00FF}, {1, 1, 0, 0, 0, 0xFFFF00FF}});
    x.Cmd(GE_LOGIC_OP_ENABLE, 1).Cmd(GE_LOGIC_OP, 6);  // xor
    Draw(x, kSpriteType, Sprites, 2).Finish();
    RunList(x);
    EXPECT_EQ(Pixel(0, 0), 0xF0F00FF0u);

    // Dithering moves a 5650 colour by the matrix entry of the pixel: +7 at (0,0),
    // -8 at (1,0), none at (2,0).
    ListWriter d = Begin(PixelFormat::P5650);
    WriteVertices(kSpriteType, kVertices,
                  {{0, 0, 0, 0, 0, 0xFF000080}, {3, 1, 0, 0, 0, 0xFF000080}});
    d.Cmd(GE_DITHER_ENABLE, 1).Cmd(GE_DITHER0, 0x087);
    Draw(d, kSpriteType, Sprites, 2).Finish();
    RunList(d);
    EXPECT_EQ(Pixel(0, 0, PixelFormat::P5650) & 0x1F, (0x80u + 7) >> 3);
    EXPECT_EQ(Pixel(1, 0, PixelFormat::P5650) & 0x1F, (0x80u - 8) >> 3);
    EXPECT_EQ(Pixel(2, 0, PixelFormat::P5650) & 0x1F, 0x80u >> 3);
}

// Transform mode: a unit square in the world seen through an orthographic
// projection, the viewport and offset as the SDK sets them for a 480x272 screen.
ListWriter Transform(ListWriter w) {
    w.Float(GE_VIEWPORT_X_SCALE, 240)
        .Float(GE_VIEWPORT_Y_SCALE, -136)
        .Float(GE_VIEWPORT_Z_SCALE, -32767.5f);
    w.Float(GE_VIEWPORT_X_CENTRE, 2048)
        .Float(GE_VIEWPORT_Y_CENTRE, 2048)
        .Float(GE_VIEWPORT_Z_CENTRE, 32767.5f);
    w.Cmd(GE_OFFSET_X, (2048 - 240) << 4).Cmd(GE_OFFSET_Y, (2048 - 136) << 4);
    w.Cmd(GE_MIN_Z, 0).Cmd(GE_MAX_Z, 0xFFFF);
    return w;
}

TEST(GeDraw, TransformModeMapsTheViewportToTheScreen) {
    constexpr uint type = Col8888 | PosFloat;
    ListWriter w = Transform(Begin());
    // World: scale by 0.5 and move right by 0.5 (columns of the 4x3 matrix).
    const float world[12] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 1, 0.5f, 0, 0};
    w.Cmd(GE_WORLD_NUMBER, 0);
    for (float f : world) w.Float(GE_WORLD_DATA, f);
    // The square (-1,-1)-(1,1) lands on x 0.25..0.75 of the screen... in NDC 0..1.
    WriteVertices(type, kVertices, {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}});
    w.Cmd(GE_DEPTH_TEST_ENABLE, 1).Cmd(GE_DEPTH_TEST, 1);
    Draw(w, type, Strip, 4).Finish();
    RunList(w);
    // NDC x from 0 to 1 is screen x 240..480; y from -0.5 to 0.5 is 68..204.
    EXPECT_EQ(Pixel(240, 68), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(479, 203), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(239, 100), 0u);
    EXPECT_EQ(Pixel(300, 67), 0u);
    EXPECT_EQ(Pixel(300, 204), 0u);
    EXPECT_EQ(CountNot(0), 240 * 136);
    EXPECT_NEAR(int(Depth(300, 100)), 32767, 1);
}

TEST(GeDraw, FogMixesTowardsItsColourWithDistance) {
    constexpr uint type = Col8888 | PosFloat;
    // Fog from the near end (1) to the far end (10); triangles at eye depths 1, 5.5 and
    // 10 (world and view matrices the identity, so view z is the position's).
    const struct {
        float z;
        int lo, hi;  // green: white fogged towards red
    } rows[] = {{-1, 250, 255}, {-5.5f, 120, 135}, {-10, 0, 5}};
    for (const auto& r : rows) {
        ListWriter w = Transform(Begin());
        // A projection that keeps the depths inside the view volume.
        w.Cmd(GE_PROJ_NUMBER, 10).Float(GE_PROJ_DATA, 0.05f);
        w.Cmd(GE_FOG_ENABLE, 1)
            .Float(GE_FOG_FAR, 10)
            .Float(GE_FOG_RANGE, 1.0f / 9)
            .Cmd(GE_FOG_COLOUR, 0x0000FF);
        WriteVertices(type, kVertices, {{-1, -1, r.z}, {1, -1, r.z}, {0, 1, r.z}});
        Draw(w, type, Triangles, 3).Finish();
        RunList(w);
        const uint p = Pixel(240, 136);
        EXPECT_EQ(p & 0xFF, 0xFFu) << r.z;
        EXPECT_TRUE(int((p >> 8) & 0xFF) >= r.lo && int((p >> 8) & 0xFF) <= r.hi)
            << r.z << ": " << std::hex << p;
    }
}

TEST(GeDraw, CullingDropsOneWinding) {
    constexpr uint type = Col8888 | PosFloat;
    // On the screen (y down): the first triangle runs clockwise, the second the
    // other way round.
    const V cw[3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}};
    const V ccw[3] = {{-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}};
    struct Case {
        const char* name;
        uint enable, direction;
        bool cwDrawn, ccwDrawn;
    };
    const Case cases[] = {
        {"off", 0, 0, true, true}, {"cull 0", 1, 0, false, true}, {"cull 1", 1, 1, true, false}};
    for (const Case& c : cases) {
        for (int which = 0; which < 2; ++which) {
            ListWriter w = Transform(Begin());
            const V* t = which ? ccw : cw;
            WriteVertices(type, kVertices, {t[0], t[1], t[2]});
            w.Cmd(GE_CULL_ENABLE, c.enable).Cmd(GE_CULL, c.direction);
            Draw(w, type, Triangles, 3).Finish();
            RunList(w);
            EXPECT_EQ(CountNot(0) > 0, which ? c.ccwDrawn : c.cwDrawn) << c.name << " " << which;
        }
    }
}

TEST(GeDraw, PerspectiveTrianglesThroughTheNearPlaneAreClipped) {
    constexpr uint type = Col8888 | PosFloat;
    ListWriter w = Transform(Begin());
    // A perspective projection (near 1, far 100) and a floor triangle running from
    // behind the eye to far in front.
    const float n = 1, f = 100;
    const float proj[16] = {
        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    w.Cmd(GE_PROJ_NUMBER, 0);
    for (float p : proj) w.Float(GE_PROJ_DATA, p);
    WriteVertices(type, kVertices, {{-5, -1, 5}, {5, -1, 5}, {0, -1, -50}});
    Draw(w, type, Triangles, 3).Finish();
    testing::internal::CaptureStdout();
    RunList(w);
    testing::internal::GetCapturedStdout();
    // The visible part covers the lower half of the screen and nothing above the
    // horizon (y 136).
    EXPECT_NE(Pixel(240, 260), 0u);
    EXPECT_EQ(Pixel(240, 120), 0u);
    EXPECT_GT(CountNot(0), 1000);
}

TEST(GeDraw, HostileDrawingsStayInsideGuestMemory) {
    // 65,535 indexed vertices whose indices point far outside memory, then a huge
    // sprite from a vertex address at the top of the address space.
    ListWriter w = Begin();
    constexpr uint type = kThrough | Col8888 | PosS16 | Index16;
    for (uint i = 0; i < 65535; ++i) uWrite16(0x08400000 + 2 * i, ushort(0xFFFF - i));
    w.Addr(GE_IADDR, 0x08400000).Cmd(GE_VTYPE, type).Addr(GE_VADDR, 0x09FFFFF0);
    w.Cmd(GE_PRIM, Triangles << 16 | 0xFFFF);
    w.Cmd(GE_VTYPE, kSpriteType).Addr(GE_VADDR, 0x0FFFFFF8).Cmd(GE_PRIM, Sprites << 16 | 0xFFFF);
    // A frame buffer at the end of video memory with the largest stride.
    w.Cmd(GE_FRAME_BUF, 0x1FFFFC).Cmd(GE_FRAME_BUF_WIDTH, 0x7FF);
    WriteVertices(kSpriteType, kVertices, {{0, 0, 0}, {1023, 1023, 0}});
    w.Cmd(GE_SCISSOR2, 1023 | 1023 << 10);
    Draw(w, kSpriteType, Sprites, 2);
    // The largest patches, with the finest subdivision, from the top of memory.
    w.Cmd(GE_VTYPE, kSpriteType).Addr(GE_VADDR, 0x09FFFF00).Cmd(GE_PATCH_DIVISION, 0xFFFF);
    w.Cmd(GE_BEZIER, 0xFFFF).Cmd(GE_SPLINE, 0xFFFF).Finish();
    EXPECT_EQ(RunList(w).stop, GeStop::Finish);
}

}  // namespace

namespace {

// A 4x4 grid of control points spaced 20 pixels from (X, Y), in through mode.
void ControlGrid(float X, float Y, float Bulge = 0) {
    std::vector<V> vs;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const bool inner = (i == 1 || i == 2) && (j == 1 || j == 2);
            vs.push_back({X + 20.0f * float(i), Y + 20.0f * float(j) + (inner ? Bulge : 0), 0});
        }
    const VertexLayout l = DecodeVertexType(kSpriteType);
    for (std::size_t k = 0; k < vs.size(); ++k)
        WriteVertices(kSpriteType, kVertices + uint(k) * l.size, {vs[k]});
}

TEST(GeDraw, PatchesCoverWhatTheirControlPointsSpan) {
    struct Case {
        const char* name;
        uint command, arg;
        float bulge;
        int x0, x1;  // columns covered on row 30
        int pixels;  // all drawn pixels, or -1 to skip
    };
    const Case cases[] = {
        {"flat bezier", GE_BEZIER, 4 | 4 << 8, 0, 10, 69, 60 * 60},
        {"spline, both ends closed", GE_SPLINE, 4 | 4 << 8, 0, 10, 69, 60 * 60},
        {"spline, both ends open", GE_SPLINE, 4 | 4 << 8 | 3 << 16 | 3 << 18, 0, 30, 49, 20 * 20},
        {"bezier bulging down", GE_BEZIER, 4 | 4 << 8, 100, 10, 69, -1},
    };
    for (const Case& c : cases) {
        ListWriter w = Begin();
        ControlGrid(10, 10, c.bulge);
        w.Cmd(GE_VTYPE, kSpriteType).Addr(GE_VADDR, kVertices).Cmd(GE_PATCH_DIVISION, 8 | 8 << 8);
        w.Cmd(c.command, c.arg).Finish();
        RunList(w);
        int first = -1, last = -1;
        for (int x = 0; x < 480; ++x)
            if (Pixel(x, 30)) {
                if (first < 0) first = x;
                last = x;
            }
        EXPECT_EQ(first, c.x0) << c.name;
        EXPECT_EQ(last, c.x1) << c.name;
        if (c.pixels >= 0) {
            EXPECT_NEAR(CountNot(0), c.pixels, 2 * 60) << c.name;
        }
        if (c.bulge > 0) {
            EXPECT_NE(Pixel(40, 80), 0u) << c.name << ": the middle is pulled below the square";
            EXPECT_EQ(Pixel(11, 72), 0u) << c.name << ": the corners stay";
        }
    }
}

}  // namespace
