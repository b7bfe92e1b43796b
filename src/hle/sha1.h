// SHA-1 of a byte string: the system names its services by the first four bytes of
// the digest of the function's name.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

std::array<std::uint8_t, 20> Sha1(std::string_view Bytes);
