/*
 * Draws primitives, curved patches and block transfers into guest memory. Vertices are read,
 * transformed to clip and screen space, and assembled into triangles, sprites, lines or points;
 * these are cut into fragments, and ShadeFragment takes each through the tests, blending and masks
 * to the frame and depth buffers. The registers are decoded into a DrawSetup once for each batch
 * of vertices, and the per-pixel code works from that. Screen vertices carry attributes already
 * divided by w, which the rasterisers undo. The rasterisers also apply the scissor, so
 * ShadeFragment expects coordinates inside it. Reading vertices moves the engine's vertex or index
 * address on, even if nothing is drawn.
 */
#include "core/gpu/render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/gpu.h"
#include "core/jit/jit.h"
#include "core/memory.h"

namespace {

// The argument has no alpha, so the colour is made opaque.
Rgba ColourArg(uint a) {
    return {std::uint8_t(a), std::uint8_t(a >> 8), std::uint8_t(a >> 16), 255};
}

// Four-bit two's complement, -8 to 7: 0x9 gives 1 - 8 = -7.
int SignedNibble(uint v) { return int(v & 7) - int(v & 8); }

// The operand order matters for codes 4 to 7. The alpha and depth tests pass the fragment's value
// as a, while the stencil test passes the reference as a and the stored value as b.
bool Compare(uint func, int a, int b) {
    switch (func & 7) {
        case 0: return false;
        case 1: return true;
        case 2: return a == b;
        case 3: return a != b;
        case 4: return a < b;
        case 5: return a <= b;
        case 6: return a > b;
        default: return a >= b;
    }
}

// Frame buffer and depth buffer pixels, through the memory map, so a buffer that
// runs off video memory wraps inside it and never leaves guest storage.
uint PixelAddress(uint base, uint stride, int x, int y, uint bytes) {
    // Unsigned arithmetic, so the mask folds an overrun at either end back into video memory. With
    // a stride of 512 and 4-byte pixels, pixel (10, 2) lies (2 * 512 + 10) * 4 = 4136 bytes past
    // the base.
    const uint offset = (base - vidm_base + (uint(y) * stride + uint(x)) * bytes) & vidm_mask;
    return vidm_base + offset;
}

uint ReadFrame(const DrawSetup& d, int x, int y) {
    const uint a = PixelAddress(d.frameAddress, d.frameStride, x, y, PixelBytes(d.frameFormat));
    // A 16-bit pixel comes back in the low half with the upper half zero; ShadeFragment's masks
    // count on that.
    return d.frameFormat == PixelFormat::P8888 ? uRead32(a) : uRead16(a);
}

void WriteFrame(const DrawSetup& d, int x, int y, uint v) {
    const uint a = PixelAddress(d.frameAddress, d.frameStride, x, y, PixelBytes(d.frameFormat));
    if (d.frameFormat == PixelFormat::P8888)
        uWrite32(a, v);
    else
        uWrite16(a, ushort(v));
}

// Depth is 16 bits a pixel whatever the frame format, with a stride of its own.
uint DepthAddress(const DrawSetup& d, int x, int y) {
    return PixelAddress(d.depthAddress, d.depthStride, x, y, 2);
}

// The stencil bits of a frame buffer pixel (its alpha bits), and a pixel's alpha
// for a stencil value.
uint StencilOf(PixelFormat f, uint v) {
    // 5650 has no alpha bits, hence no stencil; DecodeDrawSetup switches the stencil test off for
    // it.
    switch (f) {
        case PixelFormat::P8888: return v >> 24;
        case PixelFormat::P4444: return (v >> 12) & 0xF;
        case PixelFormat::P5551: return (v >> 15) & 1;
        default: return 0;
    }
}
std::uint8_t AlphaOfStencil(PixelFormat f, uint s) {
    switch (f) {
        case PixelFormat::P8888: return std::uint8_t(s);
        // Multiplying by 17 repeats the four bits in both halves of the byte, so EncodePixel's
        // shift gets the same stencil back: 0xA becomes 0xAA, then 0xA.
        case PixelFormat::P4444: return std::uint8_t((s & 0xF) * 17);
        case PixelFormat::P5551: return (s & 1) ? 255 : 0;
        default: return 0;
    }
}
// The largest stencil value the format can store; StencilOp uses it both as a limit and as a bit
// mask.
uint StencilMax(PixelFormat f) {
    return f == PixelFormat::P8888   ? 255
           : f == PixelFormat::P4444 ? 15
           : f == PixelFormat::P5551 ? 1
                                     : 0;
}

// The new stencil value for an operation code. Increment stops at max and decrement at 0 instead
// of wrapping: with a 4-bit stencil 15 stays 15. Codes 6 and 7 keep the value.
uint StencilOp(uint op, uint value, uint ref, uint max) {
    switch (op & 7) {
        case 0: return value;
        case 1: return 0;
        case 2: return ref & max;
        case 3: return ~value & max;
        case 4: return std::min(value + 1, max);
        case 5: return value ? value - 1 : 0;
        default: return value;
    }
}

// The product of two 0-255 values scaled back to 0-255, rounded to nearest. 255 acts as one: 255 *
// b gives exactly b.
int Mul255(int a, int b) { return (a * b + 127) / 255; }

// Combines the fragment colour f with the texel t by the texture function. The sums are kept as
// int and clamped only at the end, so adding 200 and 100 gives 255 and not a wrapped byte.
Rgba TextureFunction(const DrawSetup& d, Rgba f, Rgba t) {
    auto clamp = [](int v) { return std::uint8_t(std::clamp(v, 0, 255)); };
    int c[3];
    const int fc[3] = {f.r, f.g, f.b}, tc[3] = {t.r, t.g, t.b};
    const int ec[3] = {d.envColour.r, d.envColour.g, d.envColour.b};
    int a = f.a;
    const bool useTexAlpha = d.texAlpha;
    for (int i = 0; i < 3; ++i) {
        switch (d.texFunc) {
            case 0: c[i] = Mul255(fc[i], tc[i]); break;  // modulate
            case 1:
                // Decal mixes by the texel's alpha when texture alpha is in use: 0 leaves the
                // fragment's colour, 255 gives the texel's. Otherwise the texel simply replaces
                // it.
                c[i] = useTexAlpha ? (fc[i] * (255 - t.a) + tc[i] * t.a + 127) / 255 : tc[i];
                break;
            case 2: c[i] = (fc[i] * (255 - tc[i]) + ec[i] * tc[i] + 127) / 255; break;  // blend
            case 3: c[i] = tc[i]; break;                                                // replace
            default: c[i] = fc[i] + tc[i]; break;                                       // add
        }
        // Doubling comes before the clamp and touches colour only; alpha is worked out below
        // without it.
        if (d.texDouble) c[i] *= 2;
    }
    // Replace takes the texel's alpha and decal keeps the fragment's; the other functions multiply
    // the two. Without texture alpha the fragment's alpha passes through whatever the function.
    if (useTexAlpha) {
        if (d.texFunc == 3)
            a = t.a;
        else if (d.texFunc != 1)
            a = Mul255(f.a, t.a);
    }
    return {clamp(c[0]), clamp(c[1]), clamp(c[2]), clamp(a)};
}

// A blend factor (0-510, of 255) for one channel; Other is the colour the factor
// 0/1 codes name: the destination's for the source factor, the source's for the
// destination factor.
int BlendFactor(uint code, int other, int srcA, int dstA, int fixed) {
    // Codes 10 and above use the fixed colour's channel. The doubled codes can reach 510, so Blend
    // must clamp its result; the inverted doubled codes stop at 0.
    switch (code) {
        case 0: return other;
        case 1: return 255 - other;
        case 2: return srcA;
        case 3: return 255 - srcA;
        case 4: return dstA;
        case 5: return 255 - dstA;
        case 6: return 2 * srcA;
        case 7: return std::max(0, 255 - 2 * srcA);
        case 8: return 2 * dstA;
        case 9: return std::max(0, 255 - 2 * dstA);
        default: return fixed;
    }
}

// Blends the fragment s over the stored colour dst. Alpha is not blended: the result carries s.a,
// which ShadeFragment may then replace with a stencil value.
Rgba Blend(const DrawSetup& d, Rgba s, Rgba dst) {
    const int sc[3] = {s.r, s.g, s.b}, dc[3] = {dst.r, dst.g, dst.b};
    const int fa[3] = {d.fixedA.r, d.fixedA.g, d.fixedA.b},
              fb[3] = {d.fixedB.r, d.fixedB.g, d.fixedB.b};
    std::uint8_t out[3];
    for (int i = 0; i < 3; ++i) {
        // Each side's factor is given the opposite side's channel as its colour. With source code
        // 2, destination code 3, source 200 at alpha 128 and destination 100, the default equation
        // gives (200 * 128 + 100 * 127 + 127) / 255 = 150.
        const int a = BlendFactor(d.blendSrc, dc[i], s.a, dst.a, fa[i]);
        const int b = BlendFactor(d.blendDst, sc[i], s.a, dst.a, fb[i]);
        int v;
        switch (d.blendEquation) {
            case 1: v = (sc[i] * a - dc[i] * b + 127) / 255; break;
            case 2: v = (dc[i] * b - sc[i] * a + 127) / 255; break;
            // Minimum, maximum and absolute difference use the plain channels and ignore both
            // factors.
            case 3: v = std::min(sc[i], dc[i]); break;
            case 4: v = std::max(sc[i], dc[i]); break;
            case 5: v = std::abs(sc[i] - dc[i]); break;
            default: v = (sc[i] * a + dc[i] * b + 127) / 255; break;
        }
        // Needed in both directions: the subtractions can go below 0 and the sums above 255.
        out[i] = std::uint8_t(std::clamp(v, 0, 255));
    }
    return {out[0], out[1], out[2], s.a};
}

// Works on whole encoded pixels, s the new and d the stored one. The inverting codes also set bits
// above a 16-bit pixel, so the caller must apply FormatMask to the result.
uint LogicOp(uint code, uint s, uint d) {
    switch (code & 15) {
        case 0: return 0;
        case 1: return s & d;
        case 2: return s & ~d;
        case 3: return s;
        case 4: return ~s & d;
        case 5: return d;
        case 6: return s ^ d;
        case 7: return s | d;
        case 8: return ~(s | d);
        case 9: return ~(s ^ d);
        case 10: return ~d;
        case 11: return s | ~d;
        case 12: return ~s;
        case 13: return ~s | d;
        case 14: return ~(s & d);
        default: return ~0u;
    }
}

// Rounds to the nearest integer and then limits it to a byte: 127.5 gives 128, and a colour that
// interpolation pushed slightly past 255 stays 255.
std::uint8_t ToByte(float v) { return std::uint8_t(std::clamp(int(v + 0.5f), 0, 255)); }

uint FormatMask(PixelFormat f) { return f == PixelFormat::P8888 ? 0xFFFFFFFFu : 0xFFFFu; }

}  // namespace

