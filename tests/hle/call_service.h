// Calls a service of the table as a program's SYSCALL would: the argument words in
// a0-a3 and t0-t3, the result read from v0:v1.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/cpu.h"
#include "core/memory.h"
#include "hle/services.h"

inline std::uint64_t CallService(const char* Library, const char* Name,
                                 std::initializer_list<uint> Words) {
    const ServiceInfo* service = FindService(Library, NidOf(Name));
    EXPECT_NE(service, nullptr) << Library << " " << Name << " is not in the table";
    if (!service) return 0;
    unsigned i = 0;
    for (uint word : Words) regs[4 + i++] = word;
    regs[2] = regs[3] = 0xDEADBEEF;
    service->entry->call();
    return std::uint64_t{regs[2]} | std::uint64_t{regs[3]} << 32;
}

// The 32-bit result of a call.
inline uint Call32(const char* Library, const char* Name, std::initializer_list<uint> Words) {
    return static_cast<uint>(CallService(Library, Name, Words));
}

inline void PutGuestString(uint Address, const std::string& Text) {
    for (std::size_t i = 0; i <= Text.size(); ++i)
        uWrite8(Address + static_cast<uint>(i), i < Text.size() ? static_cast<ubyte>(Text[i]) : 0);
}

inline std::string GuestBytes(uint Address, uint Length) {
    std::string bytes;
    for (uint i = 0; i < Length; ++i) bytes += static_cast<char>(uRead8(Address + i));
    return bytes;
}
