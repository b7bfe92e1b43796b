#include "core/jit/code_memory.h"

#if defined(__linux__) && defined(__x86_64__)
#include <sys/mman.h>
#include <unistd.h>

// An anonymous memory file mapped once for writing and once for executing.
bool MapCodeMemory(CodeMemory& Memory, std::size_t Size) {
    const int fd = memfd_create("varnek-code", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, static_cast<off_t>(Size)) == 0;
    void* w = ok ? mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    void* x = w != MAP_FAILED ? mmap(nullptr, Size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0)
                              : MAP_FAILED;
    close(fd);
    if (w == MAP_FAILED || x == MAP_FAILED) {
        if (w != MAP_FAILED) munmap(w, Size);
        return false;
    }
    Memory.write = static_cast<std::uint8_t*>(w);
    Memory.execute = static_cast<const std::uint8_t*>(x);
    Memory.size = Size;
    return true;
}

#elif defined(_WIN32) && defined(__x86_64__)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// A section backed by the paging file, viewed once for writing and once for
// executing; the views keep it alive once its handle is closed.
bool MapCodeMemory(CodeMemory& Memory, std::size_t Size) {
    const auto size = static_cast<std::uint64_t>(Size);
    HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE,
                           static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
    if (!section) return false;
    void* w = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, Size);
    void* x = w ? MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_EXECUTE, 0, 0, Size) : nullptr;
    CloseHandle(section);
    if (!w || !x) {
        if (w) UnmapViewOfFile(w);
        return false;
    }
    Memory.write = static_cast<std::uint8_t*>(w);
    Memory.execute = static_cast<const std::uint8_t*>(x);
    Memory.size = Size;
    return true;
}

#else

bool MapCodeMemory(CodeMemory&, std::size_t) { return false; }

#endif
