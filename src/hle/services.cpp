// The table derived from the libraries' rows, the codes handed out to a program's
// imports, and the SYSCALL hook that calls them.
#include "hle/services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "hle/libraries.h"
#include "hle/sha1.h"

namespace {

#define VARNEK_LIBRARY_POINTER(Name) &Library_##Name,
const ServiceLibrary* const kLibraries[] = {VARNEK_SERVICE_LIBRARIES(VARNEK_LIBRARY_POINTER)};
#undef VARNEK_LIBRARY_POINTER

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

}  // namespace

uint NidOf(std::string_view Name) {
    const auto d = Sha1(Name);
    return uint{d[0]} | uint{d[1]} << 8 | uint{d[2]} << 16 | uint{d[3]} << 24;
}

const std::vector<ServiceInfo>& AllServices() {
    static const std::vector<ServiceInfo> table = BuildTable();
    return table;
}

const ServiceInfo* FindService(std::string_view Library, uint Nid) {
    for (const ServiceInfo& s : AllServices())
        if (s.nid == Nid && Library == s.library) return &s;
    return nullptr;
}

std::string KnownNameOf(uint Nid) {
    for (const ServiceInfo& s : AllServices())
        if (s.nid == Nid) return s.entry->name;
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

void ClearBoundImports() {
    Bound.clear();
    CodeOfImport.clear();
}

uint BindImport(std::string_view Library, uint Nid) {
    const auto key = std::make_pair(std::string(Library), Nid);
    if (const auto it = CodeOfImport.find(key); it != CodeOfImport.end()) return it->second;
    const uint code = kFirstServiceCode + static_cast<uint>(Bound.size());
    Bound.push_back({key.first, Nid, FindService(Library, Nid)});
    CodeOfImport.emplace(key, code);
    return code;
}

const BoundImport* BoundImportOf(uint Code) {
    if (Code < kFirstServiceCode || Code - kFirstServiceCode >= Bound.size()) return nullptr;
    return &Bound[Code - kFirstServiceCode];
}

std::span<const BoundImport> BoundImports() { return Bound; }

bool CallService(uint Code) {
    const BoundImport* b = BoundImportOf(Code);
    if (!b) return false;
    if (Observers.before) Observers.before(*b);
    if (!b->service) {
        if (Observers.unbound) Observers.unbound(*b);
        return true;
    }
    b->service->entry->call();
    if (Observers.after) Observers.after(*b);
    return true;
}

void SetServiceObservers(const ServiceObservers& O) { Observers = O; }

void InstallServices(bool On) { SetSyscallHook(On ? &CallService : nullptr); }