// Reads the registers a draw needs into one plain structure, settling combinations here so that
// the per-pixel code need not look at them again. It is a snapshot: a register changed afterwards
// has no effect on a DrawSetup already made.
DrawSetup DecodeDrawSetup(const GeState& s) {
    DrawSetup d{};
    // The address is masked to an offset and placed at the base of video memory, so frame and
    // depth buffers cannot lie elsewhere.
    d.frameAddress = vidm_base + (Arg(s, GE_FRAME_BUF) & vidm_mask);
    d.frameStride = Arg(s, GE_FRAME_BUF_WIDTH) & 0x7FF;
    d.frameFormat = PixelFormat(Arg(s, GE_FRAME_BUF_FORMAT) & 3);
    d.depthAddress = vidm_base + (Arg(s, GE_DEPTH_BUF) & vidm_mask);
    d.depthStride = Arg(s, GE_DEPTH_BUF_WIDTH) & 0x7FF;
    const uint s1 = Arg(s, GE_SCISSOR1), s2 = Arg(s, GE_SCISSOR2);
    // Both corners are inclusive, x in bits 0-9 and y in bits 10-19; the rasterisers therefore
    // loop up to and including scissorX1 and scissorY1.
    d.scissorX0 = int(s1 & 0x3FF), d.scissorY0 = int((s1 >> 10) & 0x3FF);
    d.scissorX1 = int(s2 & 0x3FF), d.scissorY1 = int((s2 >> 10) & 0x3FF);
    d.through = (Arg(s, GE_VTYPE) >> 23) & 1;
    const uint clear = Arg(s, GE_CLEAR_MODE);
    d.clear = clear & 1;
    d.clearColour = (clear >> 8) & 1, d.clearAlpha = (clear >> 9) & 1,
    d.clearDepth = (clear >> 10) & 1;
    d.gouraud = Arg(s, GE_SHADE_MODE) & 1;
    // Clear mode writes plain vertex colour, so texturing is off and the texture registers are not
    // decoded. The tex member may be used only while this flag is set.
    d.texture = Enabled(s, GE_TEXTURE_ENABLE) && !d.clear;
    if (d.texture) d.tex = DecodeTexture(s);
    const uint func = Arg(s, GE_TEX_FUNC);
    // Codes 5 to 7 are folded into 4 and behave as add.
    d.texFunc = std::min(func & 7, 4u);
    d.texAlpha = (func >> 8) & 1, d.texDouble = (func >> 16) & 1;
    d.envColour = ColourArg(Arg(s, GE_TEX_ENV_COLOUR));
    d.fog = Enabled(s, GE_FOG_ENABLE) && !d.through && !d.clear;
    d.fogColour = ColourArg(Arg(s, GE_FOG_COLOUR));
    const uint alpha = Arg(s, GE_ALPHA_TEST);
    d.alphaTest = Enabled(s, GE_ALPHA_TEST_ENABLE);
    d.alphaFunc = alpha & 7, d.alphaRef = (alpha >> 8) & 0xFF, d.alphaMask = (alpha >> 16) & 0xFF;
    d.colourTest = Enabled(s, GE_COLOUR_TEST_ENABLE);
    d.colourFunc = Arg(s, GE_COLOUR_TEST) & 3;
    d.colourRef = Arg(s, GE_COLOUR_REF), d.colourTestMask = Arg(s, GE_COLOUR_TEST_MASK);
    d.depthTest = Enabled(s, GE_DEPTH_TEST_ENABLE);
    // With the depth test off nothing is written to the depth buffer, even if depth writes are not
    // disabled. Clear mode has its own path and does not look at this.
    d.depthWrite = d.depthTest && !Enabled(s, GE_DEPTH_WRITE_DISABLE);
    d.depthFunc = Arg(s, GE_DEPTH_TEST) & 7;
    d.minZ = Arg(s, GE_MIN_Z) & 0xFFFF, d.maxZ = Arg(s, GE_MAX_Z) & 0xFFFF;
    const uint st = Arg(s, GE_STENCIL_TEST), so = Arg(s, GE_STENCIL_OP);
    // Requires stored alpha bits to hold the stencil. With this false, ShadeFragment also leaves
    // the fragment's own alpha in place.
    d.stencilTest = Enabled(s, GE_STENCIL_TEST_ENABLE) && d.frameFormat != PixelFormat::P5650;
    d.stencilFunc = st & 7, d.stencilRef = (st >> 8) & 0xFF, d.stencilMask = (st >> 16) & 0xFF;
    d.stencilFail = so & 7, d.stencilDepthFail = (so >> 8) & 7, d.stencilPass = (so >> 16) & 7;
    const uint blend = Arg(s, GE_BLEND_MODE);
    d.blend = Enabled(s, GE_BLEND_ENABLE);
    d.blendSrc = blend & 0xF, d.blendDst = (blend >> 4) & 0xF, d.blendEquation = (blend >> 8) & 7;
    d.fixedA = ColourArg(Arg(s, GE_BLEND_FIXED_A)), d.fixedB = ColourArg(Arg(s, GE_BLEND_FIXED_B));
    d.logicOp = Enabled(s, GE_LOGIC_OP_ENABLE);
    d.logicCode = Arg(s, GE_LOGIC_OP) & 0xF;
    // One mask laid out like an 8888 pixel: red in the low byte, alpha on top. A set bit protects
    // the stored bit from being overwritten, so 0 means write everything.
    d.colourMask = Arg(s, GE_COLOUR_MASK) | (Arg(s, GE_ALPHA_MASK) & 0xFF) << 24;
    // An 8888 frame buffer loses no bits when a colour is stored, so there is nothing for
    // dithering to spread.
    d.dither = Enabled(s, GE_DITHER_ENABLE) && d.frameFormat != PixelFormat::P8888;
    // One register for each row, column 0 in the lowest nibble: 0x00F1 gives offsets 1, -1, 0, 0.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            d.ditherMatrix[r][c] = SignedNibble(Arg(s, GE_DITHER0 + r) >> (4 * c));
    d.cull = Enabled(s, GE_CULL_ENABLE) && !d.through;
    // With bit 0 clear, triangles that run clockwise on the screen are dropped; with it set, the
    // others are. Through-mode vertices are never culled.
    d.cullClockwise = !(Arg(s, GE_CULL) & 1);
    return d;
}

