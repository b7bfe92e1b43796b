// Words of the instruction table's rows with chosen fields, for the tests that
// draw from every row.
#pragma once

#include "core/cpu/table.h"

// The word of row i with the given register, shift and immediate fields; the bits
// the row's group decodes come from the row, whatever the fields say. The
// immediate takes the low 16 bits of the groups that have one.
constexpr uint EncodeRow(const Instruction& i, uint s, uint t, uint d, uint shift, uint imm) {
    const bool immediate =
        i.group == Group::Op || i.group == Group::Regimm || i.group == Group::Bc1;
    const uint fields = (s & 31) << 21 | (t & 31) << 16 |
                        (immediate ? imm & 0xFFFF : (d & 31) << 11 | (shift & 31) << 6);
    return MatchOf(i) | (fields & ~MaskOf(i));
}
