// The graphics engine's commands: one list of every command number the engine
// knows, with its name and how its argument reads. The enumeration, the names in
// dumps and messages, and the dump's decoding all come from this list.
//
// A display-list word is an 8-bit command (bits 24-31) and a 24-bit argument.
#pragma once

#include <cstdint>
#include <string>

#include "types.h"

// How a command's 24-bit argument is shown in a dump.
enum class GeArg : std::uint8_t {
    // GeDescribe leaves the argument text empty for this kind, so the line is the name alone even
    // when the low 24 bits are not zero: 0x0B000123 prints just "RET". Use it where those bits
    // carry nothing a reader of the dump would need, since the dump's decoded text gives no hint
    // that they were set.
    None,     // the argument means nothing
    // Printed as six hexadecimal digits, leading zeros kept: 0x0C000000 reads "END 0x000000". It
    // is also the default in the name table and the kind GeDescribe falls back to for a number
    // without a name, so an undecoded argument still shows every bit. Rows whose bits are packed
    // fields can start with this kind and move to Special once a decoding exists.
    Hex,      // a raw value
    // Prints the same digits as Hex; the kind only records what the value is. The dump does not
    // join it with the upper address bits, which come from another command. For a block transfer
    // they are bits 16-23 of the matching width command: a width argument of 0x040200 adds
    // 0x04000000 to the address. The frame and depth buffer addresses take no upper bits when
    // drawing: they are masked to video memory and placed at its base.
    Address,  // the low 24 bits of an address
    // The dump tests bit 0 alone, so an argument of 1 reads "on" and an argument of 2 reads "off".
    // The word describes the command's own switch, not the feature behind it: for
    // DEPTH_WRITE_DISABLE "on" means that depth writes are suppressed, since DecodeDrawSetup
    // negates that register when it works out whether to write depth.
    Enable,   // bit 0: on or off
    // The argument holds the sign, the eight exponent bits and the upper 15 mantissa bits; GeFloat
    // shifts it up by eight to rebuild the number. For example 0x437000 becomes 0x43700000, so
    // VIEWPORT_X_SCALE with it prints 240, and 0xC00000 becomes 0xC0000000, which is -2. A value
    // that needs the lowest eight mantissa bits cannot be carried exactly, so small differences
    // from the program's own constants are expected in a dump.
    Float,    // the top 24 bits of a single-precision float
    // Red is the low byte, so 0x0000FF prints "r=255 g=0 b=0". There is no room for alpha in 24
    // bits: where the renderer needs one it fills it in or takes it from another command.
    // ColourArg in render.cpp sets 255, and the write mask's top byte comes from ALPHA_MASK.
    // COLOUR_MASK has this kind too, although its bytes are bit masks for the channels and not
    // intensities.
    Colour,   // 0xBBGGRR
    // A row of this kind needs its command number in the switch of Special; without a case there
    // the switch's default prints plain hexadecimal, and the compiler does not complain. The
    // reverse holds as well: a case added there has no effect until the row here says Special,
    // because GeDescribe chooses by kind first. Change both together when a command's decoding is
    // added or removed.
    Special,  // decoded by a case of its own in commands.cpp
};

