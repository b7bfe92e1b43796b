// The table derived from the libraries' rows, the codes handed out to a program's
// imports, and the SYSCALL hook that calls them.
#include "hle/services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "hle/libraries.h"
#include "hle/kernel/bytes.h"
#include "hle/sha1.h"

namespace {

// Gives programs numbered access to the services. The libraries' rows are flattened once into a
// sorted table whose NIDs are computed from the function names. BindInternal and BindImport append
// to Bound, and an element's index there plus kFirstServiceCode is its code. CallService turns a
// SYSCALL's code back into that element and runs its handler between the tracer and the observers.
// Because a code is a position, ClearBoundImports must come before a new program's bindings, and a
// saved list must be bound again in the same order.
#define VARNEK_LIBRARY_POINTER(Name) &Library_##Name,
const ServiceLibrary* const kLibraries[] = {VARNEK_SERVICE_LIBRARIES(VARNEK_LIBRARY_POINTER)};
#undef VARNEK_LIBRARY_POINTER

// Each row keeps a pointer to its library's own entry, not a copy. The names are C strings, so the
// sort needs strcmp; comparing with < would order them by address.
std::vector<ServiceInfo> BuildTable() {
    std::vector<ServiceInfo> all;
    for (const ServiceLibrary* library : kLibraries)
        for (const ServiceEntry& e : library->entries) all.push_back({library->name, &e, NidOf(e.name)});
    std::sort(all.begin(), all.end(), [](const ServiceInfo& a, const ServiceInfo& b) {
        const int byLibrary = std::strcmp(a.library, b.library);
        return byLibrary != 0 ? byLibrary < 0 : std::strcmp(a.entry->name, b.entry->name) < 0;
    });
    return all;
}

// Written only while no loop executes (a program being placed), read by the hook.
std::vector<BoundImport> Bound;
std::map<std::pair<std::string, uint>, uint> CodeOfImport;
ServiceObservers Observers;
void (*TraceBefore)(const BoundImport&) = nullptr;
void (*TraceAfter)(const BoundImport&) = nullptr;
// The kernel's own calls, kept where their addresses stay put.
std::deque<ServiceEntry> InternalEntries;
// A deque's push_back leaves existing elements in place, so the pointers held in Bound stay good
// as more calls are added; a vector could move them.
std::deque<ServiceInfo> InternalInfos;

}  // namespace

// The digest bytes are joined lowest first. The SHA-1 of "abc" starts A9 99 3E 36, so its NID is
// 0x363E99A9.
uint NidOf(std::string_view Name) {
    const auto d = Sha1(Name);
    return uint{d[0]} | uint{d[1]} << 8 | uint{d[2]} << 16 | uint{d[3]} << 24;
}

const std::vector<ServiceInfo>& AllServices() {
    // Built on the first call and constant afterwards, so pointers to its elements, such as those
    // FindService returns, can be kept.
    static const std::vector<ServiceInfo> table = BuildTable();
    return table;
}

const ServiceInfo* FindService(std::string_view Library, uint Nid) {
    for (const ServiceInfo& s : AllServices())
        if (s.nid == Nid && Library == s.library) return &s;
    return nullptr;
}

// Functions programs import that the table does not implement yet, named so that the
// line of a program that calls one can say which it is.
constexpr const char* kKnownUnimplemented[] = {
    "sceGeListEnQueue", "sceGeListEnQueueHead", "sceGeListUpdateStallAddr", "sceGeListSync", "sceGeDrawSync",
    "sceGeSetCallback", "sceGeUnsetCallback", "sceGeListDeQueue", "sceGeBreak", "sceGeContinue",
    "sceNetInetClose", "sceNetInetRecv", "sceNetInetSend", "sceNetInetGetErrno", "sceNetInetSocket",
    "sceNetInetConnect", "sceIoOpen", "sceIoClose", "sceIoRead", "sceIoWrite", "sceIoLseek", "sceIoDopen",
    "sceIoDread", "sceIoDclose", "sceIoChdir", "sceIoGetstat", "sceIoRemove", "sceIoRename", "sceIoMkdir",
    "sceIoRmdir", "sceKernelMaxFreeMemSize", "sceKernelAllocPartitionMemory", "sceKernelFreePartitionMemory",
    "sceKernelGetBlockHeadAddr", "sceKernelTotalFreeMemSize", "sceAudioChReserve", "sceAudioOutputBlocking",
    "sceAudioOutputPannedBlocking", "sceAudioChRelease", "sceKernelLoadModule", "sceKernelStartModule",
};

