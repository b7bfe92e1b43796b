#include "runner/gdb/decode.h"

#include "core/cpu/fields.h"
#include "core/cpu/table.h"

// The unaligned forms touch part of the aligned word: LWL and LWR read all of it,
// SWL writes from its start up to the address, SWR from the address to its end.
std::optional<MemoryAccess> AccessOf(uint Op, const uint* Regs) {
    const Instruction* i = Decode(Op);
    if (!i || i->access == Access::None) return std::nullopt;
    const uint ea = Regs[rs(Op)] + simm(Op), aligned = ea & ~3u, k = ea & 3;
    const bool write = IsStore(i->access);
    switch (i->access) {
        case Access::LoadLeft:
        case Access::LoadRight: return MemoryAccess{aligned, 4, false};
        case Access::StoreLeft: return MemoryAccess{aligned, k + 1, true};
        case Access::StoreRight: return MemoryAccess{ea, 4 - k, true};
        default: return MemoryAccess{ea, WidthOf(i->access), write};
    }
}

bool HasDelaySlot(uint Op) {
    const Instruction* i = Decode(Op);
    return i && HasDelaySlot(i->kind);
}
