// What the host lets this process have, for options that must stay within it.
#pragma once

#include <cstdint>

// The most memory this process can have, in bytes: the smaller of the physical
// memory and the address-space limit (POSIX's RLIMIT_AS); UINT64_MAX if unknown.
std::uint64_t MostMemoryBytes();
