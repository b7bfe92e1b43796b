// sceUtility: the system settings a program asks for.
#include "hle/libraries.h"

namespace {

// The ids of the settings and the values this console has.
struct Setting {
    int32_t id, value;
};
constexpr Setting kSettings[] = {
    {1, 0},  // nickname: not an integer
    {2, 0},  // adhoc channel: automatic
    {3, 0},  // wlan power save: off
    {4, 0},  // date format: YYYY/MM/DD
    {5, 0},  // time format: 24 hours
    {6, 0},  // time zone: UTC
    {7, 0},  // daylight saving: off
    {8, 1},  // language: English
    {9, 1},  // the button that confirms: cross
};

constexpr uint kErrorInvalidId = 0x80110103;

int32_t sceUtilityGetSystemParamInt(int32_t Id, GuestAddress Value) {
    for (const Setting& s : kSettings)
        if (s.id == Id && Id != 1) {
            uWrite32(Value.value, static_cast<uint>(s.value));
            return 0;
        }
    return static_cast<int32_t>(kErrorInvalidId);
}

constexpr ServiceEntry kEntries[] = {
    Service<&sceUtilityGetSystemParamInt>("sceUtilityGetSystemParamInt"),
};

}  // namespace

const ServiceLibrary Library_sceUtility{"sceUtility", kEntries};
