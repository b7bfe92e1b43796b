// Display lists built by hand for the graphics engine's tests: a list writer over
// guest memory, vertices in any layout, and the frame buffer's pixels.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/gpu.h"
#include "core/gpu/commands.h"
#include "core/gpu/pixel.h"
#include "core/gpu/vertex.h"
#include "core/memory.h"

namespace ge_test {

inline constexpr uint kList = 0x08100000;      // where lists go
inline constexpr uint kVertices = 0x08200000;  // where vertices go
inline constexpr uint kTexture = 0x08300000;   // where textures go
inline constexpr uint kFrame = 0x04000000;     // frame buffer, stride 512
inline constexpr uint kDepth = 0x04110000;     // depth buffer, stride 512
inline constexpr uint kStride = 512;

// Vertex type bits.
inline constexpr uint kThrough = 1u << 23;
inline constexpr uint TexU8 = 1, TexU16 = 2, TexFloat = 3;
inline constexpr uint Col5650 = 4 << 2, Col5551 = 5 << 2, Col4444 = 6 << 2, Col8888 = 7 << 2;
inline constexpr uint PosS8 = 1 << 7, PosS16 = 2 << 7, PosFloat = 3 << 7;
inline constexpr uint Index8 = 1 << 11, Index16 = 2 << 11;

// Primitive kinds of PRIM.
enum Prim : uint { Points, Lines, LineStrip, Triangles, Strip, Fan, Sprites };

inline uint FloatBits(float f) { return std::bit_cast<uint>(f) >> 8; }

class ListWriter {
   public:
    explicit ListWriter(uint at = kList) : start_(at), at_(at) {}
    ListWriter& Cmd(uint cmd, uint arg = 0) {
        uWrite32(at_, cmd << 24 | (arg & 0xFFFFFF));
        at_ += 4;
        return *this;
    }
    ListWriter& Float(uint cmd, float f) { return Cmd(cmd, FloatBits(f)); }
    // BASE then the address command, for an address anywhere.
    ListWriter& Addr(uint cmd, uint address) {
        Cmd(GE_BASE, (address >> 8) & 0x0F0000);
        return Cmd(cmd, address & 0xFFFFFF);
    }
    ListWriter& Finish() { return Cmd(GE_FINISH).Cmd(GE_END); }
    uint start() const { return start_; }
    uint here() const { return at_; }

   private:
    uint start_, at_;
};

struct V {
    float x, y, z;
    float u = 0, v = 0;
    uint colour = 0xFFFFFFFF;  // in the vertex type's colour format
};

// Writes vertices of vertex type Type at Address; returns the bytes written.
inline uint WriteVertices(uint Type, uint Address, std::initializer_list<V> vs) {
    const VertexLayout l = DecodeVertexType(Type);
    uint a = Address;
    auto put = [](uint format, uint at, float value, bool through) {
        switch (format) {
            case 1: uWrite8(at, ubyte(int(through ? value : value * 128))); break;
            case 2: uWrite16(at, ushort(int(through ? value : value * 32768))); break;
            case 3: uWrite32(at, std::bit_cast<uint>(value)); break;
        }
    };
    const uint elem[8] = {0, 1, 2, 4, 0, 0, 0, 0};
    for (const V& v : vs) {
        if (l.texFormat) {
            put(l.texFormat, a + l.texOffset, v.u, l.through);
            put(l.texFormat, a + l.texOffset + elem[l.texFormat], v.v, l.through);
        }
        if (l.colourFormat == 7)
            uWrite32(a + l.colourOffset, v.colour);
        else if (l.colourFormat >= 4)
            uWrite16(a + l.colourOffset, ushort(v.colour));
        const float p[3] = {v.x, v.y, v.z};
        for (uint i = 0; i < 3; ++i)
            put(l.posFormat, a + l.posOffset + i * elem[l.posFormat], p[i], l.through);
        a += l.size;
    }
    return a - Address;
}

// The engine reset, video memory cleared, and a list that draws into an 8888 (or
// Format) frame buffer at kFrame with a 16-bit depth buffer at kDepth, scissor the
// whole 480x272 screen.
inline ListWriter Begin(PixelFormat Format = PixelFormat::P8888) {
    GeReset();
    ZeroMemory(0x04000000, 0x200000);
    ListWriter w;
    w.Cmd(GE_FRAME_BUF, kFrame & 0xFFFFFF).Cmd(GE_FRAME_BUF_WIDTH, kStride);
    w.Cmd(GE_FRAME_BUF_FORMAT, uint(Format));
    w.Cmd(GE_DEPTH_BUF, kDepth & 0xFFFFFF).Cmd(GE_DEPTH_BUF_WIDTH, kStride);
    w.Cmd(GE_SCISSOR1, 0).Cmd(GE_SCISSOR2, 479 | 271 << 10);
    return w;
}

// Draws Count vertices just written at kVertices.
inline ListWriter& Draw(ListWriter& w, uint Type, Prim p, uint Count, uint At = kVertices) {
    w.Cmd(GE_VTYPE, Type).Addr(GE_VADDR, At);
    return w.Cmd(GE_PRIM, uint(p) << 16 | Count);
}

inline GeOutcome RunList(const ListWriter& w) {
    GeList l;
    l.pc = w.start();
    return GeRun(l);
}

inline uint Pixel(int x, int y, PixelFormat f = PixelFormat::P8888) {
    const uint a = kFrame + (uint(y) * kStride + uint(x)) * PixelBytes(f);
    return f == PixelFormat::P8888 ? uRead32(a) : uRead16(a);
}
inline uint Depth(int x, int y) { return uRead16(kDepth + (uint(y) * kStride + uint(x)) * 2); }

// How many pixels of the 512x272 frame differ from Value.
inline int CountNot(uint Value, PixelFormat f = PixelFormat::P8888) {
    int n = 0;
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 512; ++x) n += Pixel(x, y, f) != Value;
    return n;
}

}  // namespace ge_test
