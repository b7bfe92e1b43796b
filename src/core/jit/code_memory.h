// The translator's code memory: one region seen through two views of the same
// pages, one writable and one executable, so that no page is ever writable and
// executable at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct CodeMemory {
    std::uint8_t* write = nullptr;          // where code is written
    const std::uint8_t* execute = nullptr;  // where the same bytes run
    std::size_t size = 0;

    // The executable address of a byte written at Written.
    const std::uint8_t* ExecutableOf(const std::uint8_t* Written) const {
        return execute + (Written - write);
    }
};

// Maps Size bytes twice; false if the host refuses.
bool MapCodeMemory(CodeMemory& Memory, std::size_t Size);
