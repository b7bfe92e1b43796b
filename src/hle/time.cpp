/*
 * Keeps the run's start date and adds the virtual clock to it for the current time; ParseDate
 * turns date text into the same unit, seconds since 1970.
 */
#include "hle/time.h"

#include <cstdio>

#include "hle/kernel/kernel.h"

namespace hle {

namespace {
std::int64_t Start = kDefaultUnixSeconds;

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count to the year before, so a leap day comes last and shifts no later
    // month.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, April 1 gives (153 + 2) / 5 = 31 days.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
}  // namespace

void SetStartDate(std::int64_t S) { Start = S; }
std::int64_t StartDate() { return Start; }
std::uint64_t UnixMicroseconds() {
    return static_cast<std::uint64_t>(Start) * 1000000 + NowMicroseconds();
}

std::optional<std::int64_t> ParseDate(const std::string& Text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    const int n =
        std::sscanf(Text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    // A seventh conversion means trailing text; the length refuses unpadded fields such as
    // "2026-1-1".
    if (!(n == 3 && Text.size() == 10) && !(n == 6 && Text.size() == 19)) return std::nullopt;
    if (y < 1970 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 59 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    return DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
           h * 3600 + mi * 60 + s;
}

}  // namespace hle