// X(NAME, number, argument kind). Numbers not listed are accepted and stored like
// any other, shown as "UNKNOWN_xx".
// clang-format off
#define VARNEK_GE_COMMANDS(X)               \
    X(NOP, 0x00, None)                      \
    X(VADDR, 0x01, Address)                 \
    X(IADDR, 0x02, Address)                 \
    X(PRIM, 0x04, Special)                  \
    X(BEZIER, 0x05, Special)                \
    X(SPLINE, 0x06, Special)                \
    X(BBOX, 0x07, Hex)                      \
    X(JUMP, 0x08, Address)                  \
    X(BJUMP, 0x09, Address)                 \
    X(CALL, 0x0A, Address)                  \
    X(RET, 0x0B, None)                      \
    X(END, 0x0C, Hex)                       \
    X(SIGNAL, 0x0E, Special)                \
    X(FINISH, 0x0F, Hex)                    \
    X(BASE, 0x10, Special)                  \
    X(VTYPE, 0x12, Special)                 \
    X(OFFSET_ADDR, 0x13, Hex)               \
    X(ORIGIN, 0x14, None)                   \
    X(REGION1, 0x15, Special)               \
    X(REGION2, 0x16, Special)               \
    X(LIGHTING_ENABLE, 0x17, Enable)        \
    X(LIGHT0_ENABLE, 0x18, Enable)          \
    X(LIGHT1_ENABLE, 0x19, Enable)          \
    X(LIGHT2_ENABLE, 0x1A, Enable)          \
    X(LIGHT3_ENABLE, 0x1B, Enable)          \
    X(DEPTH_CLAMP_ENABLE, 0x1C, Enable)     \
    X(CULL_ENABLE, 0x1D, Enable)            \
    X(TEXTURE_ENABLE, 0x1E, Enable)         \
    X(FOG_ENABLE, 0x1F, Enable)             \
    X(DITHER_ENABLE, 0x20, Enable)          \
    X(BLEND_ENABLE, 0x21, Enable)           \
    X(ALPHA_TEST_ENABLE, 0x22, Enable)      \
    X(DEPTH_TEST_ENABLE, 0x23, Enable)      \
    X(STENCIL_TEST_ENABLE, 0x24, Enable)    \
    X(ANTIALIAS_ENABLE, 0x25, Enable)       \
    X(PATCH_CULL_ENABLE, 0x26, Enable)      \
    X(COLOUR_TEST_ENABLE, 0x27, Enable)     \
    X(LOGIC_OP_ENABLE, 0x28, Enable)        \
    X(BONE_NUMBER, 0x2A, Hex)               \
    X(BONE_DATA, 0x2B, Float)               \
    X(MORPH0, 0x2C, Float)                  \
    X(MORPH1, 0x2D, Float)                  \
    X(MORPH2, 0x2E, Float)                  \
    X(MORPH3, 0x2F, Float)                  \
    X(MORPH4, 0x30, Float)                  \
    X(MORPH5, 0x31, Float)                  \
    X(MORPH6, 0x32, Float)                  \
    X(MORPH7, 0x33, Float)                  \
    X(PATCH_DIVISION, 0x36, Special)        \
    X(PATCH_PRIMITIVE, 0x37, Hex)           \
    X(PATCH_FACING, 0x38, Hex)              \
    X(WORLD_NUMBER, 0x3A, Hex)              \
    X(WORLD_DATA, 0x3B, Float)              \
    X(VIEW_NUMBER, 0x3C, Hex)               \
    X(VIEW_DATA, 0x3D, Float)               \
    X(PROJ_NUMBER, 0x3E, Hex)               \
    X(PROJ_DATA, 0x3F, Float)               \
    X(TGEN_NUMBER, 0x40, Hex)               \
    X(TGEN_DATA, 0x41, Float)               \
    X(VIEWPORT_X_SCALE, 0x42, Float)        \
    X(VIEWPORT_Y_SCALE, 0x43, Float)        \
    X(VIEWPORT_Z_SCALE, 0x44, Float)        \
    X(VIEWPORT_X_CENTRE, 0x45, Float)       \
    X(VIEWPORT_Y_CENTRE, 0x46, Float)       \
    X(VIEWPORT_Z_CENTRE, 0x47, Float)       \
    X(TEX_SCALE_U, 0x48, Float)             \
    X(TEX_SCALE_V, 0x49, Float)             \
    X(TEX_OFFSET_U, 0x4A, Float)            \
    X(TEX_OFFSET_V, 0x4B, Float)            \
    X(OFFSET_X, 0x4C, Special)              \
    X(OFFSET_Y, 0x4D, Special)              \
    X(SHADE_MODE, 0x50, Hex)                \
    X(REVERSE_NORMAL, 0x51, Enable)         \
    X(MATERIAL_UPDATE, 0x53, Hex)           \
    X(MATERIAL_EMISSIVE, 0x54, Colour)      \
    X(MATERIAL_AMBIENT, 0x55, Colour)       \
    X(MATERIAL_DIFFUSE, 0x56, Colour)       \
    X(MATERIAL_SPECULAR, 0x57, Colour)      \
    X(MATERIAL_ALPHA, 0x58, Hex)            \
    X(MATERIAL_SPECULAR_POWER, 0x5B, Float) \
    X(AMBIENT_COLOUR, 0x5C, Colour)         \
    X(AMBIENT_ALPHA, 0x5D, Hex)             \
    X(LIGHT_MODE, 0x5E, Hex)                \
    X(LIGHT0_TYPE, 0x5F, Hex)               \
    X(LIGHT1_TYPE, 0x60, Hex)               \
    X(LIGHT2_TYPE, 0x61, Hex)               \
    X(LIGHT3_TYPE, 0x62, Hex)               \
    X(LIGHT0_X, 0x63, Float)                \
    X(LIGHT0_Y, 0x64, Float)                \
    X(LIGHT0_Z, 0x65, Float)                \
    X(LIGHT1_X, 0x66, Float)                \
    X(LIGHT1_Y, 0x67, Float)                \
    X(LIGHT1_Z, 0x68, Float)                \
    X(LIGHT2_X, 0x69, Float)                \
    X(LIGHT2_Y, 0x6A, Float)                \
    X(LIGHT2_Z, 0x6B, Float)                \
    X(LIGHT3_X, 0x6C, Float)                \
    X(LIGHT3_Y, 0x6D, Float)                \
    X(LIGHT3_Z, 0x6E, Float)                \
    X(LIGHT0_DX, 0x6F, Float)               \
    X(LIGHT0_DY, 0x70, Float)               \
    X(LIGHT0_DZ, 0x71, Float)               \
    X(LIGHT1_DX, 0x72, Float)               \
    X(LIGHT1_DY, 0x73, Float)               \
    X(LIGHT1_DZ, 0x74, Float)               \
    X(LIGHT2_DX, 0x75, Float)               \
    X(LIGHT2_DY, 0x76, Float)               \
    X(LIGHT2_DZ, 0x77, Float)               \
    X(LIGHT3_DX, 0x78, Float)               \
    X(LIGHT3_DY, 0x79, Float)               \
    X(LIGHT3_DZ, 0x7A, Float)               \
    X(LIGHT0_ATT_C, 0x7B, Float)            \
    X(LIGHT0_ATT_L, 0x7C, Float)            \
    X(LIGHT0_ATT_Q, 0x7D, Float)            \
    X(LIGHT1_ATT_C, 0x7E, Float)            \
    X(LIGHT1_ATT_L, 0x7F, Float)            \
    X(LIGHT1_ATT_Q, 0x80, Float)            \
    X(LIGHT2_ATT_C, 0x81, Float)            \
    X(LIGHT2_ATT_L, 0x82, Float)            \
    X(LIGHT2_ATT_Q, 0x83, Float)            \
    X(LIGHT3_ATT_C, 0x84, Float)            \
    X(LIGHT3_ATT_L, 0x85, Float)            \
    X(LIGHT3_ATT_Q, 0x86, Float)            \
    X(LIGHT0_SPOT_EXP, 0x87, Float)         \
    X(LIGHT1_SPOT_EXP, 0x88, Float)         \
    X(LIGHT2_SPOT_EXP, 0x89, Float)         \
    X(LIGHT3_SPOT_EXP, 0x8A, Float)         \
    X(LIGHT0_SPOT_CUT, 0x8B, Float)         \
    X(LIGHT1_SPOT_CUT, 0x8C, Float)         \
    X(LIGHT2_SPOT_CUT, 0x8D, Float)         \
    X(LIGHT3_SPOT_CUT, 0x8E, Float)         \
    X(LIGHT0_AMBIENT, 0x8F, Colour)         \
    X(LIGHT0_DIFFUSE, 0x90, Colour)         \
    X(LIGHT0_SPECULAR, 0x91, Colour)        \
    X(LIGHT1_AMBIENT, 0x92, Colour)         \
    X(LIGHT1_DIFFUSE, 0x93, Colour)         \
    X(LIGHT1_SPECULAR, 0x94, Colour)        \
    X(LIGHT2_AMBIENT, 0x95, Colour)         \
    X(LIGHT2_DIFFUSE, 0x96, Colour)         \
    X(LIGHT2_SPECULAR, 0x97, Colour)        \
    X(LIGHT3_AMBIENT, 0x98, Colour)         \
    X(LIGHT3_DIFFUSE, 0x99, Colour)         \
    X(LIGHT3_SPECULAR, 0x9A, Colour)        \
    X(CULL, 0x9B, Hex)                      \
    X(FRAME_BUF, 0x9C, Address)             \
    X(FRAME_BUF_WIDTH, 0x9D, Special)       \
    X(DEPTH_BUF, 0x9E, Address)             \
    X(DEPTH_BUF_WIDTH, 0x9F, Special)       \
    X(TEX_ADDR0, 0xA0, Address)             \
    X(TEX_ADDR1, 0xA1, Address)             \
    X(TEX_ADDR2, 0xA2, Address)             \
    X(TEX_ADDR3, 0xA3, Address)             \
    X(TEX_ADDR4, 0xA4, Address)             \
    X(TEX_ADDR5, 0xA5, Address)             \
    X(TEX_ADDR6, 0xA6, Address)             \
    X(TEX_ADDR7, 0xA7, Address)             \
    X(TEX_WIDTH0, 0xA8, Special)            \
    X(TEX_WIDTH1, 0xA9, Special)            \
    X(TEX_WIDTH2, 0xAA, Special)            \
    X(TEX_WIDTH3, 0xAB, Special)            \
    X(TEX_WIDTH4, 0xAC, Special)            \
    X(TEX_WIDTH5, 0xAD, Special)            \
    X(TEX_WIDTH6, 0xAE, Special)            \
    X(TEX_WIDTH7, 0xAF, Special)            \
    X(CLUT_ADDR, 0xB0, Address)             \
    X(CLUT_ADDR_UPPER, 0xB1, Hex)           \
    X(TRANSFER_SRC, 0xB2, Address)          \
    X(TRANSFER_SRC_WIDTH, 0xB3, Special)    \
    X(TRANSFER_DST, 0xB4, Address)          \
    X(TRANSFER_DST_WIDTH, 0xB5, Special)    \
    X(TEX_SIZE0, 0xB8, Special)             \
    X(TEX_SIZE1, 0xB9, Special)             \
    X(TEX_SIZE2, 0xBA, Special)             \
    X(TEX_SIZE3, 0xBB, Special)             \
    X(TEX_SIZE4, 0xBC, Special)             \
    X(TEX_SIZE5, 0xBD, Special)             \
    X(TEX_SIZE6, 0xBE, Special)             \
    X(TEX_SIZE7, 0xBF, Special)             \
    X(TEX_MAP_MODE, 0xC0, Hex)              \
    X(TEX_SHADE_LIGHTS, 0xC1, Hex)          \
    X(TEX_MODE, 0xC2, Special)              \
    X(TEX_FORMAT, 0xC3, Special)            \
    X(LOAD_CLUT, 0xC4, Hex)                 \
    X(CLUT_FORMAT, 0xC5, Special)           \
    X(TEX_FILTER, 0xC6, Hex)                \
    X(TEX_WRAP, 0xC7, Hex)                  \
    X(TEX_LEVEL, 0xC8, Hex)                 \
    X(TEX_FUNC, 0xC9, Special)              \
    X(TEX_ENV_COLOUR, 0xCA, Colour)         \
    X(TEX_FLUSH, 0xCB, None)                \
    X(TEX_SYNC, 0xCC, None)                 \
    X(FOG_FAR, 0xCD, Float)                 \
    X(FOG_RANGE, 0xCE, Float)               \
    X(FOG_COLOUR, 0xCF, Colour)             \
    X(TEX_LOD_SLOPE, 0xD0, Float)           \
    X(FRAME_BUF_FORMAT, 0xD2, Special)      \
    X(CLEAR_MODE, 0xD3, Special)            \
    X(SCISSOR1, 0xD4, Special)              \
    X(SCISSOR2, 0xD5, Special)              \
    X(MIN_Z, 0xD6, Hex)                     \
    X(MAX_Z, 0xD7, Hex)                     \
    X(COLOUR_TEST, 0xD8, Hex)               \
    X(COLOUR_REF, 0xD9, Colour)             \
    X(COLOUR_TEST_MASK, 0xDA, Colour)       \
    X(ALPHA_TEST, 0xDB, Special)            \
    X(STENCIL_TEST, 0xDC, Special)          \
    X(STENCIL_OP, 0xDD, Special)            \
    X(DEPTH_TEST, 0xDE, Special)            \
    X(BLEND_MODE, 0xDF, Special)            \
    X(BLEND_FIXED_A, 0xE0, Colour)          \
    X(BLEND_FIXED_B, 0xE1, Colour)          \
    X(DITHER0, 0xE2, Hex)                   \
    X(DITHER1, 0xE3, Hex)                   \
    X(DITHER2, 0xE4, Hex)                   \
    X(DITHER3, 0xE5, Hex)                   \
    X(LOGIC_OP, 0xE6, Hex)                  \
    X(DEPTH_WRITE_DISABLE, 0xE7, Enable)    \
    X(COLOUR_MASK, 0xE8, Colour)            \
    X(ALPHA_MASK, 0xE9, Hex)                \
    X(TRANSFER_START, 0xEA, Special)        \
    X(TRANSFER_SRC_POS, 0xEB, Special)      \
    X(TRANSFER_DST_POS, 0xEC, Special)      \
    X(TRANSFER_SIZE, 0xEE, Special)
