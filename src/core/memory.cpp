#include "core/memory.h"

// Zero-filled at program start; nothing clears them afterwards.
ubyte mmem[mmem_mask + 1 + kSpareBytes];
ubyte vidm[vidm_mask + 1 + kSpareBytes];
ubyte scrp[scrp_mask + 1 + kSpareBytes];

static_assert(mmem_mask + 1 == 32u << 20 && vidm_mask + 1 == 2u << 20 && scrp_mask + 1 == 16u << 10);

// The bytes are taken from the words by value, least significant first, so that a
// word lands little-endian as Write32 stores it, whatever the host's byte order.
void WriteLarge(uint Address, const uint* Input, uint Size) {
    for (uint i = 0; i < Size; ++i) uWrite8(Address + i, ubyte(Input[i / 4] >> (8 * (i % 4))));
}
