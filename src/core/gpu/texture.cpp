/*
 * Decodes the texture registers into a TextureSetup and looks colours up through it. DecodeTexture
 * comes first; SampleTexture then picks a mipmap level and a filter, scales the coordinates to
 * that level and hands them to Nearest or Linear. Those bring the coordinates inside the level and
 * call FetchTexel, which reads guest memory anew for each texel and decodes it directly, through
 * the palette or out of a DXT block. The setup points at the palette inside the GeState, so that
 * state must outlive it.
 */
#include "core/gpu/texture.h"

#include <algorithm>
#include <cmath>

#include "core/gpu.h"
#include "core/memory.h"

namespace {

// Bits per texel of each format; DXT counts its 4x4 blocks' bits per texel.
constexpr uint kTexelBits[16] = {16, 16, 16, 32, 4, 8, 16, 32, 4, 8, 8, 0, 0, 0, 0, 0};

// The byte of (x, y)'s texel (its first byte, or the byte holding it for 4-bit
// texels) in a level stored row by row, or in 16-byte by 8-row blocks when swizzled.
uint TexelByte(const TextureSetup& t, const TextureLevel& l, uint x, uint y) {
    const uint bits = kTexelBits[t.format];
    const uint rowBytes = l.stride * bits / 8;
    // Two 4-bit texels share a byte, so x = 4 and x = 5 both give 2 here; FetchTexel picks the
    // half from x's low bit.
    const uint xb = x * bits / 8;
    if (!t.swizzled) return l.address + y * rowBytes + xb;
    // A block is 16 * 8 = 128 bytes. For 32-bit texel (5, 9) at stride 16, a row is 64 bytes or 4
    // blocks and xb is 20: block 1 * 4 + 1 = 5, so the texel lies at 640 + 16 + 4 = 660. At least
    // one block per row keeps y / 8 counting when the stride is under 16 bytes.
    const uint blocksPerRow = std::max(rowBytes / 16, 1u);
    const uint block = (y / 8) * blocksPerRow + xb / 16;
    return l.address + block * 128 + (y % 8) * 16 + xb % 16;
}

Rgba ClutEntry(const TextureSetup& t, uint raw) {
    // The offset is ORed in, not added: raw 0x35 with mask 0x0F and offset 0x20 gives 0x25. The
    // result is at most 0x1FF, which stays inside the 2048 bytes of palette even with 4-byte
    // entries.
    const uint index = ((raw >> t.clutShift) & t.clutMask) | t.clutOffset;
    if (t.clutFormat == PixelFormat::P8888) {
        const uint i = (index & 0x1FF) * 4;
        const std::uint8_t* p = t.clut + i;
        return DecodePixel(PixelFormat::P8888, p[0] | p[1] << 8 | p[2] << 16 | uint(p[3]) << 24);
    }
    const uint i = (index & 0x3FF) * 2;
    return DecodePixel(t.clutFormat, t.clut[i] | t.clut[i + 1] << 8);
}

// Weighted mean rounded to nearest; wa + wb must equal total or a channel can leave 0-255. 255 and
// 0 at 2:1 of 3 give (510 + 1) / 3 = 170.
Rgba Mix(Rgba a, Rgba b, uint wa, uint wb, uint total) {
    auto ch = [&](std::uint8_t x, std::uint8_t y) {
        return std::uint8_t((x * wa + y * wb + total / 2) / total);
    };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

// A texel of a DXT block: colours from the block's two 5650 end points, alpha by
// the format. Blocks are 8 bytes (DXT1) or 16 (alpha block first, DXT3 and DXT5).
Rgba DxtTexel(const TextureSetup& t, const TextureLevel& l, uint x, uint y) {
    const uint blockBytes = t.format == TEX_DXT1 ? 8 : 16;
    const uint blocksPerRow = std::max(l.stride / 4, 1u);
    const uint b = l.address + ((y / 4) * blocksPerRow + x / 4) * blockBytes;
    const uint colourAt = b + blockBytes - 8;
    const uint c0 = uRead16(colourAt), c1 = uRead16(colourAt + 2);
    const uint bits = uRead32(colourAt + 4);
    const uint sel = (bits >> (2 * ((y % 4) * 4 + x % 4))) & 3;
    const Rgba e0 = DecodePixel(PixelFormat::P5650, c0), e1 = DecodePixel(PixelFormat::P5650, c1);
    // The packed end points' order picks the DXT1 mode: c0 > c1 gives two colours at thirds,
    // otherwise selector 2 is the midpoint and 3 is transparent black. The other two formats use
    // thirds whatever the order.
    Rgba c;
    if (sel == 0)
        c = e0;
    else if (sel == 1)
        c = e1;
    else if (c0 > c1 || t.format != TEX_DXT1)
        c = sel == 2 ? Mix(e0, e1, 2, 1, 3) : Mix(e0, e1, 1, 2, 3);
    else
        c = sel == 2 ? Mix(e0, e1, 1, 1, 2) : Rgba{0, 0, 0, 0};
    const uint i = (y % 4) * 4 + x % 4;
    if (t.format == TEX_DXT3) {
        const uint a = (uRead32(b + (i / 8) * 4) >> (4 * (i % 8))) & 0xF;
        // Times 17 spreads 0-15 over exactly 0-255.
        c.a = std::uint8_t(a * 17);
    } else if (t.format == TEX_DXT5) {
        const uint a0 = uRead8(b), a1 = uRead8(b + 1);
        // Sixteen 3-bit selectors fill the 48 bits after the two end points; the upper word is
        // widened first so that the shift by 16 loses nothing.
        const std::uint64_t sels = std::uint64_t(uRead16(b + 2)) | std::uint64_t(uRead32(b + 4))
                                                                       << 16;
        const uint s = uint(sels >> (3 * i)) & 7;
        // With a0 > a1 there are six steps between the ends: 200 and 60 with s = 2 give (6 * 200 +
        // 60) / 7 = 180. Otherwise there are four steps, and 6 and 7 mean 0 and 255.
        uint a;
        if (s == 0)
            a = a0;
        else if (s == 1)
            a = a1;
        else if (a0 > a1)
            a = ((8 - s) * a0 + (s - 1) * a1) / 7;
        else if (s < 6)
            a = ((6 - s) * a0 + (s - 1) * a1) / 5;
        else
            a = s == 6 ? 0 : 255;
        c.a = std::uint8_t(a);
    }
    return c;
}

// Wrapping by mask needs a power-of-two size, which DecodeTexture guarantees. It handles negatives
// too: -1 in 64 texels becomes 63.
uint WrapCoord(int c, uint size, bool clamp) {
    if (clamp) return uint(std::clamp(c, 0, int(size) - 1));
    return uint(c) & (size - 1);
}

Rgba Nearest(const TextureSetup& t, uint level, float u, float v) {
    const TextureLevel& l = t.level[level];
    const int x = int(std::floor(u)), y = int(std::floor(v));
    return FetchTexel(t, level, WrapCoord(x, l.width, t.clampU), WrapCoord(y, l.height, t.clampV));
}

Rgba Linear(const TextureSetup& t, uint level, float u, float v) {
    const TextureLevel& l = t.level[level];
    // Texel centres lie at halves, hence the shift. u = 2.25 becomes 1.75: texel 1 weighs 64 and
    // texel 2 weighs 192 of 256. Both neighbours are wrapped separately, so a repeating texture
    // blends its last column with its first.
    const float fu = u - 0.5f, fv = v - 0.5f;
    const float x0f = std::floor(fu), y0f = std::floor(fv);
    const int x0 = int(x0f), y0 = int(y0f);
    const uint wx = uint((fu - x0f) * 256), wy = uint((fv - y0f) * 256);
    const uint xa = WrapCoord(x0, l.width, t.clampU), xb = WrapCoord(x0 + 1, l.width, t.clampU);
    const uint ya = WrapCoord(y0, l.height, t.clampV), yb = WrapCoord(y0 + 1, l.height, t.clampV);
    const Rgba top =
        Mix(FetchTexel(t, level, xa, ya), FetchTexel(t, level, xb, ya), 256 - wx, wx, 256);
    const Rgba bottom =
        Mix(FetchTexel(t, level, xa, yb), FetchTexel(t, level, xb, yb), 256 - wx, wx, 256);
    return Mix(top, bottom, 256 - wy, wy, 256);
}

}  // namespace

TextureSetup DecodeTexture(const GeState& s) {
    TextureSetup t{};
    const uint mode = Arg(s, GE_TEX_MODE);
    t.swizzled = mode & 1;
    t.levels = ((mode >> 16) & 7) + 1;
    t.format = Arg(s, GE_TEX_FORMAT) & 0xF;
    if (t.format > TEX_DXT5) t.format = TEX_5650;
    for (uint i = 0; i < 8; ++i) {
        const uint w = Arg(s, GE_TEX_WIDTH0 + i), size = Arg(s, GE_TEX_SIZE0 + i);
        TextureLevel& l = t.level[i];
        // Bits 16-19 of the width word are address bits 24-27: 0x080200 with address word 0x123450
        // gives 0x08123450 and a stride of 512.
        l.address = GeAddress(((w & 0x0F0000) << 8) | Arg(s, GE_TEX_ADDR0 + i));
        l.stride = w & 0x07FF;
        // Sizes go up to 512; larger exponents are taken as 512.
        l.width = 1u << std::min(size & 0xF, 9u);
        l.height = 1u << std::min((size >> 8) & 0xF, 9u);
    }
    const uint wrap = Arg(s, GE_TEX_WRAP);
    t.clampU = wrap & 1, t.clampV = (wrap >> 8) & 1;
    const uint filter = Arg(s, GE_TEX_FILTER);
    t.minFilter = filter & 7;
    t.linearMin = filter & 1, t.linearMag = (filter >> 8) & 1;
    const uint level = Arg(s, GE_TEX_LEVEL);
    t.levelMode = level & 3;
    t.levelBias = float(std::int8_t(level >> 16)) / 16.0f;
    const uint clut = Arg(s, GE_CLUT_FORMAT);
    t.clutFormat = PixelFormat(clut & 3);
    t.clutShift = (clut >> 2) & 0x1F;
    t.clutMask = (clut >> 8) & 0xFF;
    t.clutOffset = ((clut >> 16) & 0x1F) << 4;
    t.clut = s.clut;
    return t;
}

Rgba FetchTexel(const TextureSetup& t, uint level, uint x, uint y) {
    const TextureLevel& l = t.level[level];
    // DXT leaves before TexelByte, whose arithmetic addresses single texels and not 4x4 blocks.
    if (t.format >= TEX_DXT1) return DxtTexel(t, l, x, y);
    const uint at = TexelByte(t, l, x, y);
    switch (t.format) {
        case TEX_5650: return DecodePixel(PixelFormat::P5650, uRead16(at));
        case TEX_5551: return DecodePixel(PixelFormat::P5551, uRead16(at));
        case TEX_4444: return DecodePixel(PixelFormat::P4444, uRead16(at));
        case TEX_8888: return DecodePixel(PixelFormat::P8888, uRead32(at));
        case TEX_CLUT4: return ClutEntry(t, (uRead8(at) >> (4 * (x & 1))) & 0xF);
        case TEX_CLUT8: return ClutEntry(t, uRead8(at));
        case TEX_CLUT16: return ClutEntry(t, uRead16(at));
        case TEX_CLUT32: return ClutEntry(t, uRead32(at));
        default: return {0, 0, 0, 0};
    }
}

Rgba SampleTexture(const TextureSetup& t, float u, float v, float lod) {
    // The level: chosen from the pixel's footprint (auto), the bias alone (constant),
    // or the footprint biased; a mipmap filter mode (4-7) is needed to leave level 0.
    float level = 0;
    if (t.levels > 1 && t.minFilter >= 4) {
        level = t.levelMode == 1 ? t.levelBias : lod + t.levelBias;
        level = std::clamp(level, 0.0f, float(t.levels - 1));
    }
    // Modes 6 and 7 drop the fraction and the others round, so level 1.6 reads level 1 or 2. The
    // clamp above keeps the value from being negative, which could not be converted to uint.
    const uint n = t.minFilter >= 4 && (t.minFilter & 2) ? uint(level) : uint(level + 0.5f);
    const float scaleU = float(t.level[n].width) / float(t.level[0].width);
    const float scaleV = float(t.level[n].height) / float(t.level[0].height);
    const bool linear = lod > 0 ? t.linearMin : t.linearMag;
    return linear ? Linear(t, n, u * scaleU, v * scaleV) : Nearest(t, n, u * scaleU, v * scaleV);
}
