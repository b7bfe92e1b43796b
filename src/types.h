// Shared integer types of the core interfaces.
#pragma once

#include <cstdint>

using uint = std::uint32_t;
using ushort = std::uint16_t;
using ubyte = std::uint8_t;
using std::uintptr_t;
