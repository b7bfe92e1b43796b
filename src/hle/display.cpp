// sceDisplay: the mode, the frame buffer and the waits for the vertical blank.
#include "hle/display.h"

#include <cstring>

#include "hle/kernel/kernel.h"
#include "hle/libraries.h"

namespace hle {

namespace {

// Keeps the display mode and two descriptions of the frame buffer: set, the one the program asked
// for last, and shown, the one on display. sceDisplaySetFrameBuf writes set and, for an immediate
// change, shown too; otherwise the change waits in set until LatchFrameBuffer copies it over. The
// wait calls block the calling thread through the kernel. Display hands out State itself, so its
// callers see and can change the same data as the services.
DisplayState State;

constexpr uint kErrorInvalidMode = 0x80000107, kErrorInvalidFormat = 0x80000109;

int32_t sceDisplaySetMode(int32_t Mode, int32_t Width, int32_t Height) {
    State.mode = Mode;
    State.width = Width;
    State.height = Height;
    return 0;
}

// Each output is optional: an address of 0 is passed over and the call still succeeds.
int32_t sceDisplayGetMode(GuestAddress Mode, GuestAddress Width, GuestAddress Height) {
    if (Mode.value) uWrite32(Mode.value, static_cast<uint>(State.mode));
    if (Width.value) uWrite32(Width.value, static_cast<uint>(State.width));
    if (Height.value) uWrite32(Height.value, static_cast<uint>(State.height));
    return 0;
}

// The address 0 turns the display off; otherwise the stride is at least the width.
int32_t sceDisplaySetFrameBuf(GuestAddress Top, int32_t Stride, int32_t Format, int32_t Sync) {
    if (Format < 0 || Format > 3) return static_cast<int32_t>(kErrorInvalidFormat);
    // The stride must also be a multiple of 64, so 480 itself fails (7 * 64 + 32) and 512 is the
    // smallest accepted. With address 0 the stride is not checked, though the format above still
    // is.
    if (Top.value != 0 && (Stride < 480 || (Stride & 63) != 0))
        return static_cast<int32_t>(kErrorInvalidMode);
    State.set = {Top.value, static_cast<uint>(Stride), static_cast<uint>(Format)};
    // Sync 0 (immediate): shown at once.
    if (Sync == 0) State.shown = State.set;
    return 0;
}

// Reports set, so a program reads back its latest request even before it is shown.
int32_t sceDisplayGetFrameBuf(GuestAddress Top, GuestAddress Stride, GuestAddress Format, int32_t) {
    if (Top.value) uWrite32(Top.value, State.set.address);
    if (Stride.value) uWrite32(Stride.value, State.set.stride);
    if (Format.value) uWrite32(Format.value, State.set.format);
    return 0;
}

// Callbacks is handed to the kernel with the wait; it is the only difference between the plain and
// the CB services.
int32_t WaitVblank(bool Callbacks) {
    BlockCurrent(WaitKind::Vblank, 0, 0, Callbacks);
    return 0;
}
int32_t sceDisplayWaitVblankStart() { return WaitVblank(false); }
int32_t sceDisplayWaitVblankStartCB() { return WaitVblank(true); }
int32_t sceDisplayWaitVblank() { return WaitVblank(false); }
int32_t sceDisplayWaitVblankCB() { return WaitVblank(true); }
uint32_t sceDisplayGetVcount() { return static_cast<uint32_t>(VblankCount()); }
int32_t sceDisplayIsVblank() { return 0; }
// Microseconds since the last vertical blank began.
uint32_t sceDisplayGetCurrentHcount() {
    // Scales the time since the last blank by 286 / 16683, multiplying first because integer
    // division would lose the fraction: 1000 microseconds give 286000 / 16683 = 17. Below 16683
    // microseconds the result stays within 0 to 285.
    return static_cast<uint32_t>((NowMicroseconds() - VblankMicroseconds(VblankCount())) * 286 /
                                 16683);
}

constexpr ServiceEntry kEntries[] = {
    Service<&sceDisplayGetCurrentHcount>("sceDisplayGetCurrentHcount"),
    Service<&sceDisplayGetFrameBuf>("sceDisplayGetFrameBuf"),
    Service<&sceDisplayGetMode>("sceDisplayGetMode"),
    Service<&sceDisplayGetVcount>("sceDisplayGetVcount"),
    Service<&sceDisplayIsVblank>("sceDisplayIsVblank"),
    Service<&sceDisplaySetFrameBuf>("sceDisplaySetFrameBuf"),
    Service<&sceDisplaySetMode>("sceDisplaySetMode"),
    Service<&sceDisplayWaitVblank>("sceDisplayWaitVblank"),
    Service<&sceDisplayWaitVblankCB>("sceDisplayWaitVblankCB"),
    Service<&sceDisplayWaitVblankStart>("sceDisplayWaitVblankStart"),
    Service<&sceDisplayWaitVblankStartCB>("sceDisplayWaitVblankStartCB"),
};

}  // namespace

DisplayState& Display() { return State; }
void ResetDisplay() { State = {}; }
// Harmless to repeat: with no new request, set and shown are already equal.
void LatchFrameBuffer() { State.shown = State.set; }

// A raw copy of State, both buffer descriptions included, so a change still waiting to be shown is
// kept. DisplayState must stay trivially copyable for this.
std::vector<ubyte> SaveDisplay() {
    std::vector<ubyte> b(sizeof State);
    std::memcpy(b.data(), &State, sizeof State);
    return b;
}

bool LoadDisplay(const std::vector<ubyte>& Bytes) {
    // The size is the only check on the bytes; on a mismatch State is untouched.
    if (Bytes.size() != sizeof State) return false;
    std::memcpy(&State, Bytes.data(), sizeof State);
    return true;
}

}  // namespace hle

const ServiceLibrary Library_sceDisplay{"sceDisplay", hle::kEntries};
