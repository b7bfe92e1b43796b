// The wall-clock date of a run: fixed at its start (--date, or a default), advanced by
// the virtual clock, so runs repeat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hle {

// 2026-01-01 00:00:00 UTC.
inline constexpr std::int64_t kDefaultUnixSeconds = 1767225600;

void SetStartDate(std::int64_t UnixSeconds);
std::int64_t StartDate();
// Microseconds since 1970 now: the start date plus the program's time.
std::uint64_t UnixMicroseconds();

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" (UTC) as seconds since 1970.
std::optional<std::int64_t> ParseDate(const std::string& Text);

}  // namespace hle
