// SysMemUserForUser: the program's own blocks of the user partition (the C library's
// heap is one), and the system's version numbers the start-up code asks for.
#include "hle/guest.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/partition.h"
#include "hle/libraries.h"

namespace {

using hle::AllocError;
using hle::Place;

// The console's codes for a refused block.
constexpr uint kErrorUnknownUid = 0x800200CB;
constexpr uint kErrorIllegalPermission = 0x800200D1;
constexpr uint kErrorIllegalPartition = 0x800200D6;
constexpr uint kErrorIllegalBlockType = 0x800200D8;
constexpr uint kErrorFailedAlloc = 0x800200D9;
constexpr uint kErrorIllegalAlignment = 0x800200E4;

constexpr int Fail(uint code) { return static_cast<int>(code); }

// The partitions a program may allocate from: the user partition and its alias.
constexpr int kKernelPartition = 1, kUserPartition = 2, kUserAlias = 6;

// The placements a call may ask for: lowest, highest, at an address, and the lowest
// or highest at an alignment (given in the address argument).
enum BlockType : int { kLow = 0, kHigh = 1, kAtAddress = 2, kLowAligned = 3, kHighAligned = 4 };

// The longest block name the console keeps.
constexpr std::size_t kMaxBlockName = 31;

// Firmware 6.60's version, as a program reads it.
constexpr int32_t kDevkitVersion = 0x06060010;

int32_t sceKernelAllocPartitionMemory(int32_t partition, GuestAddress name, int32_t type,
                                      uint32_t size, uint32_t address) {
    if (partition == kKernelPartition) return Fail(kErrorIllegalPermission);
    if (partition != kUserPartition && partition != kUserAlias) return Fail(kErrorIllegalPartition);
    hle::AllocRequest request;
    request.size = size;
    request.name = hle::GuestString(name, kMaxBlockName);
    switch (type) {
        case kLow: request.place = Place::Low; break;
        case kHigh: request.place = Place::High; break;
        case kAtAddress:
            request.place = Place::Address;
            request.address = address;
            break;
        case kLowAligned:
        case kHighAligned:
            request.place = type == kLowAligned ? Place::Low : Place::High;
            request.alignment = address;
            break;
        default: return Fail(kErrorIllegalBlockType);
    }
    // The block is a kernel object: its id comes from the kernel's one counter. An id
    // the partition already gave a block of its own is passed over.
    for (;;) {
        request.id = hle::NewObjectId();
        const hle::AllocResult result = hle::UserPartition().Allocate(request, true);
        if (result) return result.id;
        if (result.error == AllocError::IdInUse) continue;
        return result.error == AllocError::BadAlignment ? Fail(kErrorIllegalAlignment)
                                                        : Fail(kErrorFailedAlloc);
    }
}

// A block the program allocated itself, or null: the kernel's own blocks are no
// program's to free or look at.
const hle::MemoryBlock* ProgramBlock(int32_t id) {
    const hle::MemoryBlock* block = hle::UserPartition().Find(id);
    return block && block->byProgram ? block : nullptr;
}

int32_t sceKernelFreePartitionMemory(int32_t id) {
    if (!ProgramBlock(id)) return Fail(kErrorUnknownUid);
    hle::UserPartition().Free(id);
    return 0;
}

int32_t sceKernelGetBlockHeadAddr(int32_t id) {
    const hle::MemoryBlock* block = ProgramBlock(id);
    return block ? static_cast<int32_t>(block->address) : Fail(kErrorUnknownUid);
}

uint32_t sceKernelMaxFreeMemSize() { return hle::UserPartition().LargestFree(); }
uint32_t sceKernelTotalFreeMemSize() { return hle::UserPartition().TotalFree(); }
int32_t sceKernelDevkitVersion() { return kDevkitVersion; }
// The SDK version a program was built with: noted by the console, changing nothing
// a program sees.
int32_t sceKernelSetCompiledSdkVersion(uint32_t) { return 0; }
int32_t sceKernelSetCompilerVersion(uint32_t) { return 0; }

constexpr ServiceEntry kEntries[] = {
    Service<&sceKernelAllocPartitionMemory>("sceKernelAllocPartitionMemory"),
    Service<&sceKernelDevkitVersion>("sceKernelDevkitVersion"),
    Service<&sceKernelFreePartitionMemory>("sceKernelFreePartitionMemory"),
    Service<&sceKernelGetBlockHeadAddr>("sceKernelGetBlockHeadAddr"),
    Service<&sceKernelMaxFreeMemSize>("sceKernelMaxFreeMemSize"),
    Service<&sceKernelSetCompiledSdkVersion>("sceKernelSetCompiledSdkVersion"),
    Service<&sceKernelSetCompilerVersion>("sceKernelSetCompilerVersion"),
    Service<&sceKernelTotalFreeMemSize>("sceKernelTotalFreeMemSize"),
};

}  // namespace

const ServiceLibrary Library_SysMemUserForUser{"SysMemUserForUser", kEntries};
