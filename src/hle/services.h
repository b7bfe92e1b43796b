// The console's system services at the level of their calls: the one table of
// every service a PSP program can import (library, function name, NID, handler,
// argument shape). Binding a program's imports, --trace's view of a call, GDB's
// view of a stub and varnek-run --list-services all derive from it.
//
// A handler is a plain function whose parameters are the call's arguments, typed:
//   uint32_t / int32_t   one argument register
//   uint64_t / int64_t   a register pair, aligned to an even register (a2:a3 after a0)
//   GuestAddress         one argument register holding a guest pointer (shown in hex)
// taken in turn from a0-a3, t0-t3 and then the stack words at sp. Its result goes to
// v0 (32-bit) or v0:v1 (64-bit, low word in v0); a void handler leaves both alone.
// Service<&Handler>("name") marshals all of it from the handler's type alone.
//
// A library's rows live in its own file (src/hle/<library>.cpp):
//
//   namespace {
//   int32_t sceKernelStdout() { return 1; }
//   constexpr ServiceEntry kEntries[] = {Service<&sceKernelStdout>("sceKernelStdout")};
//   }  // namespace
//   const ServiceLibrary Library_StdioForUser{"StdioForUser", kEntries};
//
// (the file includes hle/libraries.h, whose declaration gives the row list its
// external linkage) and the library is named once in VARNEK_SERVICE_LIBRARIES there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/cpu.h"
#include "core/memory.h"
#include "types.h"

// A guest pointer argument.
struct GuestAddress {
    uint value;
};

// How --trace shows an argument or a result.
enum class ArgKind : std::uint8_t { Word, Signed, Wide, SignedWide, Address, None };

inline constexpr unsigned kMaxServiceArgs = 10;

struct ServiceShape {
    std::array<ArgKind, kMaxServiceArgs> args{};
    std::array<std::uint8_t, kMaxServiceArgs> slots{};  // first argument word of each
    std::uint8_t count = 0;
    ArgKind result = ArgKind::None;
};

using ServiceHandler = void (*)();

struct ServiceEntry {
    const char* name;
    ServiceHandler call;
    ServiceShape shape;
};

struct ServiceLibrary {
    const char* name;
    std::span<const ServiceEntry> entries;
};

namespace service_detail {

template <typename T>
constexpr ArgKind KindOf() {
    if constexpr (std::is_same_v<T, GuestAddress>) return ArgKind::Address;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return ArgKind::Word;
    else if constexpr (std::is_same_v<T, std::int32_t>) return ArgKind::Signed;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return ArgKind::Wide;
    else if constexpr (std::is_same_v<T, std::int64_t>) return ArgKind::SignedWide;
    else if constexpr (std::is_void_v<T>) return ArgKind::None;
    else static_assert(sizeof(T) == 0, "a service argument is a 32- or 64-bit integer or GuestAddress");
}

constexpr bool IsWide(ArgKind k) { return k == ArgKind::Wide || k == ArgKind::SignedWide; }

// Argument word i: a0-a3, t0-t3, then the stack.
inline uint ArgWord(unsigned i) { return i < 8 ? regs[4 + i] : uRead32(regs[29] + 4 * (i - 8)); }

template <typename R, typename... A>
constexpr ServiceShape ShapeOf(R (*)(A...)) {
    static_assert(sizeof...(A) <= kMaxServiceArgs);
    ServiceShape s;
    s.result = KindOf<R>();
    const ArgKind kinds[] = {KindOf<A>()..., ArgKind::None};
    unsigned word = 0;
    for (unsigned i = 0; i < sizeof...(A); ++i) {
        if (IsWide(kinds[i])) word += word & 1;
        s.args[i] = kinds[i];
        s.slots[i] = static_cast<std::uint8_t>(word);
        word += IsWide(kinds[i]) ? 2 : 1;
    }
    s.count = sizeof...(A);
    return s;
}

template <typename T>
T Take(unsigned Slot) {
    if constexpr (std::is_same_v<T, GuestAddress>) return GuestAddress{ArgWord(Slot)};
    else if constexpr (sizeof(T) == 8)
        return static_cast<T>(std::uint64_t{ArgWord(Slot)} | std::uint64_t{ArgWord(Slot + 1)} << 32);
    else return static_cast<T>(ArgWord(Slot));
}

template <auto F, typename R, typename... A, std::size_t... I>
void Invoke(R (*)(A...), std::index_sequence<I...>) {
    constexpr ServiceShape shape = ShapeOf(F);
    if constexpr (std::is_void_v<R>) {
        F(Take<A>(shape.slots[I])...);
    } else {
        const R r = F(Take<A>(shape.slots[I])...);
        regs[2] = static_cast<uint>(static_cast<std::uint64_t>(r));
        if constexpr (sizeof(R) == 8) regs[3] = static_cast<uint>(static_cast<std::uint64_t>(r) >> 32);
    }
}

template <auto F, typename R, typename... A>
void Marshal(R (*f)(A...)) {
    Invoke<F>(f, std::index_sequence_for<A...>{});
}

template <auto F>
void Call() {
    Marshal<F>(F);
}

}  // namespace service_detail

