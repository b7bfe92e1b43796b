// sceRtc: the real-time clock's ticks (microseconds since year 1) from the run's date.
#include "hle/libraries.h"
#include "hle/time.h"

namespace {

// Microseconds from 0001-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 62135596800000000ull;

uint32_t sceRtcGetTickResolution() { return 1000000; }

int32_t sceRtcGetCurrentTick(GuestAddress Tick) {
    const std::uint64_t t = kUnixEpochTicks + hle::UnixMicroseconds();
    uWrite32(Tick.value, static_cast<uint>(t));
    uWrite32(Tick.value + 4, static_cast<uint>(t >> 32));
    return 0;
}

constexpr ServiceEntry kEntries[] = {
    Service<&sceRtcGetCurrentTick>("sceRtcGetCurrentTick"),
    Service<&sceRtcGetTickResolution>("sceRtcGetTickResolution"),
};

}  // namespace

const ServiceLibrary Library_sceRtc{"sceRtc", kEntries};
