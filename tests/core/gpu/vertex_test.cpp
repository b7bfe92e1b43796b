// Vertex layouts from the vertex-type command, and lighting of transformed vertices.
#include <gtest/gtest.h>

#include "ge_lists.h"

using namespace ge_test;

namespace {

// Parts are packed in the order weights, texture coordinates, colour, normal, position. Each
// starts at a multiple of its own component size, and the vertex is rounded up to its widest
// alignment. With u8 uv, 5650 colour and s8 position, the uv takes bytes 0-1, the colour 2-3 and
// the position 4-6, so the size goes from 7 up to 8.
TEST(GeVertex, LayoutsAlignEachPartAndTheVertex) {
    struct Case {
        const char* name;
        uint type;
        // Expected byte offsets and the total size. A part the type lacks is expected at offset 0,
        // so 0 alone does not tell whether a part is present.
        uint tex, colour, normal, pos, size;
    };
    const Case cases[] = {
        {"s16 position", PosS16, 0, 0, 0, 0, 6},
        {"8888 colour, s16 position", Col8888 | PosS16, 0, 0, 0, 4, 12},
        {"u8 uv, 5650 colour, s8 position", TexU8 | Col5650 | PosS8, 0, 2, 0, 4, 8},
        {"u16 uv, 4444 colour, s16 normal, float position", TexU16 | Col4444 | (2 << 5) | PosFloat,
         0, 4, 6, 12, 24},
        {"float uv, float normal, s8 position", TexFloat | (3 << 5) | PosS8, 0, 0, 8, 20, 24},
        {"two u8 weights, s16 position", (1 << 9) | (1 << 14) | PosS16, 0, 0, 0, 2, 8},
    };
    for (const Case& c : cases) {
        const VertexLayout l = DecodeVertexType(c.type);
        EXPECT_EQ(l.texOffset, c.tex) << c.name;
        EXPECT_EQ(l.colourOffset, c.colour) << c.name;
        EXPECT_EQ(l.normalOffset, c.normal) << c.name;
        EXPECT_EQ(l.posOffset, c.pos) << c.name;
        EXPECT_EQ(l.size, c.size) << c.name;
    }
}

TEST(GeVertex, MorphTargetsBlendByTheirWeights) {
    GeReset();
    // The field at bit 18 holds the number of targets less one, so 1 there means two.
    constexpr uint type = kThrough | PosFloat | (1 << 18);  // two targets
    GeState s{};
    s.regs[GE_MORPH0] = FloatBits(0.25f);
    s.regs[GE_MORPH1] = FloatBits(0.75f);
    const VertexLayout l = DecodeVertexType(type);
    // With the target count masked out, the two positions are written as plain vertices back to
    // back, which the morphing layout then reads as two targets of one vertex.
    WriteVertices(type & ~(7u << 18), kVertices, {{0, 100, 8}, {40, 0, 0}});
    const Vertex v = ReadVertex(s, l, kVertices);
    // Each coordinate is the weighted sum of the targets: x = 0.25 * 0 + 0.75 * 40 = 30, y = 0.25
    // * 100 = 25, z = 0.25 * 8 = 2.
    EXPECT_FLOAT_EQ(v.pos[0], 30);
    EXPECT_FLOAT_EQ(v.pos[1], 25);
    EXPECT_FLOAT_EQ(v.pos[2], 2);
}

// A lit triangle facing the viewer (normal +z) under one light; the red channel of
// its centre pixel for each light.
TEST(GeVertex, LightingByKindAndDistance) {
    struct Case {
        const char* name;
        uint type;      // LIGHT0_TYPE
        float x, y, z;  // light position (a direction for kind 0)
        float attC, attL;
        // Inclusive bounds for the red byte, leaving a little room for rounding: at 60 degrees the
        // cosine 0.5 halves 0xC0 to 0x60, and 0x5E to 0x62 passes.
        int lo, hi;
    };
    // Material diffuse 0xFF red, light diffuse 0xC0: full facing gives 0xC0.
    const Case cases[] = {
        {"directional, facing", 0, 0, 0, 1, 1, 0, 0xBF, 0xC1},
        {"directional, behind", 0, 0, 0, -1, 1, 0, 0, 0},
        {"directional, at 60 degrees", 0, 0.866f, 0, 0.5f, 1, 0, 0x5E, 0x62},
        // Flat shading takes the last vertex, (0, 1, 0): 1/distance (sqrt 5) times
        // the cosine (2 / sqrt 5) of 0xC0 is 77.
        {"point, by distance and angle", 1 << 8, 0, 0, 2, 0, 1, 75, 79},
    };
    constexpr uint vtype = (3 << 5) | PosFloat;  // float normal and position
    for (const Case& c : cases) {
        ListWriter w = Begin();
        // Scale and centre together map x from -1..1 to 0..480 and y, flipped, to 272..0. The
        // origin, which lies inside the triangle, lands on pixel (240, 136), the one read back
        // below.
        w.Float(GE_VIEWPORT_X_SCALE, 240)
            .Float(GE_VIEWPORT_Y_SCALE, -136)
            .Float(GE_VIEWPORT_Z_SCALE, -32767.5f);
        w.Float(GE_VIEWPORT_X_CENTRE, 240)
            .Float(GE_VIEWPORT_Y_CENTRE, 136)
            .Float(GE_VIEWPORT_Z_CENTRE, 32767.5f);
        w.Cmd(GE_LIGHTING_ENABLE, 1).Cmd(GE_LIGHT0_ENABLE, 1).Cmd(GE_LIGHT0_TYPE, c.type);
        w.Float(GE_LIGHT0_X, c.x).Float(GE_LIGHT0_Y, c.y).Float(GE_LIGHT0_Z, c.z);
        w.Float(GE_LIGHT0_ATT_C, c.attC).Float(GE_LIGHT0_ATT_L, c.attL).Float(GE_LIGHT0_ATT_Q, 0);
        // Red is the low byte. The material reflects no green or blue, so the white-grey light can
        // only add red, and the zero ambient keeps the unlit case at 0.
        w.Cmd(GE_LIGHT0_DIFFUSE, 0xC0C0C0)
            .Cmd(GE_MATERIAL_DIFFUSE, 0x0000FF)
            .Cmd(GE_MATERIAL_AMBIENT, 0);
        w.Cmd(GE_MATERIAL_ALPHA, 0xFF).Cmd(GE_AMBIENT_ALPHA, 0xFF);
        // Triangle with normals (0, 0, 1), in the plane z = 0.
        const uint at = kVertices;
        const float tri[3][2] = {{-1, -1}, {1, -1}, {0, 1}};
        for (int i = 0; i < 3; ++i) {
            // A vertex is 24 bytes: three normal floats, then three position floats, in the order
            // vtype lays them out.
            const uint v = at + 24 * uint(i);
            const float words[6] = {0, 0, 1, tri[i][0], tri[i][1], 0};
            for (int k = 0; k < 6; ++k) uWrite32(v + 4 * uint(k), std::bit_cast<uint>(words[k]));
        }
        Draw(w, vtype, Triangles, 3).Finish();
        RunList(w);
        const int red = int(Pixel(240, 136) & 0xFF);
        EXPECT_TRUE(red >= c.lo && red <= c.hi) << c.name << ": " << red;
        // Bits 8 to 23 are green and blue, which must stay 0.
        EXPECT_EQ((Pixel(240, 136) >> 8) & 0xFFFF, 0u) << c.name;
    }
}

}  // namespace

