// ModuleMgrForUser: the calls of the SDK's start-up and exit. The C library's exit()
// stops and unloads its own module, which ends the run.
#include "hle/libraries.h"
#include "hle/run.h"

namespace {

int32_t StopSelf() {
    StopPspRun(PspStop::Exit, "the program stopped its own module");
    return 0;
}
int32_t sceKernelSelfStopUnloadModule(int32_t, uint32_t, GuestAddress) { return StopSelf(); }
int32_t sceKernelStopUnloadSelfModule(uint32_t, GuestAddress, GuestAddress, GuestAddress) {
    return StopSelf();
}
// The module's own id, for the programs that ask.
int32_t sceKernelGetModuleIdByAddress(uint32_t) { return 1; }
int32_t sceKernelGetModuleId() { return 1; }

constexpr ServiceEntry kEntries[] = {
    Service<&sceKernelGetModuleId>("sceKernelGetModuleId"),
    Service<&sceKernelGetModuleIdByAddress>("sceKernelGetModuleIdByAddress"),
    Service<&sceKernelSelfStopUnloadModule>("sceKernelSelfStopUnloadModule"),
    Service<&sceKernelStopUnloadSelfModule>("sceKernelStopUnloadSelfModule"),
};

}  // namespace

const ServiceLibrary Library_ModuleMgrForUser{"ModuleMgrForUser", kEntries};
