/*
 * Writes a header and then one record per translated block to a dump that the profiler reads.
 * StartPerfDump must succeed first: it sets Dump, and until then PerfBlockMade returns at once.
 * Each record is built whole in a byte vector before it is written. Outside Linux, Dump stays null
 * and nothing is recorded.
 */
#include "core/jit/perf.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

std::FILE* Dump = nullptr;

#if defined(__linux__)
GuestSymbolName SymbolName;
std::uint64_t CodeIndex = 0;

// The clock perf record -k mono stamps its samples with.
std::uint64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
}

void Append(std::vector<unsigned char>& Out, const void* Bytes, std::size_t Size) {
    const std::size_t at = Out.size();
    Out.resize(at + Size);
    std::memcpy(Out.data() + at, Bytes, Size);
}

// The type of Value alone fixes how many bytes go out, so callers cast each field to its width; a
// wrong one would shift all that follows.
template <typename T>
void Put(std::vector<unsigned char>& Out, T Value) {
    Append(Out, &Value, sizeof Value);
}

constexpr std::uint32_t kMagic = 0x4A695444;  // "JiTD" as the host writes it
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kMachineX86_64 = 62;
constexpr std::uint32_t kCodeLoad = 0;
#endif

}  // namespace

bool PerfDumpOn() { return Dump != nullptr; }

#if defined(__linux__)

bool StartPerfDump(const std::string& Folder, GuestSymbolName SymbolOf) {
    // A second call keeps the first file and its naming function, ignoring both arguments.
    if (Dump) return true;
    const std::string path = Folder + "/jit-" + std::to_string(getpid()) + ".dump";
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (!f) return false;
    std::vector<unsigned char> head;
    Put(head, kMagic);
    Put(head, kVersion);
    // Six 4-byte fields and two 8-byte ones: 24 + 16 = 40.
    Put(head, std::uint32_t{40});  // this header's size
    Put(head, kMachineX86_64);
    Put(head, std::uint32_t{0});
    Put(head, std::uint32_t(getpid()));
    Put(head, Now());
    Put(head, std::uint64_t{0});
    // perf finds the file through this executable mapping of it, which stays.
    if (std::fwrite(head.data(), 1, head.size(), f) != head.size() || std::fflush(f) != 0 ||
        mmap(nullptr, head.size(), PROT_READ | PROT_EXEC, MAP_PRIVATE, fileno(f), 0) ==
            MAP_FAILED) {
        std::fclose(f);
        return false;
    }
    Dump = f;
    SymbolName = std::move(SymbolOf);
    return true;
}

void PerfBlockMade(uint Pc, const void* Code, std::size_t Size) {
    if (!Dump) return;
    char address[32];
    std::snprintf(address, sizeof address, "guest 0x%08x", Pc);
    std::string name = address;
    // Calling an empty std::function would throw, so a null one leaves just the address as the
    // name.
    if (SymbolName)
        if (const std::string symbol = SymbolName(Pc); !symbol.empty()) name += " " + symbol;
    std::vector<unsigned char> r;
    const auto code = reinterpret_cast<std::uintptr_t>(Code);
    Put(r, kCodeLoad);
    // 16 for kind, size and time, 40 for the ids, addresses, code size and index. A 16-character
    // name with 100 bytes of code gives 16 + 40 + 16 + 1 + 100 = 173.
    Put(r, std::uint32_t(16 + 40 + name.size() + 1 + Size));
    Put(r, Now());
    Put(r, std::uint32_t(getpid()));
    Put(r, std::uint32_t(syscall(SYS_gettid)));
    Put(r, std::uint64_t(code));
    Put(r, std::uint64_t(code));
    Put(r, std::uint64_t(Size));
    Put(r, CodeIndex++);
    Append(r, name.c_str(), name.size() + 1);  // with its NUL
    // The bytes themselves are kept, as a flush lets later blocks reuse this address.
    Append(r, Code, Size);
    std::fwrite(r.data(), 1, r.size(), Dump);
    std::fflush(Dump);
}

#else

bool StartPerfDump(const std::string&, GuestSymbolName) { return false; }
void PerfBlockMade(uint, const void*, std::size_t) {}

#endif