// Takes one fragment through the pipeline in order: depth range, texture, fog, colour test, alpha
// test, stencil, depth, blend, dither, logic operation, write mask. A failed test returns early,
// and only a stencil or depth failure may still write, to update the stencil. The caller must have
// checked the scissor already.
void ShadeFragment(const DrawSetup& d, const Fragment& f) {
    const int x = f.x, y = f.y;
    Rgba c{ToByte(f.colour[0]), ToByte(f.colour[1]), ToByte(f.colour[2]), ToByte(f.colour[3])};
    // Limits z to what the 16-bit depth buffer can hold before it is compared or stored.
    const int z = std::clamp(int(f.z), 0, 65535);
    // The stored pixel is read once; stencil, blending, the logic operation and the mask must all
    // see this value from before any write.
    const uint old = ReadFrame(d, x, y);
    if (d.clear) {
        // Clear mode writes the vertex colour as it is, to the parts it names.
        const Rgba o = DecodePixel(d.frameFormat, old);
        // Channels the clear leaves out are filled from the stored pixel, so the one write below
        // puts them back.
        const Rgba n{d.clearColour ? c.r : o.r, d.clearColour ? c.g : o.g,
                     d.clearColour ? c.b : o.b, d.clearAlpha ? c.a : o.a};
        uint v = EncodePixel(d.frameFormat, n);
        if (!d.clearAlpha && d.frameFormat != PixelFormat::P5650) {
            // Keep the old alpha bits exactly, whatever their width.
            const uint alphaBits = d.frameFormat == PixelFormat::P8888   ? 0xFF000000u
                                   : d.frameFormat == PixelFormat::P4444 ? 0xF000u
                                                                         : 0x8000u;
            v = (v & ~alphaBits) | (old & alphaBits);
        }
        // A clear of depth alone leaves the frame buffer untouched. The depth write after it
        // ignores the depth test and its write switch.
        if (d.clearColour || d.clearAlpha) WriteFrame(d, x, y, v);
        if (d.clearDepth) uWrite16(DepthAddress(d, x, y), ushort(z));
        return;
    }
    // Done before the texture is sampled, so a rejected fragment costs little. Both limits are
    // inclusive.
    if (!d.through && (uint(z) < d.minZ || uint(z) > d.maxZ)) return;
    if (d.texture) c = TextureFunction(d, c, SampleTexture(d.tex, f.u, f.v, f.lod));
    // k is the share of the fragment's own colour: 1 leaves it alone, 0 gives pure fog. A red of
    // 200 with fog red 100 and k = 0.25 gives 50 + 75 = 125. Alpha is not fogged.
    if (d.fog) {
        const float k = std::clamp(f.fog, 0.0f, 1.0f);
        c.r = ToByte(c.r * k + d.fogColour.r * (1 - k));
        c.g = ToByte(c.g * k + d.fogColour.g * (1 - k));
        c.b = ToByte(c.b * k + d.fogColour.b * (1 - k));
    }
    if (d.colourTest) {
        const uint rgb = c.r | c.g << 8 | c.b << 16;
        // The mask picks the bits that take part, on both sides; a mask of 0 makes code 2 pass and
        // code 3 fail for every colour.
        const uint m = d.colourTestMask;
        const bool pass = d.colourFunc == 0   ? false
                          : d.colourFunc == 1 ? true
                          : d.colourFunc == 2 ? (rgb & m) == (d.colourRef & m)
                                              : (rgb & m) != (d.colourRef & m);
        if (!pass) return;
    }
    if (d.alphaTest && !Compare(d.alphaFunc, int(c.a & d.alphaMask), int(d.alphaRef & d.alphaMask)))
        return;
    uint stencil = StencilOf(d.frameFormat, old);
    const uint smax = StencilMax(d.frameFormat);
    const uint depthAt = DepthAddress(d, x, y);
    // Stores a new stencil value and keeps the colour. Decoding and encoding again is exact for
    // the colour bits, because widening repeats a channel's top bits and truncating drops the
    // repeats. It starts from the old pixel, so the fragment's colour never leaks into a rejected
    // pixel.
    auto writeStencilOnly = [&](uint op) {
        const uint n = StencilOp(op, stencil, d.stencilRef, smax);
        Rgba o = DecodePixel(d.frameFormat, old);
        o.a = AlphaOfStencil(d.frameFormat, n);
        WriteFrame(d, x, y, EncodePixel(d.frameFormat, o));
    };
    // The reference is the left operand: code 4 passes when the masked reference is less than the
    // masked stored value.
    if (d.stencilTest &&
        !Compare(d.stencilFunc, int(d.stencilRef & d.stencilMask), int(stencil & d.stencilMask))) {
        writeStencilOnly(d.stencilFail);
        return;
    }
    if (d.depthTest) {
        if (!Compare(d.depthFunc, z, uRead16(depthAt))) {
            // Reached only when the stencil test has passed or is off, so the depth-fail operation
            // never applies after a stencil failure.
            if (d.stencilTest) writeStencilOnly(d.stencilDepthFail);
            return;
        }
        // Safe to store at this point in the order because no later step can reject the fragment.
        if (d.depthWrite) uWrite16(depthAt, ushort(z));
    }
    const Rgba dst = DecodePixel(d.frameFormat, old);
    // Must come before the stencil value goes into c.a, as the blend factors need the fragment's
    // own alpha.
    if (d.blend) c = Blend(d, c, dst);
    // Alpha and stencil share the same bits of the pixel; while the stencil test is on, the
    // stencil result wins over the fragment's alpha.
    if (d.stencilTest)
        c.a = AlphaOfStencil(d.frameFormat, StencilOp(d.stencilPass, stencil, d.stencilRef, smax));
    if (d.dither) {
        // The offset repeats every four pixels each way and is added before the low bits are cut.
        // A channel of 100 stores as 12 in five bits; with an offset of 5 it becomes 105 and
        // stores as 13.
        const int k = d.ditherMatrix[y & 3][x & 3];
        auto add = [k](std::uint8_t v) { return std::uint8_t(std::clamp(int(v) + k, 0, 255)); };
        c.r = add(c.r), c.g = add(c.g), c.b = add(c.b);
    }
    uint v = EncodePixel(d.frameFormat, c);
    if (d.logicOp) v = LogicOp(d.logicCode, v, old) & FormatMask(d.frameFormat);
    if (d.colourMask) {
        // The mask names bits of an 8888 colour to keep; in a 16-bit format a
        // channel is kept where its mask's top bits are set.
        const uint keep =
            d.frameFormat == PixelFormat::P8888
                ? d.colourMask
                : EncodePixel(d.frameFormat, DecodePixel(PixelFormat::P8888, d.colourMask));
        // In a 5551 buffer a mask of 0xFF000000 is encoded to 0x8000, so only the alpha bit is
        // kept from the old pixel.
        v = (v & ~keep) | (old & keep);
    }
    WriteFrame(d, x, y, v);
}

