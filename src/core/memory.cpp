#include "core/memory.h"

// Zero-filled at program start; nothing clears them afterwards.
ubyte mmem[mmem_mask + 1 + kSpareBytes];
ubyte vidm[vidm_mask + 1 + kSpareBytes];
ubyte scrp[scrp_mask + 1 + kSpareBytes];

static_assert(mmem_mask + 1 == 32u << 20 && vidm_mask + 1 == 2u << 20 && scrp_mask + 1 == 16u << 10);

void WriteLarge(uint Address, const uint* Input, uint Size) {
    const auto* bytes = reinterpret_cast<const ubyte*>(Input);
    for (uint i = 0; i < Size; ++i) uWrite8(Address + i, bytes[i]);
}