namespace {

TEST(GeVertex, TextureProjectionAndEnvironmentMapping) {
    GeReset();
    GeState s{};
    GeGetMatrix(11, s.tgen);  // identity
    for (float* m : {s.world, s.view}) GeGetMatrix(8, m);
    GeGetMatrix(10, s.proj);
    s.regs[GE_VTYPE] = (3 << 5) | PosFloat;
    Vertex v{};
    v.pos[0] = 2, v.pos[1] = 4, v.pos[2] = 2;
    v.normal[2] = 1;
    s.regs[GE_TEX_MAP_MODE] = 1;  // projection from the position: (x/z, y/z)
    ClipVertex c = TransformVertex(s, v);
    EXPECT_FLOAT_EQ(c.u, 1);
    EXPECT_FLOAT_EQ(c.v, 2);
    // Environment mapping: u from light 0 (along the normal), v from light 1 (across).
    s.regs[GE_TEX_MAP_MODE] = 2;
    // The low byte picks the light for u and the next byte the light for v.
    s.regs[GE_TEX_SHADE_LIGHTS] = 0 | 1 << 8;
    s.regs[GE_LIGHT0_Z] = FloatBits(1);
    s.regs[GE_LIGHT1_X] = FloatBits(1);
    c = TransformVertex(s, v);
    // A cosine in -1..1 is mapped to 0..1 as (1 + cosine) / 2: light 0 along the normal gives 1,
    // light 1 at a right angle gives 0.5.
    EXPECT_FLOAT_EQ(c.u, 1);
    EXPECT_FLOAT_EQ(c.v, 0.5f);
}

TEST(GeVertex, BoundingBoxJumpSkipsWhatLiesOutsideTheView) {
    // The box from 0.5 to 0.75 is in view and the one from 5 to 5.25 is beyond its right edge.
    for (const float x : {0.5f, 5.0f}) {
        GeReset();
        constexpr uint type = PosFloat;
        WriteVertices(type, kVertices, {{x, 0, 0}, {x + 0.25f, 0.25f, 0.25f}});
        ListWriter w;
        const uint skip = kList + 0x100;
        w.Cmd(GE_VTYPE, type).Addr(GE_VADDR, kVertices).Cmd(GE_BBOX, 2);
        // The jump target is split: address bits 24 to 27 go into bits 16 to 19 of the base, the
        // low 24 bits into the jump itself. An address 0x08001100 would give 0x080000 and
        // 0x001100. The base has to come before the jump that uses it.
        w.Cmd(GE_BASE, (skip >> 8) & 0x0F0000).Cmd(GE_BJUMP, skip & 0xFFFFFF);
        w.Cmd(GE_FOG_COLOUR, 1).Cmd(GE_END);
        // The jump's target is a second list with its own end, so the fog colour tells which path
        // ran: 1 for falling through, 2 for the jump.
        ListWriter s(skip);
        s.Cmd(GE_FOG_COLOUR, 2).Cmd(GE_END);
        RunList(w);
        EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFF, x > 1 ? 2u : 1u) << x;
    }
}

}  // namespace