namespace {

// Interpolation of a triangle's attributes (already divided by w) by barycentric
// weights, back to the pixel's values.
Fragment Interpolate(const DrawSetup& d, const ScreenVertex& a, const ScreenVertex& b,
                     const ScreenVertex& c, float la, float lb, float lc, float lod) {
    Fragment f{};
    // 1/w and the attributes over w are linear across the screen, so both are interpolated and
    // then divided. Halfway between u = 0 at w = 1 and u = 1 at w = 2 this gives 0.25 / 0.75,
    // about 0.33, not 0.5.
    const float rw = la * a.rw + lb * b.rw + lc * c.rw;
    const float w = rw != 0 ? 1.0f / rw : 0.0f;
    // Screen z is not divided by w and is interpolated as it stands.
    f.z = la * a.z + lb * b.z + lc * c.z;
    for (int i = 0; i < 4; ++i)
        f.colour[i] = (la * a.colour[i] + lb * b.colour[i] + lc * c.colour[i]) * w;
    f.u = (la * a.u + lb * b.u + lc * c.u) * w;
    f.v = (la * a.v + lb * b.v + lc * c.v) * w;
    // Texture coordinates run 0 to 1 over the largest level and are scaled to texels here.
    // Through-mode coordinates are used as texels already.
    if (d.texture && !d.through)
        f.u *= float(d.tex.level[0].width), f.v *= float(d.tex.level[0].height);
    f.fog = (la * a.fog + lb * b.fog + lc * c.fog) * w;
    f.lod = lod;
    return f;
}

// A level of detail for the whole triangle: log2 of texels per pixel, from the
// ratio of its areas on the screen and in the texture.
float TriangleLod(const DrawSetup& d, const ScreenVertex& a, const ScreenVertex& b,
                  const ScreenVertex& c, float screenArea) {
    if (!d.texture) return 0;
    const float sw = d.through ? 1.0f : float(d.tex.level[0].width);
    const float sh = d.through ? 1.0f : float(d.tex.level[0].height);
    // Divides out rw at each corner to get true coordinates, in texels, before measuring the area.
    const float au = a.u / a.rw * sw, av = a.v / a.rw * sh, bu = b.u / b.rw * sw,
                bv = b.v / b.rw * sh;
    const float cu = c.u / c.rw * sw, cv = c.v / c.rw * sh;
    // Twice the triangle's area in texels. The screen area passed in is doubled as well, so the
    // factor cancels in the ratio.
    const float texArea = std::fabs((bu - au) * (cv - av) - (bv - av) * (cu - au));
    // Written with negations so that NaN also ends here and gives level 0.
    if (!(texArea > 0) || !(screenArea > 0)) return 0;
    // Half the logarithm turns a ratio of areas into one of lengths: 4 texels of area to a pixel
    // is 2 along each side, which is level 1.
    return 0.5f * std::log2(texArea / screenArea);
}

// Coordinates beyond this many pixels from the origin are outside the guard band:
// the primitive is dropped rather than drawn with overflowing arithmetic.
constexpr float kGuard = 1 << 20;

// Keeps the fixed-point conversion and the edge products in DrawTriangle well inside their integer
// types.
bool InGuard(const ScreenVertex& v) {
    return std::fabs(v.x) < kGuard && std::fabs(v.y) < kGuard;  // false for NaN too
}

}  // namespace

