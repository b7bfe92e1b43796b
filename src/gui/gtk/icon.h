// The program icon's pictures, PNG files built into the program (64, 48, 32 and 16
// pixels, in this order).
#pragma once

#include <cstddef>

struct IconImage {
    const unsigned char* data;
    std::size_t size;
};

inline constexpr int kIconImageCount = 4;
extern const IconImage kIconImages[kIconImageCount];
