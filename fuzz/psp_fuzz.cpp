// Places every input as a PSP program (a PBP, an executable or a module), and when it
// is placed, runs a few thousand of its instructions on the system's services. A
// crash or a sanitizer report is the fault; refused inputs must say why in one line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "hle/module.h"
#include "hle/run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::string error;
    const std::span<const ubyte> file(Data, Size);
    if (!LoadPspProgram(file, {}, error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    PspLimits limits;
    limits.translate = false;
    limits.frames = 2;
    RunPspProgram(limits);
    return 0;
}
