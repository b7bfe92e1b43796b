// Small helpers the services share for guest memory.
#pragma once

#include <string>

#include "core/memory.h"
#include "hle/services.h"

namespace hle {

// A NUL-ended guest string of at most Max bytes (longer ones are cut).
inline std::string GuestString(uint Address, std::size_t Max = 256) {
    std::string s;
    if (!Address) return s;
    for (; s.size() < Max; ++Address) {
        const char c = static_cast<char>(uRead8(Address));
        if (!c) break;
        s += c;
    }
    return s;
}
inline std::string GuestString(GuestAddress A, std::size_t Max = 256) {
    return GuestString(A.value, Max);
}

inline void WriteGuestString(uint Address, const std::string& S, std::size_t Room) {
    if (Room == 0) return;
    const std::size_t n = std::min(S.size(), Room - 1);
    for (std::size_t i = 0; i < n; ++i)
        uWrite8(Address + static_cast<uint>(i), static_cast<ubyte>(S[i]));
    for (std::size_t i = n; i < Room; ++i) uWrite8(Address + static_cast<uint>(i), 0);
}

}  // namespace hle