// Ignores the library, so a name is found even when the import asked for it under another one. The
// unimplemented names are hashed on each lookup that the table does not answer.
std::string KnownNameOf(uint Nid) {
    for (const ServiceInfo& s : AllServices())
        if (s.nid == Nid) return s.entry->name;
    for (const char* name : kKnownUnimplemented)
        if (NidOf(name) == Nid) return name;
    return {};
}

std::string ServiceListing() {
    std::string out;
    for (const ServiceInfo& s : AllServices()) {
        char nid[16];
        std::snprintf(nid, sizeof nid, "0x%08X", s.nid);
        out += std::string(s.library) + " " + nid + " " + s.entry->name + "\n";
    }
    return out;
}

// Bound points into InternalInfos, which points into InternalEntries, so they are emptied
// together. The next binding gets 0x1000 again.
void ClearBoundImports() {
    Bound.clear();
    CodeOfImport.clear();
    InternalEntries.clear();
    InternalInfos.clear();
}

// Adds nothing to CodeOfImport, so binding the same name twice gives two codes, unlike BindImport.
uint BindInternal(const char* Name, ServiceHandler Handler) {
    InternalEntries.push_back({Name, Handler, {}});
    InternalInfos.push_back({"(kernel)", &InternalEntries.back(), 0});
    const uint code = kFirstServiceCode + static_cast<uint>(Bound.size());
    Bound.push_back({"(kernel)", 0, &InternalInfos.back()});
    return code;
}

uint BindImport(std::string_view Library, uint Nid) {
    const auto key = std::make_pair(std::string(Library), Nid);
    if (const auto it = CodeOfImport.find(key); it != CodeOfImport.end()) return it->second;
    const uint code = kFirstServiceCode + static_cast<uint>(Bound.size());
    // The service is null when the table lacks the import. It still gets a code, so the failure
    // shows only if the program calls it.
    Bound.push_back({key.first, Nid, FindService(Library, Nid)});
    CodeOfImport.emplace(key, code);
    return code;
}

const BoundImport* BoundImportOf(uint Code) {
    // The lower bound is tested first because the unsigned subtraction would wrap. With three
    // bindings, 0x1000 to 0x1002 are found and 0x1003 gives null.
    if (Code < kFirstServiceCode || Code - kFirstServiceCode >= Bound.size()) return nullptr;
    return &Bound[Code - kFirstServiceCode];
}

std::span<const BoundImport> BoundImports() { return Bound; }

std::vector<ubyte> SaveBoundImports() {
    hle::ByteWriter w;
    w.Put(static_cast<std::uint32_t>(Bound.size()));
    for (const BoundImport& b : Bound) {
        w.PutString(b.library);
        w.Put(b.nid);
    }
    return w.Take();
}

// The kernel's own calls are bound again by the kernel first (they come first); the
// rest must name the same libraries and NIDs as were bound before.
bool LoadBoundImports(const std::vector<ubyte>& Bytes) {
    hle::ByteReader r(Bytes);
    std::uint32_t n = 0;
    // Limits the count to 1048576 before anything is read by it. A count below what is already
    // bound cannot match either.
    if (!r.Get(n) || n > 1 << 20 || n < Bound.size()) return false;
    std::vector<std::pair<std::string, uint>> imports;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string library;
        uint nid = 0;
        if (!r.GetString(library, 256) || !r.Get(nid)) return false;
        imports.emplace_back(std::move(library), nid);
    }
    // Up to here only the local list was filled, so truncated or overlong bytes leave the bindings
    // as they were.
    if (!r.AtEnd()) return false;
    for (std::size_t i = 0; i < Bound.size(); ++i)
        if (imports[i].first != Bound[i].library) return false;
    for (std::size_t i = Bound.size(); i < imports.size(); ++i) BindImport(imports[i].first, imports[i].second);
    // BindImport folds a repeated pair into one code, which would shift the later ones. With 2
    // already bound and 5 saved, one repeat among the last three leaves 4, and the load fails.
    return Bound.size() == imports.size();
}

