// Textures: the texture commands' registers decoded once per drawing, and texel
// fetch and sampling over guest memory (formats, palettes, swizzling, DXT, wrap and
// clamp, nearest and linear filtering, mipmap levels).
#pragma once

#include "core/gpu/pixel.h"
#include "core/gpu/state.h"
#include "types.h"

enum TexFormat : uint {
    TEX_5650 = 0,
    TEX_5551,
    TEX_4444,
    TEX_8888,
    TEX_CLUT4,
    TEX_CLUT8,
    TEX_CLUT16,
    TEX_CLUT32,
    TEX_DXT1,
    TEX_DXT3,
    TEX_DXT5,
};

struct TextureLevel {
    uint address;  // plain guest address (mirror bits stripped)
    uint stride;   // texels per row in memory
    uint width, height;
};

struct TextureSetup {
    TextureLevel level[8];
    uint levels;  // 1-8
    uint format;
    bool swizzled;
    bool clampU, clampV;
    bool linearMin, linearMag;  // the filters' linear choice
    uint minFilter;             // the whole minifying filter field (mipmap modes)
    uint levelMode;             // TEX_LEVEL bits 0-1: 0 auto, 1 constant, 2 slope
    float levelBias;            // TEX_LEVEL bits 16-23 as a signed 4.4 value
    // The palette: entry format, and index = ((raw >> shift) & mask) | offset.
    PixelFormat clutFormat;
    uint clutShift, clutMask, clutOffset;
    const std::uint8_t* clut;
};
TextureSetup DecodeTexture(const GeState& s);

// Texel (x, y) of a level, x and y inside its size.
Rgba FetchTexel(const TextureSetup& t, uint Level, uint x, uint y);

// The texture's colour at (u, v) in level 0 texels, Lod the mipmap level wanted
// (log2 of texels per pixel; 0 or less for magnification).
Rgba SampleTexture(const TextureSetup& t, float u, float v, float Lod);
