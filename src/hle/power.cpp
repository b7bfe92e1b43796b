// scePower: the clock rates (the CPU's sets the virtual clock's rate) and the battery,
// which is always full and on the mains.
#include "hle/kernel/kernel.h"
#include "hle/libraries.h"

namespace {

int32_t BusMhz = 111;

int32_t SetClock(int32_t Cpu, int32_t Bus) {
    if (Cpu < 1 || Cpu > 333 || Bus < 1 || Bus > 166)
        return static_cast<int32_t>(hle::kErrorIllegalArgument);
    hle::SetCpuHz(static_cast<uint>(Cpu) * 1000000);
    BusMhz = Bus;
    return 0;
}
int32_t scePowerSetClockFrequency(int32_t Pll, int32_t Cpu, int32_t Bus) {
    (void)Pll;
    return SetClock(Cpu, Bus);
}
int32_t scePowerSetCpuClockFrequency(int32_t Cpu) { return SetClock(Cpu, BusMhz); }
int32_t scePowerSetBusClockFrequency(int32_t Bus) {
    return SetClock(static_cast<int32_t>(hle::CpuHz() / 1000000), Bus);
}
int32_t scePowerGetCpuClockFrequency() { return static_cast<int32_t>(hle::CpuHz() / 1000000); }
int32_t scePowerGetCpuClockFrequencyInt() { return scePowerGetCpuClockFrequency(); }
int32_t scePowerGetBusClockFrequency() { return BusMhz; }
int32_t scePowerGetBusClockFrequencyInt() { return BusMhz; }
int32_t scePowerRegisterCallback(int32_t, int32_t) { return 0; }
int32_t scePowerUnregisterCallback(int32_t) { return 0; }
int32_t scePowerIsPowerOnline() { return 1; }
int32_t scePowerIsBatteryExist() { return 1; }
int32_t scePowerIsBatteryCharging() { return 0; }
int32_t scePowerGetBatteryLifePercent() { return 100; }
int32_t scePowerIsLowBattery() { return 0; }
int32_t scePowerTick(int32_t) { return 0; }

constexpr ServiceEntry kEntries[] = {
    Service<&scePowerGetBatteryLifePercent>("scePowerGetBatteryLifePercent"),
    Service<&scePowerGetBusClockFrequency>("scePowerGetBusClockFrequency"),
    Service<&scePowerGetBusClockFrequencyInt>("scePowerGetBusClockFrequencyInt"),
    Service<&scePowerGetCpuClockFrequency>("scePowerGetCpuClockFrequency"),
    Service<&scePowerGetCpuClockFrequencyInt>("scePowerGetCpuClockFrequencyInt"),
    Service<&scePowerIsBatteryCharging>("scePowerIsBatteryCharging"),
    Service<&scePowerIsBatteryExist>("scePowerIsBatteryExist"),
    Service<&scePowerIsLowBattery>("scePowerIsLowBattery"),
    Service<&scePowerIsPowerOnline>("scePowerIsPowerOnline"),
    Service<&scePowerRegisterCallback>("scePowerRegisterCallback"),
    Service<&scePowerSetBusClockFrequency>("scePowerSetBusClockFrequency"),
    Service<&scePowerSetClockFrequency>("scePowerSetClockFrequency"),
    Service<&scePowerSetCpuClockFrequency>("scePowerSetCpuClockFrequency"),
    Service<&scePowerTick>("scePowerTick"),
    Service<&scePowerUnregisterCallback>("scePowerUnregisterCallback"),
};

}  // namespace

const ServiceLibrary Library_scePower{"scePower", kEntries};