// Fills a triangle by testing each pixel centre of its bounding box against three edges. The
// provoking vertex is passed separately, as its colour is used for flat shading whichever way the
// corners are reordered or clipped.
void DrawTriangle(const DrawSetup& d, const ScreenVertex& a0, const ScreenVertex& b0,
                  const ScreenVertex& c0, const ScreenVertex& provoking) {
    if (!InGuard(a0) || !InGuard(b0) || !InGuard(c0)) return;
    // 28.4 fixed point: the fill rule decides pixels on an edge exactly.
    auto fx = [](float v) { return std::int64_t(std::lround(v * 16)); };
    std::int64_t ax = fx(a0.x), ay = fx(a0.y), bx = fx(b0.x), by = fx(b0.y), cx = fx(c0.x),
                 cy = fx(c0.y);
    // Twice the signed area in 1/16-pixel units squared. Corners at (0,0), (1,0) and (0,1) pixels
    // give 16 * 16 = 256.
    std::int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    // A triangle without area covers no pixels, and the division by area below needs it non-zero.
    if (area == 0) return;
    // On the screen (y down) a positive area runs clockwise.
    if (d.cull && ((area > 0) == d.cullClockwise)) return;
    const ScreenVertex* a = &a0;
    const ScreenVertex* b = &b0;
    const ScreenVertex* c = &c0;
    // Makes the area positive so that inside means non-negative for all three edges. The pointers
    // and the coordinates must be swapped together, or attributes would go to the wrong corner.
    // Culling is decided before this, while the sign still tells the winding.
    if (area < 0) {
        std::swap(b, c), std::swap(bx, cx), std::swap(by, cy);
        area = -area;
    }
    // Dividing by 256 (16 * 16) brings the doubled area from fixed point to pixels.
    const float lod = TriangleLod(d, *a, *b, *c, float(area) / 256.0f);
    // The shift rounds the lower bound down and the + 15 rounds the upper bound up, so the box may
    // be a pixel too large but not too small; the edge test settles the rest.
    const int minX = std::max(d.scissorX0, int(std::min({ax, bx, cx}) >> 4));
    const int maxX = std::min(d.scissorX1, int((std::max({ax, bx, cx}) + 15) >> 4));
    const int minY = std::max(d.scissorY0, int(std::min({ay, by, cy}) >> 4));
    const int maxY = std::min(d.scissorY1, int((std::max({ay, by, cy}) + 15) >> 4));
    if (minX > maxX || minY > maxY) return;
    // Edge p->q; a pixel centre exactly on an edge belongs to the triangle only for
    // a top edge (horizontal, running right) or a left edge (running up).
    struct Edge {
        std::int64_t dx, dy, px, py, bias;
    };
    auto edge = [](std::int64_t px, std::int64_t py, std::int64_t qx, std::int64_t qy) {
        const std::int64_t dx = qx - px, dy = qy - py;
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        // The edge values are integers, so taking 1 off makes an exact 0 negative and excludes it.
        // Two triangles sharing an edge run it in opposite directions, so one of them owns its
        // pixels and none is drawn twice or missed.
        return Edge{dx, dy, px, py, topLeft ? 0 : -1};
    };
    const Edge eab = edge(ax, ay, bx, by), ebc = edge(bx, by, cx, cy), eca = edge(cx, cy, ax, ay);
    auto at = [](const Edge& e, std::int64_t x, std::int64_t y) {
        // The cross product of the edge with the vector to the point: positive on the inner side,
        // 0 on the edge itself, before the bias.
        return e.dx * (y - e.py) - e.dy * (x - e.px) + e.bias;
    };
    const float inv = 1.0f / float(area);
    Fragment flat{};
    // The colour is stored over w like other attributes, so it is divided out once here for flat
    // shading.
    for (int i = 0; i < 4; ++i) flat.colour[i] = provoking.colour[i] / provoking.rw;
    for (int y = minY; y <= maxY; ++y) {
        // Pixel centres are at half a pixel: 16 units for each pixel plus 8.
        const std::int64_t sy = std::int64_t(y) * 16 + 8, sx = std::int64_t(minX) * 16 + 8;
        // Each weight comes from the edge opposite its corner, so wc uses the edge from a to b.
        // The three unbiased values add up to area.
        std::int64_t wc = at(eab, sx, sy), wa = at(ebc, sx, sy), wb = at(eca, sx, sy);
        // One pixel to the right adds 16 to x, which changes an edge value by -dy * 16; this saves
        // evaluating the products again.
        for (int x = minX; x <= maxX;
             ++x, wc -= eab.dy * 16, wa -= ebc.dy * 16, wb -= eca.dy * 16) {
            // The OR has its sign bit set if any of the three is negative, so one test covers
            // three edges.
            if ((wa | wb | wc) < 0) continue;
            // The bias came off a weight only to decide the edge; put it back.
            const float la = float(wa - ebc.bias) * inv, lb = float(wb - eca.bias) * inv;
            const float lc = float(wc - eab.bias) * inv;
            // A fresh fragment for each pixel, with its position set afterwards because
            // Interpolate does not know it.
            Fragment f = Interpolate(d, *a, *b, *c, la, lb, lc, lod);
            f.x = x, f.y = y;
            if (!d.gouraud) std::copy(flat.colour, flat.colour + 4, f.colour);
            ShadeFragment(d, f);
        }
    }
}

// Fills an axis-aligned rectangle between two opposite corners. Depth, colour and fog come from
// the second corner for the whole sprite; only the texture coordinates vary.
void DrawSprite(const DrawSetup& d, const ScreenVertex& a, const ScreenVertex& b) {
    if (!InGuard(a) || !InGuard(b)) return;
    // Pixels whose centres lie inside the rectangle; the texture runs from the first
    // corner to the second, so reversed corners mirror it.
    const float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const float y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    // A centre on the low edge is in and one on the high edge is out: from 10.5 to 20.5 the pixels
    // are 10 to 19. Sprites that share an edge therefore do not overlap.
    const int minX = std::max(d.scissorX0, int(std::ceil(x0 - 0.5f)));
    const int maxX = std::min(d.scissorX1, int(std::ceil(x1 - 0.5f)) - 1);
    const int minY = std::max(d.scissorY0, int(std::ceil(y0 - 0.5f)));
    const int maxY = std::min(d.scissorY1, int(std::ceil(y1 - 0.5f)) - 1);
    // This also catches a sprite of zero width or height, so the divisions below never see a zero
    // extent.
    if (minX > maxX || minY > maxY) return;
    const float ua = a.u / a.rw, va = a.v / a.rw, ub = b.u / b.rw, vb = b.v / b.rw;
    const float sw = d.texture && !d.through ? float(d.tex.level[0].width) : 1.0f;
    const float sh = d.texture && !d.through ? float(d.tex.level[0].height) : 1.0f;
    // Texels for each pixel. It is negative when the texture runs against the screen direction,
    // which gives the mirroring.
    const float du = (ub - ua) * sw / (b.x - a.x), dv = (vb - va) * sh / (b.y - a.y);
    Fragment f{};
    f.z = b.z;
    for (int i = 0; i < 4; ++i) f.colour[i] = b.colour[i] / b.rw;
    f.fog = b.fog / b.rw;
    // The larger step decides the level: 2 texels a pixel is level 1. A sprite with constant
    // coordinates uses level 0.
    const float footprint = std::max(std::fabs(du), std::fabs(dv));
    f.lod = footprint > 0 ? std::log2(footprint) : 0;
    for (int y = minY; y <= maxY; ++y) {
        f.y = y;
        // Sampled at the pixel's centre, measured from the first corner even if that is the lower
        // or right one.
        f.v = va * sh + (float(y) + 0.5f - a.y) * dv;
        for (int x = minX; x <= maxX; ++x) {
            f.x = x;
            f.u = ua * sw + (float(x) + 0.5f - a.x) * du;
            ShadeFragment(d, f);
        }
    }
}

