// varnek-count: runs a guest ELF image one instruction at a time through the
// interpreter's own loop (ExecuteOne) and counts what it executes. The benchmark
// divides these counts by the wall time of the real runs; it checks them once
// against qemu-mipsel.
//
// usage: varnek-count IMAGE SIZE KERNEL
// Sets a0 to SIZE, runs to the first BREAK and prints
//   instructions N kernel K checksum V
// with N every instruction executed (the BREAK included), K those from the first
// arrival at the address KERNEL until the return to its caller, and V the value
// left in v0.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/memory.h"
#include "runner/image.h"
#include "runner/run.h"

namespace {

constexpr uint kBreakMask = 0xFC00003Fu, kBreak = 0x0000000Du;
constexpr unsigned long long kLimit = 1ull << 40;  // no benchmark comes near

bool ReadFile(const char* Path, std::vector<ubyte>& Bytes) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) return false;
    Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Usage() {
    std::fputs("usage: varnek-count IMAGE SIZE KERNEL\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const auto size = ParseWord(argv[2]), kernel = ParseWord(argv[3]);
    if (!size || !kernel) return Usage();
    std::vector<ubyte> file;
    GuestImage image;
    std::string error;
    if (!ReadFile(argv[1], file) || !ReadElfImage(file, image, error)) {
        std::fprintf(stderr, "varnek-count: cannot load %s %s\n", argv[1], error.c_str());
        return 2;
    }
    RunOptions options;
    options.regs.emplace_back(4, *size);
    PrepareGuest(image, file, options);

    unsigned long long all = 0, inKernel = 0;
    bool entered = false, returned = false;
    uint returnAddress = 0;
    for (;;) {
        const uint word = uRead32(PC);
        if (!entered && PC == *kernel) {
            entered = true;
            returnAddress = regs[31];
        } else if (entered && !returned && PC == returnAddress) {
            returned = true;
        }
        ExecuteOne();
        ++all;
        if (entered && !returned) ++inKernel;
        if ((word & kBreakMask) == kBreak) break;
        if (all == kLimit) {
            std::fputs("varnek-count: no BREAK reached\n", stderr);
            return 1;
        }
    }
    std::printf("instructions %llu kernel %llu checksum %08x\n", all, inKernel, regs[2]);
    return 0;
}