bool CallService(uint Code) {
    const BoundImport* b = BoundImportOf(Code);
    if (!b) return false;
    if (TraceBefore) TraceBefore(*b);
    if (Observers.before) Observers.before(*b);
    if (!b->service) {
        // Still returns true, since the code was handed out and the core must not take its own
        // path. The after hooks are skipped because no result exists.
        if (Observers.unbound) Observers.unbound(*b);
        return true;
    }
    b->service->entry->call();
    // Runs ahead of the after observer, which may switch threads and so replace the registers
    // holding the result.
    if (TraceAfter) TraceAfter(*b);
    if (Observers.after) Observers.after(*b);
    return true;
}

void SetServiceObservers(const ServiceObservers& O) { Observers = O; }
ServiceObservers CurrentServiceObservers() { return Observers; }

void SetServiceTracer(void (*Before)(const BoundImport&), void (*After)(const BoundImport&)) {
    TraceBefore = Before;
    TraceAfter = After;
}

namespace {

// Narrow kinds are cut to 32 bits first, so 0xFFFFFFFF prints as -1 when signed. The longest
// 64-bit decimal has 20 characters and fits the buffer.
std::string FormatValue(ArgKind K, std::uint64_t V) {
    char t[32];
    switch (K) {
        case ArgKind::Signed: std::snprintf(t, sizeof t, "%d", static_cast<int>(static_cast<uint>(V))); break;
        case ArgKind::Wide: std::snprintf(t, sizeof t, "%llu", static_cast<unsigned long long>(V)); break;
        case ArgKind::SignedWide: std::snprintf(t, sizeof t, "%lld", static_cast<long long>(V)); break;
        case ArgKind::Word: std::snprintf(t, sizeof t, "%u", static_cast<uint>(V)); break;
        default: std::snprintf(t, sizeof t, "0x%08x", static_cast<uint>(V)); break;
    }
    return t;
}

}  // namespace

std::string FormatServiceCall(const BoundImport& B) {
    char nid[16];
    std::snprintf(nid, sizeof nid, "0x%08X", B.nid);
    if (!B.service) return B.library + " " + nid + "()";
    const ServiceShape& s = B.service->entry->shape;
    std::string out = std::string(B.service->entry->name) + "(";
    for (unsigned i = 0; i < s.count; ++i) {
        const bool wide = s.args[i] == ArgKind::Wide || s.args[i] == ArgKind::SignedWide;
        // Reads the live registers, so it must run before the handler. For a 32-bit then a 64-bit
        // argument the slots are 0 and 2: a0, then a2 with a3 as the high word.
        std::uint64_t v = service_detail::ArgWord(s.slots[i]);
        if (wide) v |= std::uint64_t{service_detail::ArgWord(s.slots[i] + 1u)} << 32;
        out += (i ? ", " : "") + FormatValue(s.args[i], v);
    }
    return out + ")";
}

std::string FormatServiceResult(const BoundImport& B) {
    if (!B.service) return "";
    const ArgKind r = B.service->entry->shape.result;
    if (r == ArgKind::None) return "";
    std::uint64_t v = regs[2];
    if (r == ArgKind::Wide || r == ArgKind::SignedWide) v |= std::uint64_t{regs[3]} << 32;
    // Error codes read best in hex.
    return "= " + FormatValue(r == ArgKind::Signed && static_cast<int>(regs[2]) < 0 ? ArgKind::Address : r, v);
}

void InstallServices(bool On) { SetSyscallHook(On ? &CallService : nullptr); }