void DrawLine(const DrawSetup& d, const ScreenVertex& a, const ScreenVertex& b) {
    if (!InGuard(a) || !InGuard(b)) return;
    // Pixel by pixel from the first end, the last pixel left to the next line.
    const float dx = b.x - a.x, dy = b.y - a.y;
    // One step for each pixel along the longer axis. From (0,0) to (4,2) there are 4 steps, at x 0
    // to 3 with y 0, 0, 1, 1. A line of no length takes no steps and draws nothing.
    const int steps = int(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
    for (int i = 0; i < steps; ++i) {
        const float t = float(i) / float(steps);
        // Uses the triangle interpolation with the second end given twice and a third weight of 0;
        // the texture level is 0.
        Fragment f = Interpolate(d, a, b, b, 1 - t, t, 0, 0);
        f.x = int(std::floor(a.x + dx * t)), f.y = int(std::floor(a.y + dy * t));
        if (!d.gouraud)
            for (int k = 0; k < 4; ++k) f.colour[k] = b.colour[k] / b.rw;
        // There is no bounding box to narrow here, so the scissor is tested at each pixel.
        if (f.x >= d.scissorX0 && f.x <= d.scissorX1 && f.y >= d.scissorY0 && f.y <= d.scissorY1)
            ShadeFragment(d, f);
    }
}

void DrawPoint(const DrawSetup& d, const ScreenVertex& a) {
    if (!InGuard(a)) return;
    // Full weight on the one vertex simply divides its attributes by w again.
    Fragment f = Interpolate(d, a, a, a, 1, 0, 0, 0);
    f.x = int(std::floor(a.x)), f.y = int(std::floor(a.y));
    if (f.x >= d.scissorX0 && f.x <= d.scissorX1 && f.y >= d.scissorY0 && f.y <= d.scissorY1)
        ShadeFragment(d, f);
}

namespace {

// Clips a polygon in clip space to the near side (z >= -w) and to w > 0.
std::vector<ClipVertex> ClipNear(std::vector<ClipVertex> in) {
    // Clips against one plane at a time, feeding the result of the first into the second. Each
    // plane can add a corner, so a triangle may come back with up to five, or with none.
    for (int plane = 0; plane < 2; ++plane) {
        // Zero or more is inside. The w plane sits slightly above 0 so that the later division by
        // w stays finite.
        auto dist = [plane](const ClipVertex& v) { return plane == 0 ? v.w - 1e-5f : v.z + v.w; };
        std::vector<ClipVertex> out;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const ClipVertex& p = in[i];
            const ClipVertex& q = in[(i + 1) % in.size()];
            const float dp = dist(p), dq = dist(q);
            if (dp >= 0) out.push_back(p);
            // The edge crosses the plane, so a new corner goes in where it does. The two distances
            // differ in sign, so the divisor is not zero; distances 3 and -1 give t = 0.75.
            if ((dp >= 0) != (dq >= 0)) {
                const float t = dp / (dp - dq);
                auto lerp = [t](float x, float y) { return x + (y - x) * t; };
                ClipVertex m{lerp(p.x, q.x),
                             lerp(p.y, q.y),
                             lerp(p.z, q.z),
                             lerp(p.w, q.w),
                             lerp(p.u, q.u),
                             lerp(p.v, q.v),
                             {},
                             lerp(p.fog, q.fog)};
                // Clip-space attributes are not yet over w, so plain linear interpolation along
                // the edge is right for them.
                for (int k = 0; k < 4; ++k) m.colour[k] = lerp(p.colour[k], q.colour[k]);
                out.push_back(m);
            }
        }
        in = std::move(out);
        if (in.empty()) break;
    }
    return in;
}

// The same two limits that ClipNear cuts to. A vertex that fails must not be drawn from its screen
// position, as the division by w is meaningless there.
bool Inside(const ClipVertex& v) { return v.w > 1e-5f && v.z + v.w >= 0; }

// Holds one batch of vertices in up to three forms, where the same index names the same vertex.
// clip stays empty in through mode, so the methods check d.through before touching it. It refers
// to the state and the setup, which must outlive it.
struct Assembler {
    const GeState& s;
    const DrawSetup& d;
    std::vector<Vertex> raw;
    std::vector<ClipVertex> clip;
    std::vector<ScreenVertex> screen;

    void Triangle(std::size_t i, std::size_t j, std::size_t k) {
        if (d.through) {
            // The last vertex is the provoking one, here and in the clipped case.
            DrawTriangle(d, screen[i], screen[j], screen[k], screen[k]);
            return;
        }
        if (Inside(clip[i]) && Inside(clip[j]) && Inside(clip[k])) {
            DrawTriangle(d, screen[i], screen[j], screen[k], screen[k]);
            return;
        }
        // Through the near plane: draw the clipped polygon as a fan, its winding kept.
        ScreenVertex flat{};
        // Clip-space colours are not divided by w, so an rw of 1 lets DrawTriangle's division
        // leave them unchanged.
        flat.rw = 1;
        for (int c = 0; c < 4; ++c) flat.colour[c] = clip[k].colour[c];
        // Fewer than three corners left makes the loop below draw nothing; five corners give three
        // triangles, all from the first.
        const std::vector<ClipVertex> poly = ClipNear({clip[i], clip[j], clip[k]});
        for (std::size_t n = 2; n < poly.size(); ++n)
            DrawTriangle(d, ToScreen(s, poly[0]), ToScreen(s, poly[n - 1]), ToScreen(s, poly[n]),
                         flat);
    }
    // Lines are not clipped at the near plane: one is drawn only if both its ends are inside.
    void Line(std::size_t i, std::size_t j) {
        if (d.through || (Inside(clip[i]) && Inside(clip[j]))) DrawLine(d, screen[i], screen[j]);
    }
};

// Bytes for each index; 0 means the vertices are read in order without an index buffer.
uint IndexBytes(uint format) { return format == 1 ? 1 : format == 2 ? 2 : format == 3 ? 4 : 0; }

}  // namespace

