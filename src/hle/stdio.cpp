// StdioForUser: the descriptors of the standard streams, which the C library asks for
// at start-up.
#include "hle/libraries.h"

namespace {

int32_t sceKernelStdin() { return 0; }
int32_t sceKernelStdout() { return 1; }
int32_t sceKernelStderr() { return 2; }

constexpr ServiceEntry kEntries[] = {
    Service<&sceKernelStdin>("sceKernelStdin"),
    Service<&sceKernelStdout>("sceKernelStdout"),
    Service<&sceKernelStderr>("sceKernelStderr"),
};

}  // namespace

const ServiceLibrary Library_StdioForUser{"StdioForUser", kEntries};
