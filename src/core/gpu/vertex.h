// Vertex decoding: the vertex-type command's layout, one vertex read from guest
// memory, and its way to the screen (through mode or the matrices and viewport).
#pragma once

#include "core/gpu/state.h"
#include "types.h"

// Where each part of a vertex sits, from the vertex-type argument. Each part is
// aligned to its own element size, and the vertex to its largest.
struct VertexLayout {
    uint texFormat, colourFormat, normalFormat, posFormat, weightFormat, indexFormat;
    uint weights, morphs;  // counts, 1 to 8
    bool through;
    uint weightOffset, texOffset, colourOffset, normalOffset, posOffset;
    uint size;  // bytes of one vertex (of one morph target)
};
VertexLayout DecodeVertexType(uint Type);

// A vertex as read, in the units of its mode: through mode keeps screen pixels and
// texels, transform mode has the formats' fixed point scaled to floats.
struct Vertex {
    float pos[3];
    float uv[2];
    float colour[4];  // 0-255
    float normal[3];
    float weight[8];
    bool hasColour;
};
// Reads vertex Index at Address (its morph targets blended with the morph weights).
Vertex ReadVertex(const GeState& s, const VertexLayout& l, uint Address);

// A vertex ready for the rasteriser: drawing-area pixels (the screen offset taken
// off), depth 0-65535, and 1/w with the attributes divided by w, so that they
// interpolate straight in screen space (w = 1 in through mode).
struct ScreenVertex {
    float x, y, z;
    float rw;
    float u, v;       // texels in through mode, else 0-1 (texture scale applied)
    float colour[4];  // 0-255
    float fog;        // 1 = no fog
};

// A transformed vertex before the perspective divide, for clipping.
struct ClipVertex {
    float x, y, z, w;
    float u, v;
    float colour[4];
    float fog;
};

ClipVertex TransformVertex(const GeState& s, const Vertex& v);
ScreenVertex ToScreen(const GeState& s, const ClipVertex& c);
ScreenVertex ThroughVertex(const GeState& s, const Vertex& v);
