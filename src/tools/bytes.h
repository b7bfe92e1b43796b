// Little-endian fields of file headers, put together byte by byte, so that neither
// the host's byte order nor the field's alignment matters.
#pragma once

#include "types.h"

inline constexpr ushort Le16(const ubyte* p) { return static_cast<ushort>(p[0] | p[1] << 8); }

inline constexpr uint Le32(const ubyte* p) {
    return uint{p[0]} | uint{p[1]} << 8 | uint{p[2]} << 16 | uint{p[3]} << 24;
}
