// Fields of an instruction word, cut out where an instruction uses them.
#pragma once

#include <cstdint>

#include "types.h"

constexpr uint opcode(uint op) { return op >> 26; }
constexpr uint rs(uint op) { return (op >> 21) & 31; }
constexpr uint rt(uint op) { return (op >> 16) & 31; }
constexpr uint rd(uint op) { return (op >> 11) & 31; }
constexpr uint sa(uint op) { return (op >> 6) & 31; }
constexpr uint funct(uint op) { return op & 63; }
constexpr uint uimm(uint op) { return op & 0xFFFF; }
constexpr uint simm(uint op) { return static_cast<uint>(static_cast<std::int16_t>(op & 0xFFFF)); }
constexpr uint target(uint op) { return op & 0x03FFFFFF; }
constexpr uint code(uint op) { return (op >> 6) & 0xFFFFF; }

// The coprocessor layout names the same positions after its registers.
constexpr uint ft(uint op) { return rt(op); }
constexpr uint fs(uint op) { return rd(op); }
constexpr uint fd(uint op) { return sa(op); }

// A register word read as two's complement.
constexpr std::int32_t sgn(uint v) { return static_cast<std::int32_t>(v); }
