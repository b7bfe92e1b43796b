/* The user partition's blocks: allocated low, high and at an address, their
 * head addresses where the kind of allocation puts them, the largest and total
 * free sizes going down and coming back, a block too large refused, and the
 * memory of a block usable. Sizes are printed as relations: the free amounts
 * depend on where the program itself was placed. */
#include "psp.h"

static const char *yes(int condition) { return condition ? "yes" : "no"; }

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    const unsigned MiB = 1u << 20;
    unsigned max0 = sceKernelMaxFreeMemSize(), total0 = sceKernelTotalFreeMemSize();
    print("free at start: max %s MiB, total >= max: %s\n", max0 >= 16 * MiB ? ">= 16" : "< 16",
          yes(total0 >= max0));

    psp_uid low = sceKernelAllocPartitionMemory(PSP_PARTITION_USER, "low", PSP_ALLOC_LOW, MiB, 0);
    psp_uid high = sceKernelAllocPartitionMemory(PSP_PARTITION_USER, "high", PSP_ALLOC_HIGH, MiB, 0);
    print("low and high allocated: %s\n", yes(low > 0 && high > 0 && low != high));
    uintptr_t low_at = (uintptr_t)sceKernelGetBlockHeadAddr(low);
    uintptr_t high_at = (uintptr_t)sceKernelGetBlockHeadAddr(high);
    print("low below high: %s\n", yes(low_at + MiB <= high_at));
    print("in user memory: %s\n", yes(low_at >= 0x08800000 && high_at + MiB <= 0x0A000000));
    print("total went down 2 MiB: %s\n", yes(sceKernelTotalFreeMemSize() == total0 - 2 * MiB));

    /* At an address: the middle of the free space between the two. */
    uintptr_t wanted = ((low_at + high_at) / 2) & ~0xFFFFu;
    psp_uid at = sceKernelAllocPartitionMemory(PSP_PARTITION_USER, "at", PSP_ALLOC_ADDR, 0x10000,
                                               (void *)wanted);
    print("at the address asked: %s\n", yes(at > 0 && (uintptr_t)sceKernelGetBlockHeadAddr(at) == wanted));
    psp_uid again = sceKernelAllocPartitionMemory(PSP_PARTITION_USER, "again", PSP_ALLOC_ADDR,
                                                  0x10000, (void *)wanted);
    print("the same address twice: %s\n", again < 0 ? "refused" : "given");

    psp_uid huge = sceKernelAllocPartitionMemory(PSP_PARTITION_USER, "huge", PSP_ALLOC_LOW,
                                                 max0 + MiB, 0);
    print("larger than the largest free: %s\n", huge < 0 ? "refused" : "given");

    /* The block's memory holds what is written to it. */
    unsigned *words = (unsigned *)low_at;
    for (unsigned i = 0; i < MiB / 4; i += 1024) words[i] = i * 2654435761u;
    int intact = 1;
    for (unsigned i = 0; i < MiB / 4; i += 1024) intact &= words[i] == i * 2654435761u;
    print("block memory keeps its words: %s\n", yes(intact));

    print("free low: %d\n", sceKernelFreePartitionMemory(low));
    print("free low twice: %s\n", sceKernelFreePartitionMemory(low) < 0 ? "refused" : "accepted");
    sceKernelFreePartitionMemory(high);
    sceKernelFreePartitionMemory(at);
    print("max free back: %s, total back: %s\n", yes(sceKernelMaxFreeMemSize() == max0),
          yes(sceKernelTotalFreeMemSize() == total0));
    print("memory done\n");
    return 0;
}
