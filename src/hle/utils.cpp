// UtilsForUser: the C library's time and gettimeofday from the virtual clock and the
// wall-clock date of the run, and the caches, which need nothing here.
#include "hle/kernel/kernel.h"
#include "hle/libraries.h"
#include "hle/time.h"

namespace {

int32_t sceKernelLibcTime(GuestAddress Out) {
    const auto t = static_cast<uint>(hle::UnixMicroseconds() / 1000000);
    if (Out.value) uWrite32(Out.value, t);
    return static_cast<int32_t>(t);
}

// struct timeval and struct timezone (left zero: UTC).
int32_t sceKernelLibcGettimeofday(GuestAddress Tv, GuestAddress Tz) {
    const std::uint64_t us = hle::UnixMicroseconds();
    if (Tv.value) {
        uWrite32(Tv.value, static_cast<uint>(us / 1000000));
        uWrite32(Tv.value + 4, static_cast<uint>(us % 1000000));
    }
    if (Tz.value) {
        uWrite32(Tz.value, 0);
        uWrite32(Tz.value + 4, 0);
    }
    return 0;
}

// clock(): microseconds of the program's time.
uint32_t sceKernelLibcClock() { return static_cast<uint32_t>(hle::NowMicroseconds()); }

// The data cache is not modelled: memory is always what the CPU wrote.
void sceKernelDcacheWritebackAll() {}
void sceKernelDcacheWritebackInvalidateAll() {}
void sceKernelDcacheWritebackRange(GuestAddress, uint32_t) {}
void sceKernelDcacheWritebackInvalidateRange(GuestAddress, uint32_t) {}
void sceKernelDcacheInvalidateRange(GuestAddress, uint32_t) {}
void sceKernelIcacheInvalidateAll() {}
void sceKernelIcacheInvalidateRange(GuestAddress, uint32_t) {}

constexpr ServiceEntry kEntries[] = {
    Service<&sceKernelDcacheInvalidateRange>("sceKernelDcacheInvalidateRange"),
    Service<&sceKernelDcacheWritebackAll>("sceKernelDcacheWritebackAll"),
    Service<&sceKernelDcacheWritebackInvalidateAll>("sceKernelDcacheWritebackInvalidateAll"),
    Service<&sceKernelDcacheWritebackInvalidateRange>("sceKernelDcacheWritebackInvalidateRange"),
    Service<&sceKernelDcacheWritebackRange>("sceKernelDcacheWritebackRange"),
    Service<&sceKernelIcacheInvalidateAll>("sceKernelIcacheInvalidateAll"),
    Service<&sceKernelIcacheInvalidateRange>("sceKernelIcacheInvalidateRange"),
    Service<&sceKernelLibcClock>("sceKernelLibcClock"),
    Service<&sceKernelLibcGettimeofday>("sceKernelLibcGettimeofday"),
    Service<&sceKernelLibcTime>("sceKernelLibcTime"),
};

}  // namespace

const ServiceLibrary Library_UtilsForUser{"UtilsForUser", kEntries};
