// sceGe_user: the graphics engine's memory. The display-list calls come with the
// graphics engine; until then a program that makes one stops as an unimplemented
// service.
#include "core/memory.h"
#include "hle/libraries.h"

namespace {

uint32_t sceGeEdramGetAddr() { return vidm_base; }
uint32_t sceGeEdramGetSize() { return vidm_mask + 1; }

constexpr ServiceEntry kEntries[] = {
    Service<&sceGeEdramGetAddr>("sceGeEdramGetAddr"),
    Service<&sceGeEdramGetSize>("sceGeEdramGetSize"),
};

}  // namespace

const ServiceLibrary Library_sceGe_user{"sceGe_user", kEntries};
