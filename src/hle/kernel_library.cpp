// Kernel_Library: the lightweight mutexes' lock and unlock (every malloc and printf of
// the C library takes one) and the interrupt mask, which a single CPU thread makes moot.
#include "hle/kernel/kernel.h"
#include "hle/kernel/sync.h"
#include "hle/libraries.h"

namespace {

int32_t sceKernelLockLwMutex(GuestAddress Work, int32_t Count, GuestAddress Timeout) {
    return hle::LockLwMutex(Work.value, Count, Timeout.value, false);
}
int32_t sceKernelLockLwMutexCB(GuestAddress Work, int32_t Count, GuestAddress Timeout) {
    return hle::LockLwMutex(Work.value, Count, Timeout.value, false);
}
int32_t sceKernelTryLockLwMutex(GuestAddress Work, int32_t Count) {
    return hle::LockLwMutex(Work.value, Count, 0, true);
}
int32_t sceKernelUnlockLwMutex(GuestAddress Work, int32_t Count) {
    return hle::UnlockLwMutex(Work.value, Count);
}

// Interrupts never come between two instructions here: the mask is a token.
uint32_t sceKernelCpuSuspendIntr() { return 1; }
void sceKernelCpuResumeIntr(uint32_t) {}

constexpr ServiceEntry kEntries[] = {
    Service<&sceKernelCpuResumeIntr>("sceKernelCpuResumeIntr"),
    Service<&sceKernelCpuSuspendIntr>("sceKernelCpuSuspendIntr"),
    Service<&sceKernelLockLwMutex>("sceKernelLockLwMutex"),
    Service<&sceKernelLockLwMutexCB>("sceKernelLockLwMutexCB"),
    Service<&sceKernelTryLockLwMutex>("sceKernelTryLockLwMutex"),
    Service<&sceKernelUnlockLwMutex>("sceKernelUnlockLwMutex"),
};

}  // namespace

const ServiceLibrary Library_Kernel_Library{"Kernel_Library", kEntries};