template <auto F>
constexpr ServiceEntry Service(const char* Name) {
    return {Name, &service_detail::Call<F>, service_detail::ShapeOf(F)};
}

// ---- The table, derived.

// The NID of a function name: the first four bytes of its SHA-1, little-endian.
uint NidOf(std::string_view Name);

// A service of the table, as binding and listing see it.
struct ServiceInfo {
    const char* library;
    const ServiceEntry* entry;
    uint nid;
};

// Every service, sorted by library then name.
const std::vector<ServiceInfo>& AllServices();

// The service a library exports under a NID; null if the table lacks it.
const ServiceInfo* FindService(std::string_view Library, uint Nid);

// The name a NID stands for when the table has it in any library (for the line that
// names an import the table lacks); empty otherwise.
std::string KnownNameOf(uint Nid);

// The lines of varnek-run --list-services: "LIBRARY 0xNNNNNNNN NAME".
std::string ServiceListing();

// ---- Calls: the SYSCALL codes that a program's binding hands out.
//
// Each import of a placed program is given a code, and the stub's SYSCALL carries it.
// A code stands for a service of the table or for an import it lacks (which ends
// the run when called). Codes start above those a bare guest image uses, so that
// SYSCALLs of anything else keep the core's own path.
inline constexpr uint kFirstServiceCode = 0x1000;

struct BoundImport {
    std::string library;
    uint nid;
    const ServiceInfo* service;  // null: the table lacks it
};

// Forgets every code handed out (a new program is being placed).
void ClearBoundImports();
// The code for Library's NID, handing out a new one the first time.
uint BindImport(std::string_view Library, uint Nid);
// What a code stands for; null for a code not handed out.
const BoundImport* BoundImportOf(uint Code);
std::span<const BoundImport> BoundImports();

// A code for one of the kernel's own calls (a thread's end, a callback's return), which
// its trampolines in guest memory use; bound after ClearBoundImports, like an import.
uint BindInternal(const char* Name, ServiceHandler Handler);

// The imports bound so far (not the kernel's own calls), in the order of their codes,
// and binding them again in that order, so that every code means what it meant.
std::vector<ubyte> SaveBoundImports();
bool LoadBoundImports(const std::vector<ubyte>& Bytes);

// Runs the service a code stands for on the CPU thread, as the core's SYSCALL hook:
// false (the core's own SYSCALL path follows) for a code not handed out.
bool CallService(uint Code);

// What happens around each call, set by the OS layer: Before sees the call (the
// trace); After runs once its result is in v0/v1 (the scheduler switches threads
// there); Unbound runs for an import the table lacks.
struct ServiceObservers {
    void (*before)(const BoundImport&) = nullptr;
    void (*after)(const BoundImport&) = nullptr;
    void (*unbound)(const BoundImport&) = nullptr;
};
void SetServiceObservers(const ServiceObservers& Observers);
ServiceObservers CurrentServiceObservers();

// A tracer of calls: Before with the call's arguments in the registers, After with its
// result in v0/v1 (before any thread switch). Null for none.
void SetServiceTracer(void (*Before)(const BoundImport&), void (*After)(const BoundImport&));

// One line for a call: "name(arg, ...)", the arguments read from the registers as its
// shape says; and its result "= value".
std::string FormatServiceCall(const BoundImport& B);
std::string FormatServiceResult(const BoundImport& B);

// Installs CallService as the core's SYSCALL hook, or takes it away.
void InstallServices(bool On);
