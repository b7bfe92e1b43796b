// The software renderer, as stages: primitive assembly from decoded vertices,
// clipping, rasterising spans, and the pixel's way through texture, tests and
// blending into the frame buffer. Each stage is a function over plain structs; the
// drawing state is decoded once per primitive command into a DrawSetup.
#pragma once

#include "core/gpu/pixel.h"
#include "core/gpu/state.h"
#include "core/gpu/texture.h"
#include "core/gpu/vertex.h"
#include "types.h"

struct DrawSetup {
    // Frame and depth buffers: plain video-memory addresses, strides in pixels.
    uint frameAddress, frameStride;
    PixelFormat frameFormat;
    uint depthAddress, depthStride;
    int scissorX0, scissorY0, scissorX1, scissorY1;  // inclusive
    bool through;
    bool clear;
    bool clearColour, clearAlpha, clearDepth;
    bool gouraud;
    bool texture;
    TextureSetup tex;
    uint texFunc;
    bool texAlpha, texDouble;
    Rgba envColour;
    bool fog;
    Rgba fogColour;
    bool alphaTest;
    uint alphaFunc, alphaRef, alphaMask;
    bool colourTest;
    uint colourFunc, colourRef, colourTestMask;
    bool depthTest, depthWrite;
    uint depthFunc;
    uint minZ, maxZ;
    bool stencilTest;
    uint stencilFunc, stencilRef, stencilMask;
    uint stencilFail, stencilDepthFail, stencilPass;
    bool blend;
    uint blendSrc, blendDst, blendEquation;
    Rgba fixedA, fixedB;
    bool logicOp;
    uint logicCode;
    uint colourMask;  // bits kept from the old pixel (0xAABBGGRR)
    bool dither;
    int ditherMatrix[4][4];
    bool cull;
    bool cullClockwise;  // the winding on screen that is dropped
};
DrawSetup DecodeDrawSetup(const GeState& s);

// One pixel of a primitive, before the per-pixel stages.
struct Fragment {
    int x, y;
    float z;          // 0-65535
    float colour[4];  // 0-255
    float u, v;       // texture coordinates in level 0 texels
    float lod;        // mipmap level wanted
    float fog;        // 1 = no fog
};
void ShadeFragment(const DrawSetup& d, const Fragment& f);

void DrawTriangle(const DrawSetup& d, const ScreenVertex& a, const ScreenVertex& b,
                  const ScreenVertex& c, const ScreenVertex& provoking);
void DrawSprite(const DrawSetup& d, const ScreenVertex& a, const ScreenVertex& b);
void DrawLine(const DrawSetup& d, const ScreenVertex& a, const ScreenVertex& b);
void DrawPoint(const DrawSetup& d, const ScreenVertex& a);

// PRIM: Count vertices (read from the vertex address, through the index buffer if
// the vertex type has one) drawn as primitives of kind Prim (bits 16-18 of PRIM).
// The vertex or index address moves past what was read.
void DrawPrimitive(GeState& s, uint Prim, uint Count);

// BEZIER (Spline false) and SPLINE: a grid of control points (argument bits 0-7 by
// 8-15, and for a spline the knot types in bits 16-19) evaluated at PATCH_DIVISION's
// steps and drawn as PATCH_PRIMITIVE says.
void DrawPatch(GeState& s, bool Spline, uint Argument);

// BBOX: true when the Count vertices at the vertex address (the corners of a box)
// all lie outside one side of the view volume, so BJUMP skips what they bound.
bool BoundingBoxOutside(const GeState& s, uint Count);

// TRANSFER_START: the block transfer the transfer registers describe.
void BlockTransfer(const GeState& s);
