// The central list of the libraries whose services the table holds: each library's
// file defines `const ServiceLibrary Library_<name>` and is named here once.
#pragma once

#include "hle/services.h"

#define VARNEK_SERVICE_LIBRARIES(X) \
    X(IoFileMgrForUser)             \
    X(KDebugForKernel)              \
    X(Kernel_Library)               \
    X(LoadExecForUser)              \
    X(ModuleMgrForUser)             \
    X(StdioForUser)                 \
    X(SysMemUserForUser)            \
    X(ThreadManForUser)             \
    X(UtilsForUser)                 \
    X(sceCtrl)                      \
    X(sceDisplay)                   \
    X(sceGe_user)                   \
    X(scePower)                     \
    X(sceRtc)                       \
    X(sceUtility)

#define VARNEK_DECLARE_LIBRARY(Name) extern const ServiceLibrary Library_##Name;
VARNEK_SERVICE_LIBRARIES(VARNEK_DECLARE_LIBRARY)
#undef VARNEK_DECLARE_LIBRARY
