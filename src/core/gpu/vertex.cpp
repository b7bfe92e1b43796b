/*
 * Works out how a vertex is laid out, reads it from guest memory and carries it towards the
 * rasteriser. DecodeVertexType gives the layout ReadVertex needs, and the Vertex then goes one of
 * two ways: ThroughVertex copies it nearly as it is, while TransformVertex applies skinning,
 * matrices, lighting, texture mapping and fog, leaving a ClipVertex for ToScreen to divide and
 * place in the viewport. TransformVertex decodes the vertex type again from the registers, so they
 * must still hold the type the vertex was read with. The GeState is only read here.
 */
#include "core/gpu/vertex.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/gpu/pixel.h"
#include "core/memory.h"

namespace {

constexpr uint kElementBytes[4] = {0, 1, 2, 4};  // 8-bit, 16-bit, float
// Colour formats 1 to 3 have size 0 and so count as no colour, like 0. The code below tests this
// table, not the format field, to learn whether a vertex has a colour.
constexpr uint kColourBytes[8] = {0, 0, 0, 0, 2, 2, 2, 4};

uint AlignUp(uint v, uint a) { return a ? (v + a - 1) / a * a : v; }

float ReadFloat(uint a) { return std::bit_cast<float>(uRead32(a)); }

// Component i of a signed fixed or float element of Format at Address.
float ReadSigned(uint Format, uint Address, uint i, bool Through) {
    // Dividing by 128 or 32768 maps the integers to -1 up to just under 1; through mode keeps them
    // as whole pixels. Floats are never scaled, and format 0 reads as 0.
    switch (Format) {
        case 1: {
            const float v = float(std::int8_t(uRead8(Address + i)));
            return Through ? v : v / 128.0f;
        }
        case 2: {
            const float v = float(std::int16_t(uRead16(Address + 2 * i)));
            return Through ? v : v / 32768.0f;
        }
        case 3: return ReadFloat(Address + 4 * i);
        default: return 0;
    }
}

// The divisors are those of the signed reader, so the range is 0 to just under 2: 0x80 is 1.0 and
// 0xFF about 1.99.
float ReadUnsigned(uint Format, uint Address, uint i, bool Through) {
    switch (Format) {
        case 1: return float(uRead8(Address + i)) / (Through ? 1.0f : 128.0f);
        case 2: return float(uRead16(Address + 2 * i)) / (Through ? 1.0f : 32768.0f);
        case 3: return ReadFloat(Address + 4 * i);
        default: return 0;
    }
}

void ReadColour(uint Format, uint Address, float* out) {
    Rgba c{};
    switch (Format) {
        case 4: c = DecodePixel(PixelFormat::P5650, uRead16(Address)); break;
        case 5: c = DecodePixel(PixelFormat::P5551, uRead16(Address)); break;
        case 6: c = DecodePixel(PixelFormat::P4444, uRead16(Address)); break;
        case 7: c = DecodePixel(PixelFormat::P8888, uRead32(Address)); break;
        default: break;
    }
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// Vertex i's one morph target at Address.
Vertex ReadTarget(const VertexLayout& l, uint a) {
    // Parts the layout lacks stay zero. Their offsets are 0 as well, so a format has to be tested
    // before its offset means anything.
    Vertex v{};
    const bool t = l.through;
    // Weights and normals pass false for Through, so they are scaled in both modes, unlike
    // positions and texture coordinates.
    for (uint i = 0; i < l.weights && l.weightFormat; ++i)
        v.weight[i] = ReadUnsigned(l.weightFormat, a + l.weightOffset, i, false);
    for (uint i = 0; i < 2 && l.texFormat; ++i)
        v.uv[i] = ReadUnsigned(l.texFormat, a + l.texOffset, i, t);
    if (kColourBytes[l.colourFormat]) ReadColour(l.colourFormat, a + l.colourOffset, v.colour);
    for (uint i = 0; i < 3 && l.normalFormat; ++i)
        v.normal[i] = ReadSigned(l.normalFormat, a + l.normalOffset, i, false);
    for (uint i = 0; i < 3; ++i) v.pos[i] = ReadSigned(l.posFormat, a + l.posOffset, i, t);
    // Through mode's depth is unsigned 16-bit.
    if (t && l.posFormat == 2) v.pos[2] = float(uRead16(a + l.posOffset + 4));
    return v;
}

// out = M * (x, y, z, 1) for a 4x3 matrix kept as four columns of three.
void Mul43(const float* m, const float* in, float* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * in[0] + m[3 + r] * in[1] + m[6 + r] * in[2] + m[9 + r];
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Normalise(float* v) {
    // A zero vector stays zero instead of being divided by zero; its dot products are then 0, so a
    // vertex without a normal gets no diffuse light.
    const float n = std::sqrt(Dot(v, v));
    if (n > 0)
        for (int i = 0; i < 3; ++i) v[i] /= n;
}

// Red is the low byte: 0x0080FF gives 255, 128, 0.
void ColourOf(uint rgb, uint alpha, float* out) {
    out[0] = float(rgb & 0xFF), out[1] = float((rgb >> 8) & 0xFF),
    out[2] = float((rgb >> 16) & 0xFF);
    out[3] = float(alpha & 0xFF);
}

// The lit colour of a vertex at world position P with world normal N: emissive,
// the global ambient, and each enabled light's ambient, diffuse and specular parts,
// attenuated by distance and by a spot's cone. The material's colours come from
// their commands, or from the vertex where MATERIAL_UPDATE says so.
void Light(const GeState& s, const float* P, const float* N0, const float* vertexColour,
           float* out) {
    const uint update = Arg(s, GE_MATERIAL_UPDATE);
    float ambient[4], diffuse[4], specular[4], emissive[4], global[4];
    ColourOf(Arg(s, GE_MATERIAL_AMBIENT), Arg(s, GE_MATERIAL_ALPHA), ambient);
    ColourOf(Arg(s, GE_MATERIAL_DIFFUSE), 255, diffuse);
    ColourOf(Arg(s, GE_MATERIAL_SPECULAR), 255, specular);
    ColourOf(Arg(s, GE_MATERIAL_EMISSIVE), 0, emissive);
    ColourOf(Arg(s, GE_AMBIENT_COLOUR), Arg(s, GE_AMBIENT_ALPHA), global);
    // Bits 0, 1 and 2 put the vertex colour in place of the ambient, diffuse and specular
    // material. Bit 0 also brings in the vertex's alpha, which decides the output alpha at the
    // end.
    if (update & 1) std::copy(vertexColour, vertexColour + 4, ambient);
    if (update & 2) std::copy(vertexColour, vertexColour + 4, diffuse);
    if (update & 4) std::copy(vertexColour, vertexColour + 4, specular);
    float N[3] = {N0[0], N0[1], N0[2]};
    Normalise(N);
    if (Enabled(s, GE_REVERSE_NORMAL))
        for (float& n : N) n = -n;
    float sum[3];
    // Both factors run 0-255, so one division by 255 brings the product back to that scale. The
    // sum may pass 255 until the clamp after the last light.
    for (int i = 0; i < 3; ++i) sum[i] = emissive[i] + ambient[i] * global[i] / 255.0f;
    const float power = FloatArg(s, GE_MATERIAL_SPECULAR_POWER);
    for (uint l = 0; l < 4; ++l) {
        if (!Enabled(s, GE_LIGHT0_ENABLE + l)) continue;
        const uint type = Arg(s, GE_LIGHT0_TYPE + l);
        // Kind 0 is directional, 2 is a spot, and the other values act as point lights. Of the
        // parts, 1 adds specular and 2 raises the diffuse term to the specular power.
        const uint kind = (type >> 8) & 3, parts = type & 3;
        const float pos[3] = {FloatArg(s, GE_LIGHT0_X + 3 * l), FloatArg(s, GE_LIGHT0_Y + 3 * l),
                              FloatArg(s, GE_LIGHT0_Z + 3 * l)};
        float L[3];
        float att = 1;
        if (kind == 0) {
            std::copy(pos, pos + 3, L);  // directional: the position is the way to the light
            Normalise(L);
        } else {
            for (int i = 0; i < 3; ++i) L[i] = pos[i] - P[i];
            // The distance must be taken before L is normalised, since the attenuation needs it.
            // Factors 1, 0.5 and 0 at distance 2 give k = 2 and half the light; the limit of 1
            // keeps a small k from brightening it.
            const float d = std::sqrt(Dot(L, L));
            Normalise(L);
            const float k = FloatArg(s, GE_LIGHT0_ATT_C + 3 * l) +
                            FloatArg(s, GE_LIGHT0_ATT_L + 3 * l) * d +
                            FloatArg(s, GE_LIGHT0_ATT_Q + 3 * l) * d * d;
            att = k > 0 ? std::min(1.0f / k, 1.0f) : 1.0f;
            if (kind == 2) {
                float dir[3] = {FloatArg(s, GE_LIGHT0_DX + 3 * l),
                                FloatArg(s, GE_LIGHT0_DY + 3 * l),
                                FloatArg(s, GE_LIGHT0_DZ + 3 * l)};
                Normalise(dir);
                // L points to the light and dir away from it, so the minus makes c = 1 on the
                // cone's axis. The cutoff is compared as a cosine: a larger c is nearer the axis,
                // and at or below the cutoff the light gives nothing.
                const float c = -Dot(L, dir);
                att *= c > FloatArg(s, GE_LIGHT0_SPOT_CUT + l)
                           ? std::pow(std::max(c, 0.0f), FloatArg(s, GE_LIGHT0_SPOT_EXP + l))
                           : 0.0f;
            }
        }
        float la[4], ld[4], ls[4];
        ColourOf(Arg(s, GE_LIGHT0_AMBIENT + 3 * l), 255, la);
        ColourOf(Arg(s, GE_LIGHT0_DIFFUSE + 3 * l), 255, ld);
        ColourOf(Arg(s, GE_LIGHT0_SPECULAR + 3 * l), 255, ls);
        float nl = std::max(Dot(N, L), 0.0f);
        if (parts == 2) nl = std::pow(nl, power);  // powered diffuse
        float spec = 0;
        // The sign of N.L is tested again because a highlight could otherwise show on a surface
        // facing away, where N.H may still be positive.
        if (parts == 1 && Dot(N, L) > 0) {
            // The eye looks down -z: the half way vector between the light and it.
            float H[3] = {L[0], L[1], L[2] + 1};
            Normalise(H);
            spec = std::pow(std::max(Dot(N, H), 0.0f), power);
        }
        for (int i = 0; i < 3; ++i)
            sum[i] += att *
                      (la[i] * ambient[i] + nl * ld[i] * diffuse[i] + spec * ls[i] * specular[i]) /
                      255.0f;
    }
    for (int i = 0; i < 3; ++i) out[i] = std::clamp(sum[i], 0.0f, 255.0f);
    // Lights do not touch alpha; it is the ambient material's alpha times the global one.
    out[3] = std::clamp(ambient[3] * global[3] / 255.0f, 0.0f, 255.0f);
}

}  // namespace

VertexLayout DecodeVertexType(uint t) {
    VertexLayout l{};
    l.texFormat = t & 3;
    l.colourFormat = (t >> 2) & 7;
    l.normalFormat = (t >> 5) & 3;
    l.posFormat = (t >> 7) & 3;
    l.weightFormat = (t >> 9) & 3;
    l.indexFormat = (t >> 11) & 3;
    // The counts are stored less one. This gives 1 even when there are no weights, so weightFormat
    // tells whether skinning applies.
    l.weights = ((t >> 14) & 7) + 1;
    l.morphs = ((t >> 18) & 7) + 1;
    l.through = (t >> 23) & 1;
    uint o = 0, align = 1;
    // Gives a part the next offset aligned to its element and notes the largest alignment. The
    // calls below follow the order in memory: weights, texture, colour, normal, position. With
    // 8-bit texture coordinates, an 8888 colour and a 16-bit position, the parts sit at 0, 4 and 8
    // and end at 14, so the size is rounded up to 16.
    auto place = [&](uint element, uint count) {
        o = AlignUp(o, element);
        const uint at = o;
        o += element * count;
        align = std::max(align, element);
        return at;
    };
    if (l.weightFormat) l.weightOffset = place(kElementBytes[l.weightFormat], l.weights);
    if (l.texFormat) l.texOffset = place(kElementBytes[l.texFormat], 2);
    if (kColourBytes[l.colourFormat]) l.colourOffset = place(kColourBytes[l.colourFormat], 1);
    if (l.normalFormat) l.normalOffset = place(kElementBytes[l.normalFormat], 3);
    if (l.posFormat) l.posOffset = place(kElementBytes[l.posFormat], 3);
    l.size = AlignUp(o, align);
    return l;
}

Vertex ReadVertex(const GeState& s, const VertexLayout& l, uint a) {
    Vertex v = ReadTarget(l, a);
    if (l.morphs > 1) {
        // The targets sit one after another; the vertex is their weighted sum.
        Vertex sum{};
        for (uint m = 0; m < l.morphs; ++m) {
            // Target 0 was read above and is reused. The morph weights are applied as they stand,
            // without being brought to a sum of 1: x of 0 and 8 at 0.25 and 0.75 gives 6.
            const Vertex t = m ? ReadTarget(l, a + m * l.size) : v;
            const float w = FloatArg(s, GE_MORPH0 + m);
            for (int i = 0; i < 3; ++i)
                sum.pos[i] += w * t.pos[i], sum.normal[i] += w * t.normal[i];
            for (int i = 0; i < 2; ++i) sum.uv[i] += w * t.uv[i];
            for (int i = 0; i < 4; ++i) sum.colour[i] += w * t.colour[i];
            for (int i = 0; i < 8; ++i) sum.weight[i] = t.weight[i];
        }
        v = sum;
    }
    // Set after the blend, which replaces the whole vertex. The material colour below also comes
    // after it, so that the morph weights do not scale it.
    v.hasColour = kColourBytes[l.colourFormat] != 0;
    if (!v.hasColour) {
        // Without colours of their own, vertices take the material's ambient colour.
        const uint c = Arg(s, GE_MATERIAL_AMBIENT);
        v.colour[0] = float(c & 0xFF), v.colour[1] = float((c >> 8) & 0xFF);
        v.colour[2] = float((c >> 16) & 0xFF),
        v.colour[3] = float(Arg(s, GE_MATERIAL_ALPHA) & 0xFF);
    }
    return v;
}

ClipVertex TransformVertex(const GeState& s, const Vertex& v) {
    float pos[3] = {v.pos[0], v.pos[1], v.pos[2]};
    const VertexLayout l = DecodeVertexType(Arg(s, GE_VTYPE));
    if (l.weightFormat) {
        // Skinning: the position is the weighted sum of the bone matrices' images.
        float sum[3] = {0, 0, 0};
        // There are at most 8 weights, matching the 8 bone matrices. They are not normalised, so a
        // sum other than 1 scales the result.
        for (uint b = 0; b < l.weights; ++b) {
            float out[3];
            Mul43(s.bones[b], v.pos, out);
            for (int i = 0; i < 3; ++i) sum[i] += v.weight[b] * out[i];
        }
        std::copy(sum, sum + 3, pos);
    }
    float world[3], view[3];
    Mul43(s.world, pos, world);
    float lit[4];
    // Lighting happens between the world and view steps because Light measures from the light
    // positions to the vertex in world space.
    const bool lighting = Enabled(s, GE_LIGHTING_ENABLE);
    if (lighting) {
        // Normals turn with the world matrix but do not move.
        float n[3];
        for (int r = 0; r < 3; ++r)
            n[r] = s.world[r] * v.normal[0] + s.world[3 + r] * v.normal[1] +
                   s.world[6 + r] * v.normal[2];
        Light(s, world, n, v.colour, lit);
    }
    Mul43(s.view, world, view);
    const float* p = s.proj;
    ClipVertex c{};
    // The projection matrix is kept by columns, with p[12] to p[15] as the translation. w is
    // carried along undivided so that clipping can come before ToScreen.
    c.x = p[0] * view[0] + p[4] * view[1] + p[8] * view[2] + p[12];
    c.y = p[1] * view[0] + p[5] * view[1] + p[9] * view[2] + p[13];
    c.z = p[2] * view[0] + p[6] * view[1] + p[10] * view[2] + p[14];
    c.w = p[3] * view[0] + p[7] * view[1] + p[11] * view[2] + p[15];
    const uint mapMode = Arg(s, GE_TEX_MAP_MODE);
    c.u = v.uv[0] * FloatArg(s, GE_TEX_SCALE_U) + FloatArg(s, GE_TEX_OFFSET_U);
    c.v = v.uv[1] * FloatArg(s, GE_TEX_SCALE_V) + FloatArg(s, GE_TEX_OFFSET_V);
    // Modes 1 and 2 overwrite the scaled and offset coordinates set just above; the other values
    // keep them.
    if ((mapMode & 3) == 1) {
        // Projection: the texture generation matrix applied to the position, the
        // texture coordinates or the normal, then divided by its third coordinate.
        const uint source = (mapMode >> 8) & 3;
        float in[3] = {v.pos[0], v.pos[1], v.pos[2]};
        if (source == 1) in[0] = v.uv[0], in[1] = v.uv[1], in[2] = 0;
        if (source >= 2) std::copy(v.normal, v.normal + 3, in);
        if (source == 2) Normalise(in);
        float t[3];
        Mul43(s.tgen, in, t);
        // A third coordinate of 0 divides by 1 instead, which keeps u and v from becoming infinite
        // or NaN.
        const float q = t[2] != 0 ? t[2] : 1.0f;
        c.u = t[0] / q, c.v = t[1] / q;
    } else if ((mapMode & 3) == 2) {
        // Environment mapping: u and v from the normal's angle to two lights'
        // directions (TEX_SHADE_LIGHTS), each taken from -1..1 to 0..1.
        float n[3];
        for (int r = 0; r < 3; ++r)
            n[r] = s.world[r] * v.normal[0] + s.world[3 + r] * v.normal[1] +
                   s.world[6 + r] * v.normal[2];
        Normalise(n);
        const uint lights = Arg(s, GE_TEX_SHADE_LIGHTS);
        // The light's position registers serve as a direction here, whatever the light's kind. A
        // normal facing it gives 1, one at right angles 0.5 and one facing away 0.
        auto towards = [&](uint l) {
            float d[3] = {FloatArg(s, GE_LIGHT0_X + 3 * l), FloatArg(s, GE_LIGHT0_Y + 3 * l),
                          FloatArg(s, GE_LIGHT0_Z + 3 * l)};
            Normalise(d);
            return (1 + Dot(n, d)) / 2;
        };
        c.u = towards(lights & 3), c.v = towards((lights >> 8) & 3);
    }
    // lit is filled only when lighting is on, so both ends of the copy must choose by the same
    // flag.
    std::copy(lighting ? lit : v.colour, (lighting ? lit : v.colour) + 4, c.colour);
    c.fog = 1;
    if (Enabled(s, GE_FOG_ENABLE)) {
        // Fog by the eye-space depth: 1 at and before the near end, 0 at the far end.
        const float f = (FloatArg(s, GE_FOG_FAR) + view[2]) * FloatArg(s, GE_FOG_RANGE);
        // Depth ahead of the eye is negative: with a far end of 100 and a range factor of 1/80, z
        // = -20 gives 1, -60 gives 0.5 and -100 gives 0. A result that is not finite means no fog,
        // since clamp would let a NaN through.
        c.fog = std::clamp(std::isfinite(f) ? f : 1.0f, 0.0f, 1.0f);
    }
    return c;
}

ScreenVertex ToScreen(const GeState& s, const ClipVertex& c) {
    ScreenVertex v{};
    // Nothing here guards the division, so the caller must pass a vertex whose w is not 0.
    const float rw = 1.0f / c.w;
    // The offset has 4 fraction bits: 0x7100 is 1808. With x / w = 0.5, a scale of 240 and a
    // centre of 2048, the pixel is 120 + 2048 - 1808 = 360.
    const float offX = float(Arg(s, GE_OFFSET_X) & 0xFFFF) / 16.0f;
    const float offY = float(Arg(s, GE_OFFSET_Y) & 0xFFFF) / 16.0f;
    v.x = c.x * rw * FloatArg(s, GE_VIEWPORT_X_SCALE) + FloatArg(s, GE_VIEWPORT_X_CENTRE) - offX;
    v.y = c.y * rw * FloatArg(s, GE_VIEWPORT_Y_SCALE) + FloatArg(s, GE_VIEWPORT_Y_CENTRE) - offY;
    v.z = c.z * rw * FloatArg(s, GE_VIEWPORT_Z_SCALE) + FloatArg(s, GE_VIEWPORT_Z_CENTRE);
    v.rw = rw;
    v.u = c.u * rw, v.v = c.v * rw;
    for (int i = 0; i < 4; ++i) v.colour[i] = c.colour[i] * rw;
    v.fog = c.fog * rw;
    return v;
}

ScreenVertex ThroughVertex(const GeState&, const Vertex& v) {
    ScreenVertex s{};
    s.x = v.pos[0], s.y = v.pos[1], s.z = v.pos[2];
    // With 1/w fixed at 1 the attributes already equal their divided form, so both kinds of vertex
    // suit the same rasteriser. Positions are drawing-area pixels already, and no screen offset is
    // taken off.
    s.rw = 1;
    s.u = v.uv[0], s.v = v.uv[1];
    std::copy(v.colour, v.colour + 4, s.colour);
    s.fog = 1;
    return s;
}
