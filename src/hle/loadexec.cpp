// LoadExecForUser: the end of the program and its exit callback.
#include "hle/kernel/kernel.h"
#include "hle/libraries.h"
#include "hle/run.h"

namespace {

void sceKernelExitGame() { StopPspRun(PspStop::Exit, "the program called sceKernelExitGame"); }
void sceKernelExitGameWithStatus(int32_t) { sceKernelExitGame(); }

int32_t sceKernelRegisterExitCallback(int32_t Id) {
    if (!hle::FindCallback(Id)) return static_cast<int32_t>(hle::kErrorUnknownCallback);
    hle::SetExitCallback(Id);
    return 0;
}

// Starting another program would leave this one: the run ends with a line saying so.
int32_t sceKernelLoadExec(GuestAddress File, GuestAddress) {
    StopPspRun(
        PspStop::Refused,
        "the program asked to start another one (sceKernelLoadExec), which is not supported");
    (void)File;
    return 0;
}

constexpr ServiceEntry kEntries[] = {
    Service<&sceKernelExitGame>("sceKernelExitGame"),
    Service<&sceKernelExitGameWithStatus>("sceKernelExitGameWithStatus"),
    Service<&sceKernelLoadExec>("sceKernelLoadExec"),
    Service<&sceKernelRegisterExitCallback>("sceKernelRegisterExitCallback"),
};

}  // namespace

const ServiceLibrary Library_LoadExecForUser{"LoadExecForUser", kEntries};
