/*
 * Turns a display-list word into readable text for dumps and messages. The command list in the
 * header is expanded into a 256-entry table indexed by the word's top byte, which gives the
 * command's name and the way its 24-bit argument reads. GeDescribe looks the command up there and
 * formats the argument by its kind, handing those with packed fields to a switch on the command
 * number. Nothing here reads guest memory or engine state, so the same word gives the same text
 * wherever it is met.
 */
#include "core/gpu/commands.h"

#include <array>
#include <bit>
#include <cstdio>

namespace {

// A null name marks a number the list does not hold; GeDescribe tests for it before it uses the
// name or the kind.
struct Info {
    const char* name = nullptr;
    GeArg kind = GeArg::Hex;
};

constexpr std::array<Info, 256> MakeTable() {
    std::array<Info, 256> t{};
// The row for PRIM becomes t[0x04] = Info{"PRIM", GeArg::Special}. If two rows had one number, the
// later would win here.
#define VARNEK_GE_ROW(n, number, k) t[number] = Info{#n, GeArg::k};
    VARNEK_GE_COMMANDS(VARNEK_GE_ROW)
#undef VARNEK_GE_ROW
    return t;
}
// Built at compile time, so a listed number above 255 stops the build instead of writing past the
// table.
constexpr std::array<Info, 256> kTable = MakeTable();

// Eight entries for a three-bit field: the mask with 7 at the use keeps the index inside the
// table.
constexpr const char* kPrimNames[8] = {"points",         "lines", "line-strip", "triangles",
                                       "triangle-strip", "fan",   "sprites",    "prim7"};
constexpr const char* kCompare[8] = {"never", "always", "equal",   "not-equal",
                                     "less",  "lequal", "greater", "gequal"};

// Text longer than 159 characters is cut, not overrun. The arguments go to snprintf unchanged, so
// their types must match the format; hence the double() casts at the callers.
std::string Format(const char* fmt, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string Special(uint cmd, uint a) {
    switch (cmd) {
        // For example 0x030003 has kind 3 and count 3, and reads "triangles count=3".
        case GE_PRIM: return Format("%s count=%u", kPrimNames[(a >> 16) & 7], a & 0xFFFF);
        case GE_BEZIER:
        case GE_SPLINE: return Format("u=%u v=%u", a & 0xFF, (a >> 8) & 0xFF);
        case GE_SIGNAL: return Format("behaviour=0x%02X value=0x%04X", a >> 16, a & 0xFFFF);
        case GE_BASE: return Format("upper=0x%02X", (a >> 16) & 0x0F);
        case GE_VTYPE:
            // The weight and morph counts are stored less one, so a field of 0 prints as 1 and 7
            // as 8.
            return Format(
                "tex=%u colour=%u normal=%u pos=%u weight=%u index=%u weights=%u "
                "morphs=%u%s",
                a & 3, (a >> 2) & 7, (a >> 5) & 3, (a >> 7) & 3, (a >> 9) & 3, (a >> 11) & 3,
                ((a >> 14) & 7) + 1, ((a >> 18) & 7) + 1, (a >> 23) & 1 ? " through" : "");
        case GE_REGION1:
        case GE_REGION2:
        case GE_SCISSOR1:
        case GE_SCISSOR2:
        case GE_TRANSFER_SRC_POS:
        case GE_TRANSFER_DST_POS: return Format("x=%u y=%u", a & 0x3FF, (a >> 10) & 0x3FF);
        case GE_TRANSFER_SIZE:
            // Both sizes are stored less one: 0x43DDF holds 479 and 271 and prints width=480
            // height=272.
            return Format("width=%u height=%u", (a & 0x3FF) + 1, ((a >> 10) & 0x3FF) + 1);
        case GE_PATCH_DIVISION: return Format("s=%u t=%u", a & 0xFF, (a >> 8) & 0xFF);
        case GE_OFFSET_X:
        // Four fraction bits: 0x0018 is 24/16 and prints 1.5000.
        case GE_OFFSET_Y: return Format("%.4f", double(a & 0xFFFF) / 16);
        case GE_FRAME_BUF_WIDTH:
        case GE_DEPTH_BUF_WIDTH:
        case GE_TRANSFER_SRC_WIDTH:
        case GE_TRANSFER_DST_WIDTH:
            return Format("width=%u upper=0x%02X", a & 0xFFFF, (a >> 16) & 0xFF);
        case GE_TEX_SIZE0:
        case GE_TEX_SIZE1:
        case GE_TEX_SIZE2:
        case GE_TEX_SIZE3:
        case GE_TEX_SIZE4:
        case GE_TEX_SIZE5:
        case GE_TEX_SIZE6:
        // The fields are powers of two, width in the low byte: 0x0809 gives 1<<9 by 1<<8,
        // "512x256".
        case GE_TEX_SIZE7: return Format("%ux%u", 1u << (a & 0xF), 1u << ((a >> 8) & 0xF));
        case GE_TEX_MODE: return Format("swizzle=%u levels=%u", a & 1, ((a >> 16) & 7) + 1);
        case GE_TEX_FORMAT: {
            constexpr const char* names[11] = {"5650",   "5551",   "4444", "8888", "clut4", "clut8",
                                               "clut16", "clut32", "dxt1", "dxt3", "dxt5"};
            // Codes 11 to 15 have no name in the array and must not index it.
            return (a & 0xF) < 11 ? names[a & 0xF] : Format("format=%u", a & 0xF);
        }
        case GE_CLUT_FORMAT:
            return Format("format=%u shift=%u mask=0x%02X offset=%u", a & 3, (a >> 2) & 0x1F,
                          (a >> 8) & 0xFF, ((a >> 16) & 0x1F) * 16);
        case GE_TEX_FUNC: {
            constexpr const char* names[8] = {"modulate", "decal", "blend", "replace",
                                              "add",      "func5", "func6", "func7"};
            return Format("%s %s%s", names[a & 7], (a >> 8) & 1 ? "rgba" : "rgb",
                          (a >> 16) & 1 ? " doubled" : "");
        }
        case GE_FRAME_BUF_FORMAT: {
            constexpr const char* names[4] = {"5650", "5551", "4444", "8888"};
            return names[a & 3];
        }
        case GE_CLEAR_MODE:
            return Format("%s colour=%u alpha=%u depth=%u", a & 1 ? "on" : "off", (a >> 8) & 1,
                          (a >> 9) & 1, (a >> 10) & 1);
        case GE_ALPHA_TEST:
        case GE_STENCIL_TEST:
            return Format("%s ref=0x%02X mask=0x%02X", kCompare[a & 7], (a >> 8) & 0xFF,
                          (a >> 16) & 0xFF);
        case GE_STENCIL_OP:
            return Format("fail=%u depth-fail=%u pass=%u", a & 7, (a >> 8) & 7, (a >> 16) & 7);
        case GE_DEPTH_TEST: return kCompare[a & 7];
        case GE_BLEND_MODE:
            return Format("src=%u dst=%u equation=%u", a & 0xF, (a >> 4) & 0xF, (a >> 8) & 7);
        case GE_TRANSFER_START: return (a & 1) ? "32-bit" : "16-bit";
        case GE_TEX_WIDTH0:
        case GE_TEX_WIDTH1:
        case GE_TEX_WIDTH2:
        case GE_TEX_WIDTH3:
        case GE_TEX_WIDTH4:
        case GE_TEX_WIDTH5:
        case GE_TEX_WIDTH6:
        case GE_TEX_WIDTH7: return Format("width=%u upper=0x%02X", a & 0xFFFF, (a >> 16) & 0x0F);
        default: return Format("0x%06X", a);
    }
}

}  // namespace

const char* GeCommandName(uint Command) { return kTable[Command & 0xFF].name; }

// The shift puts the argument's 24 bits back at the top of a float's word: 0x3F8000 becomes
// 0x3F800000, which is 1.0.
float GeFloat(uint Argument) { return std::bit_cast<float>(Argument << 8); }

std::string GeDescribe(uint Word) {
    const uint cmd = Word >> 24, a = Word & 0xFFFFFF;
    const Info& info = kTable[cmd];
    // An unlisted number is still shown in full: 0x03000010 gives "UNKNOWN_03 0x000010".
    std::string text = info.name ? info.name : Format("UNKNOWN_%02X", cmd);
    std::string arg;
    switch (info.name ? info.kind : GeArg::Hex) {
        case GeArg::None: break;
        case GeArg::Hex: arg = Format("0x%06X", a); break;
        case GeArg::Address: arg = Format("0x%06X", a); break;
        case GeArg::Enable: arg = (a & 1) ? "on" : "off"; break;
        case GeArg::Float: arg = Format("%g", double(GeFloat(a))); break;
        case GeArg::Colour:
            arg = Format("r=%u g=%u b=%u", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF);
            break;
        case GeArg::Special: arg = Special(cmd, a); break;
    }
    // A command of kind None leaves arg empty, and its line then ends without a trailing space.
    if (!arg.empty()) text += " " + arg;
    return text;
}