namespace {

// The Count vertices a primitive or patch reads, through the index buffer if the
// vertex type has one; the vertex or index address moves past what was read.
std::vector<Vertex> ReadVertices(GeState& s, const VertexLayout& l, uint count) {
    const uint ib = IndexBytes(l.indexFormat);
    // A vertex with morph targets takes one layout size for each of them, one after another.
    const uint stride = l.size * l.morphs;
    // Copies taken before the addresses move, since the reading below starts from the old
    // positions.
    const uint vbase = s.vertexAddr, ibase = s.indexAddr;
    // With indices only the index address moves, and the vertex address stays for the next
    // primitive to index from; without them it is the other way round.
    if (ib)
        s.indexAddr += count * ib;
    else
        s.vertexAddr += count * stride;
    std::vector<Vertex> raw;
    raw.reserve(count);
    for (uint i = 0; i < count; ++i) {
        uint index = i;
        if (ib == 1)
            index = uRead8(ibase + i);
        else if (ib == 2)
            index = uRead16(ibase + 2 * i);
        else if (ib == 4)
            index = uRead32(ibase + 4 * i);
        raw.push_back(ReadVertex(s, l, vbase + index * stride));
    }
    return raw;
}

// False means there is nothing to draw. Callers ask after ReadVertices, so that the addresses have
// moved on either way. Weights in through mode are noted, but the draw goes on.
bool Drawable(const VertexLayout& l) {
    if (!l.posFormat) {
        NoteUnimplemented(GE_VTYPE, "vertices without positions");
        return false;
    }
    if (l.weightFormat && l.through) NoteUnimplemented(GE_VTYPE, "weights in through mode");
    return true;
}

// Decoded vertices to the screen, drawn as primitives of kind Prim.
void DrawVertices(const GeState& s, const VertexLayout& l, std::vector<Vertex> raw, uint prim) {
    // Decoded once for the batch; Assembler keeps a reference, so it must stay in this scope until
    // drawing ends.
    const DrawSetup d = DecodeDrawSetup(s);
    const std::size_t count = raw.size();
    Assembler as{s, d, std::move(raw), {}, {}};
    as.screen.reserve(count);
    if (l.through) {
        // Through-mode vertices go to the screen without a clip-space form.
        for (const Vertex& v : as.raw) as.screen.push_back(ThroughVertex(s, v));
    } else {
        as.clip.reserve(count);
        for (const Vertex& v : as.raw) {
            as.clip.push_back(TransformVertex(s, v));
            as.screen.push_back(ToScreen(s, as.clip.back()));
        }
    }
    // Vertices left over after the last whole group are ignored: 5 vertices as triangles draw one.
    // The bounds are written as i + 1 or i + 2 below count because count - 1 would wrap for an
    // empty batch.
    switch (prim) {
        case 0:
            for (std::size_t i = 0; i < count; ++i)
                if (d.through || Inside(as.clip[i])) DrawPoint(d, as.screen[i]);
            break;
        case 1:
            for (std::size_t i = 0; i + 1 < count; i += 2) as.Line(i, i + 1);
            break;
        case 2:
            for (std::size_t i = 0; i + 1 < count; ++i) as.Line(i, i + 1);
            break;
        case 3:
            for (std::size_t i = 0; i + 2 < count; i += 3) as.Triangle(i, i + 1, i + 2);
            break;
        case 4:
            // Every other triangle of a strip runs the other way round; swapping its
            // first two vertices keeps all of them one winding.
            for (std::size_t i = 0; i + 2 < count; ++i) {
                // The last vertex stays last in both orders, so the provoking vertex is not
                // changed by the swap.
                if (i & 1)
                    as.Triangle(i + 1, i, i + 2);
                else
                    as.Triangle(i, i + 1, i + 2);
            }
            break;
        case 5:
            // A strip-like count from one centre: 5 vertices give 3 triangles that share vertex 0.
            for (std::size_t i = 1; i + 1 < count; ++i) as.Triangle(0, i, i + 1);
            break;
        case 6:
            for (std::size_t i = 0; i + 1 < count; i += 2)
                if (d.through || (Inside(as.clip[i]) && Inside(as.clip[i + 1])))
                    DrawSprite(d, as.screen[i], as.screen[i + 1]);
            break;
    }
}

// ---- Patches: a grid of control points evaluated into a grid of vertices, drawn as
// triangles (or lines or points, as PATCH_PRIMITIVE says).

// The weighted sum of vertices, every attribute.
Vertex Blend(const std::vector<const Vertex*>& v, const std::vector<float>& w) {
    // Starts from zero and adds up, so the weights should sum to 1 for the result to lie among the
    // inputs. Bone weights are blended too, as the result is still to be transformed like a vertex
    // read from memory.
    Vertex out{};
    for (std::size_t k = 0; k < v.size(); ++k) {
        for (int i = 0; i < 3; ++i)
            out.pos[i] += w[k] * v[k]->pos[i], out.normal[i] += w[k] * v[k]->normal[i];
        for (int i = 0; i < 2; ++i) out.uv[i] += w[k] * v[k]->uv[i];
        for (int i = 0; i < 4; ++i) out.colour[i] += w[k] * v[k]->colour[i];
        for (int i = 0; i < 8; ++i) out.weight[i] += w[k] * v[k]->weight[i];
    }
    out.hasColour = v.empty() ? false : v[0]->hasColour;
    return out;
}

// At most 16384 vertices in an evaluated grid; DrawPatch coarsens its steps to respect it.
constexpr uint kMaxPatchGrid = 1 << 14;

// Cubic Bezier weights of four control points; they sum to 1. At t = 0 only the first counts and
// at t = 1 only the last, so neighbouring segments meet at their shared point.
void Bernstein(float t, float* b) {
    const float u = 1 - t;
    b[0] = u * u * u, b[1] = 3 * t * u * u, b[2] = 3 * t * t * u, b[3] = t * t * t;
}

// Uniform cubic B-spline weights of the four control points around t in [0, 1].
void BSpline(float t, float* b) {
    // At t = 0 the weights are 1/6, 4/6, 1/6 and 0: the curve passes near its control points, not
    // through them, unless points are repeated.
    const float u = 1 - t;
    b[0] = u * u * u / 6, b[1] = (3 * t * t * t - 6 * t * t + 4) / 6;
    b[2] = (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6, b[3] = t * t * t / 6;
}

// A grid of Columns x Rows evaluated vertices drawn as the patch primitive says, the
// winding turned by PATCH_FACING.
void DrawGrid(const GeState& s, const VertexLayout& l, const std::vector<Vertex>& g, uint columns,
              uint rows) {
    std::vector<Vertex> out;
    const uint kind = Arg(s, GE_PATCH_PRIMITIVE) & 3;
    const bool flip = Arg(s, GE_PATCH_FACING) & 1;
    // The grid is stored row by row.
    auto at = [&](uint x, uint y) -> const Vertex& { return g[y * columns + x]; };
    for (uint y = 0; y + 1 < rows; ++y)
        for (uint x = 0; x + 1 < columns; ++x) {
            const Vertex &a = at(x, y), &b = at(x + 1, y), &c = at(x, y + 1), &e = at(x + 1, y + 1);
            if (kind == 0) {
                // Two triangles for each cell, sharing the diagonal from b to c. The back order
                // swaps two corners of each, which turns the winding and so what culling keeps.
                const Vertex* front[6] = {&a, &b, &c, &b, &e, &c};
                const Vertex* back[6] = {&a, &c, &b, &b, &c, &e};
                for (const Vertex* v : flip ? back : front) out.push_back(*v);
            } else if (kind == 1) {
                for (const Vertex* v : {&a, &b, &a, &c}) out.push_back(*v);
            } else {
                out.push_back(a);
            }
        }
    // The vertices are already expanded in drawing order, so the patch kinds become plain
    // triangles, separate lines or points.
    DrawVertices(s, l, std::move(out), kind == 0 ? 3 : kind == 1 ? 1 : 0);
}

}  // namespace

void DrawPrimitive(GeState& s, uint prim, uint count) {
    const VertexLayout l = DecodeVertexType(Arg(s, GE_VTYPE));
    // Read before any check, so that a primitive that cannot be drawn still moves the addresses
    // and the next one starts in the right place.
    std::vector<Vertex> raw = ReadVertices(s, l, count);
    if (!Drawable(l)) return;
    if (prim > 6) {
        NoteUnimplemented(GE_PRIM, "primitive kind 7");
        return;
    }
    DrawVertices(s, l, std::move(raw), prim);
}

// Evaluates a Bezier or spline surface into a grid of vertices in model space, which then goes
// through the same transform and drawing as an ordinary primitive. Control points are u by v, row
// by row.
void DrawPatch(GeState& s, bool Spline, uint Arg24) {
    const VertexLayout l = DecodeVertexType(Arg(s, GE_VTYPE));
    const uint uc = Arg24 & 0xFF, vc = (Arg24 >> 8) & 0xFF;
    const std::vector<Vertex> cp = ReadVertices(s, l, uc * vc);
    // A cubic segment needs four points each way. The points have been read by now, so the
    // addresses are already past them.
    if (!Drawable(l) || uc < 4 || vc < 4) return;
    const uint div = Arg(s, GE_PATCH_DIVISION);
    // A division of 0 counts as 1; the limit of 64 bounds the work for one segment.
    uint su = std::clamp(div & 0xFF, 1u, 64u), sv = std::clamp((div >> 8) & 0xFF, 1u, 64u);
    // Segments along each way: a bezier patch every three control points; a spline
    // segment for every four in a row, its ends pinned to the end points where the
    // knot type closes them (bits 16-19: u then v, bit 0 the start, bit 1 the end open).
    std::vector<uint> cu, cv;  // control point columns and rows, ends repeated for a spline
    // Builds the list of control point numbers along one way. Four points with both ends closed
    // give 0 0 0 1 2 3 3 3; with both ends open, 0 1 2 3. The tripled end makes the spline start
    // or stop exactly on that point.
    auto axis = [&](uint n, uint type, std::vector<uint>& idx) {
        const bool openStart = type & 1, openEnd = type & 2;
        if (Spline && !openStart) idx.insert(idx.end(), {0, 0});
        for (uint i = 0; i < n; ++i) idx.push_back(i);
        if (Spline && !openEnd) idx.insert(idx.end(), {n - 1, n - 1});
    };
    axis(uc, (Arg24 >> 16) & 3, cu);
    axis(vc, (Arg24 >> 18) & 3, cv);
    // Each run of four neighbours in a spline's list is a segment, so 8 entries give 5. Bezier
    // segments share their end points: 7 points give 2.
    const uint segU = Spline ? uint(cu.size()) - 3 : (uc - 1) / 3,
               segV = Spline ? uint(cv.size()) - 3 : (vc - 1) / 3;
    if (!segU || !segV) return;
    // A hostile patch (255 by 255 points, 64 steps each) would make millions of
    // vertices: the steps are halved until the grid stays within bounds.
    while ((segU * su + 1) * (segV * sv + 1) > kMaxPatchGrid && (su > 1 || sv > 1))
        su = std::max(su / 2, 1u), sv = std::max(sv / 2, 1u);
    // Segments share their border vertices, hence one extra at the end: 2 segments of 8 steps make
    // 17 columns.
    const uint columns = segU * su + 1, rows = segV * sv + 1;
    std::vector<Vertex> grid;
    grid.reserve(std::size_t(columns) * rows);
    for (uint y = 0; y < rows; ++y)
        for (uint x = 0; x < columns; ++x) {
            // The last column has no segment of its own and is taken as the end of the last one.
            // With 2 segments of 8 steps, x = 16 gives segment 1 and tu = (16 - 8) / 8 = 1.
            const uint pu = std::min(x / su, segU - 1), pv = std::min(y / sv, segV - 1);
            const float tu = float(x - pu * su) / float(su), tv = float(y - pv * sv) / float(sv);
            float bu[4], bv[4];
            (Spline ? BSpline : Bernstein)(tu, bu);
            (Spline ? BSpline : Bernstein)(tv, bv);
            std::vector<const Vertex*> v;
            std::vector<float> w;
            for (uint j = 0; j < 4; ++j)
                for (uint i = 0; i < 4; ++i) {
                    // A spline looks its columns and rows up in the repeated lists, while a Bezier
                    // segment starts three points after the one before it.
                    const uint col = Spline ? cu[pu + i] : pu * 3 + i,
                               row = Spline ? cv[pv + j] : pv * 3 + j;
                    // Points into cp, which is constant and does not move while the grid is built.
                    v.push_back(&cp[row * uc + col]);
                    // The product of the two curves' weights; over the 16 points they sum to 1.
                    w.push_back(bu[i] * bv[j]);
                }
            Vertex e = Blend(v, w);
            if (!l.texFormat) {
                // Without texture coordinates of their own, a patch's run 0 to 1 over it.
                e.uv[0] = float(x) / float(columns - 1), e.uv[1] = float(y) / float(rows - 1);
            }
            grid.push_back(e);
        }
    DrawGrid(s, l, grid, columns, rows);
}

// True when the box can be skipped. It only reads: neither the vertex address nor the drawing
// state changes. Vertices are taken in order from the vertex address, without the index buffer.
bool BoundingBoxOutside(const GeState& s, uint count) {
    const VertexLayout l = DecodeVertexType(Arg(s, GE_VTYPE));
    // These cases cannot be judged, so the answer is that the box may be visible.
    if (l.through || !l.posFormat || count == 0) return false;
    // Outside when every corner lies beyond one and the same side of the view volume.
    uint all = 0x3F;
    const uint stride = l.size * l.morphs;
    for (uint i = 0; i < count && all; ++i) {
        const ClipVertex c = TransformVertex(s, ReadVertex(s, l, s.vertexAddr + i * stride));
        // One bit for each side of the view volume that this corner lies beyond.
        const uint out = (c.x < -c.w) | (c.x > c.w) << 1 | (c.y < -c.w) << 2 | (c.y > c.w) << 3 |
                         (c.z < -c.w) << 4 | (c.z > c.w) << 5;
        // Keeps the sides that every corner so far is beyond. A corner past the left (1) and one
        // past the right (2) leave 0, so a box that spans the screen is not skipped; at 0 the loop
        // can stop early.
        all &= out;
    }
    return all != 0;
}

// Copies a rectangle of 2- or 4-byte pixels between two places in guest memory. Rows that land in
// main memory have their translated code dropped, or the CPU could go on running what was there
// before.
void BlockTransfer(const GeState& s) {
    const uint bytes = (Arg(s, GE_TRANSFER_START) & 1) ? 4 : 2;
    const uint sw = Arg(s, GE_TRANSFER_SRC_WIDTH), dw = Arg(s, GE_TRANSFER_DST_WIDTH);
    // Bits 16-23 of the width argument are the top byte of the address: 0x040200 gives 0x04000000
    // and a stride of 512 pixels. GeAddress then removes the mirror bits.
    const uint src = GeAddress(((sw & 0xFF0000) << 8) | Arg(s, GE_TRANSFER_SRC));
    const uint dst = GeAddress(((dw & 0xFF0000) << 8) | Arg(s, GE_TRANSFER_DST));
    const uint srcStride = sw & 0xFFFF, dstStride = dw & 0xFFFF;
    const uint sp = Arg(s, GE_TRANSFER_SRC_POS), dp = Arg(s, GE_TRANSFER_DST_POS);
    const uint size = Arg(s, GE_TRANSFER_SIZE);
    // Stored less one, so the smallest transfer is 1 by 1 and the largest 1024 by 1024.
    const uint width = (size & 0x3FF) + 1, height = ((size >> 10) & 0x3FF) + 1;
    const uint sx = sp & 0x3FF, sy = (sp >> 10) & 0x3FF, dx = dp & 0x3FF, dy = (dp >> 10) & 0x3FF;
    // Addresses wrap as unsigned words; bytes outside guest storage read as zero and
    // writes there go nowhere, as for the CPU.
    for (uint y = 0; y < height; ++y) {
        // Strides and positions count pixels, so the byte size is applied last.
        const uint from = src + ((sy + y) * srcStride + sx) * bytes;
        const uint to = dst + ((dy + y) * dstStride + dx) * bytes;
        // Pixels are copied singly and in ascending order, so if the rectangles overlap, a pixel
        // already overwritten is read back with its new value.
        for (uint x = 0; x < width; ++x) {
            if (bytes == 4)
                uWrite32(to + 4 * x, uRead32(from + 4 * x));
            else
                uWrite16(to + 2 * x, uRead16(from + 2 * x));
        }
        // Code may be copied into main memory this way.
        if (to - mmem_base <= mmem_mask) InvalidateTranslations(to, width * bytes);
    }
}