// clang-format on

enum GeCommand : std::uint8_t {
// The row X(PRIM, 0x04, Special) becomes GE_PRIM = 0x04; the kind is dropped, as it matters to the
// dump table only. The number is given explicitly, so the order of rows and the gaps between them
// do not affect the values. A number above 0xFF does not compile, because the enumeration's
// underlying type is eight bits wide.
#define VARNEK_GE_ENUM(name, number, kind) GE_##name = number,
    // The enumeration is unscoped so that its values convert to plain integers for register
    // indexing and arithmetic. Some code counts on neighbouring numbers: DecodeDrawSetup reads the
    // four dither rows as GE_DITHER0 + r, which reaches 0xE2 to 0xE5, so those rows must stay
    // consecutive. Two rows with one number would be accepted here, but would clash as duplicate
    // case labels wherever a switch names both.
    VARNEK_GE_COMMANDS(VARNEK_GE_ENUM)
#undef VARNEK_GE_ENUM
};

// The command's name ("PRIM"), or null for a number the list does not name.
const char* GeCommandName(uint Command);

// One dump line's text for a command word: its name and its argument decoded,
// such as "PRIM triangles count=3" or "FRAME_BUF_WIDTH width=512 upper=0x00".
std::string GeDescribe(uint Word);

// A 24-bit float argument as a float (the low 8 bits of the mantissa are zero).
float GeFloat(uint Argument);
