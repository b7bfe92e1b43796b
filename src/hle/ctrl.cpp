// sceCtrl: the controller's sample, read (waiting for the next sample), peeked and
// latched.
#include "hle/ctrl.h"

#include <cstring>
#include <mutex>
#include <sstream>

#include "hle/kernel/kernel.h"
#include "hle/libraries.h"

namespace hle {

namespace {

// Gives the guest program the pad's buttons and stick. SampleCtrl takes each new sample from the
// script, or from the live pad once one is set, updates the latch's edges, then fills the buffers
// of the threads blocked in Read and wakes them. The peek calls copy the stored sample at once.
// LiveLock guards only Live, which another thread sets; State and Script have no lock. State is
// saved and loaded as raw bytes, so this struct must stay trivially copyable and its layout is the
// save format.
struct CtrlState {
    PadState sample;               // the latest sample
    std::uint64_t sampleTime = 0;  // its time in microseconds
    uint cycle = 0, mode = 0;
    uint latchMake = 0, latchBreak = 0, latchPress = 0, latchRelease = 0;
    uint previous = 0;  // the buttons of the sample before, for the latch
};
CtrlState State;
// Ordered by strictly rising frame, which ParseInputScript enforces and ScriptedAt relies on.
std::vector<InputChange> Script;

std::mutex LiveLock;
std::optional<PadState> Live;

// The last change at or before Frame wins. With changes at 10 and 20, frame 9 gives the pad at
// rest, 15 the first change and 20 the second.
PadState ScriptedAt(std::uint64_t Frame) {
    PadState s;
    for (const InputChange& c : Script) {
        if (c.frame > Frame) break;
        s = c.state;
    }
    return s;
}

// SceCtrlData: timestamp, buttons, stick x and y, six reserved bytes.
void WriteData(uint At, bool Negative) {
    // The low 32 bits only: the timestamp wraps after about 71 minutes.
    uWrite32(At, static_cast<uint>(State.sampleTime));
    // The negative form has a 0 bit for a pressed button: CROSS alone, 0x4000, is written as
    // 0xFFFFBFFF.
    uWrite32(At + 4, Negative ? ~State.sample.buttons : State.sample.buttons);
    // In mode 0 the stick reads as centred, wherever it really is.
    uWrite8(At + 8, State.mode ? State.sample.x : 128);
    uWrite8(At + 9, State.mode ? State.sample.y : 128);
    for (uint i = 10; i < 16; ++i) uWrite8(At + i, 0);
}

// Only one sample is kept, so all Count entries of 16 bytes are copies of it. A count outside 1 to
// 64 writes nothing.
int32_t Fill(GuestAddress Data, int32_t Count, bool Negative) {
    if (Count < 1 || Count > 64) return static_cast<int32_t>(kErrorIllegalArgument);
    for (int32_t i = 0; i < Count; ++i) WriteData(Data.value + 16 * static_cast<uint>(i), Negative);
    return Count;
}

// A read waits for the next sample, at the vertical blank, then copies it; the wait's
// result is the count, written when it wakes (ReadCompleted below).
int32_t Read(GuestAddress Data, int32_t Count, bool Negative) {
    // Checked before blocking, so that a bad count fails at once and SampleCtrl can take the
    // stored count as valid.
    if (Count < 1 || Count > 64) return static_cast<int32_t>(kErrorIllegalArgument);
    Thread* t = CurrentThread();
    // With no current thread there is nothing to block, so the latest sample is used.
    if (!t) return Fill(Data, Count, Negative);
    // SampleCtrl reads these three back in the same order: address, count, negative.
    t->waitArgs[0] = Data.value;
    t->waitArgs[1] = static_cast<uint>(Count);
    t->waitArgs[2] = Negative;
    BlockCurrent(WaitKind::CtrlSample);
    return 0;
}

int32_t sceCtrlSetSamplingCycle(int32_t Cycle) {
    const int32_t old = static_cast<int32_t>(State.cycle);
    State.cycle = static_cast<uint>(Cycle);
    return old;
}
int32_t sceCtrlGetSamplingCycle(GuestAddress Out) {
    if (Out.value) uWrite32(Out.value, State.cycle);
    return 0;
}
int32_t sceCtrlSetSamplingMode(int32_t Mode) {
    const int32_t old = static_cast<int32_t>(State.mode);
    // Any non-zero mode is stored as 1, and that is what the getter reports.
    State.mode = Mode ? 1 : 0;
    return old;
}
int32_t sceCtrlGetSamplingMode(GuestAddress Out) {
    if (Out.value) uWrite32(Out.value, State.mode);
    return 0;
}
int32_t sceCtrlPeekBufferPositive(GuestAddress D, int32_t N) { return Fill(D, N, false); }
int32_t sceCtrlPeekBufferNegative(GuestAddress D, int32_t N) { return Fill(D, N, true); }
int32_t sceCtrlReadBufferPositive(GuestAddress D, int32_t N) { return Read(D, N, false); }
int32_t sceCtrlReadBufferNegative(GuestAddress D, int32_t N) { return Read(D, N, true); }

// SceCtrlLatch: make, break, press, release; reading resets the edges.
int32_t PeekLatch(GuestAddress L) {
    uWrite32(L.value, State.latchMake);
    uWrite32(L.value + 4, State.latchBreak);
    uWrite32(L.value + 8, State.latchPress);
    uWrite32(L.value + 12, State.latchRelease);
    return 1;
}
int32_t sceCtrlPeekLatch(GuestAddress L) { return PeekLatch(L); }
int32_t sceCtrlReadLatch(GuestAddress L) {
    const int32_t r = PeekLatch(L);
    // Only the collected edges are cleared; press and release mirror the latest sample and stay.
    State.latchMake = State.latchBreak = 0;
    return r;
}

constexpr ServiceEntry kEntries[] = {
    Service<&sceCtrlGetSamplingCycle>("sceCtrlGetSamplingCycle"),
    Service<&sceCtrlGetSamplingMode>("sceCtrlGetSamplingMode"),
    Service<&sceCtrlPeekBufferNegative>("sceCtrlPeekBufferNegative"),
    Service<&sceCtrlPeekBufferPositive>("sceCtrlPeekBufferPositive"),
    Service<&sceCtrlPeekLatch>("sceCtrlPeekLatch"),
    Service<&sceCtrlReadBufferNegative>("sceCtrlReadBufferNegative"),
    Service<&sceCtrlReadBufferPositive>("sceCtrlReadBufferPositive"),
    Service<&sceCtrlReadLatch>("sceCtrlReadLatch"),
    Service<&sceCtrlSetSamplingCycle>("sceCtrlSetSamplingCycle"),
    Service<&sceCtrlSetSamplingMode>("sceCtrlSetSamplingMode"),
};

}  // namespace

// Each line gives the whole pad, not a difference: after "10 CROSS", a line with just "12"
// releases the button and centres the stick. On failure Out keeps the lines read before the bad
// one.
bool ParseInputScript(const std::string& Text, std::vector<InputChange>& Out, std::string& Error) {
    Out.clear();
    std::istringstream lines(Text);
    std::string line;
    // Skipped lines are counted too, so the number in an error matches the text.
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        char* end = nullptr;
        const unsigned long long frame = std::strtoull(word.c_str(), &end, 10);
        // A leftover character refuses words such as "12a". The minus needs its own test, as
        // strtoull accepts "-1" and wraps it to a huge number.
        if (*end != '\0' || word[0] == '-') {
            Error = where + "a frame number first, not " + word;
            return false;
        }
        // Equal frames are refused as well.
        if (!Out.empty() && frame <= Out.back().frame) {
            Error = where + "the frames must rise";
            return false;
        }
        InputChange c{frame, {}};
        while (words >> word) {
            if (word == "stick") {
                // Read as int, so that 256 or -1 can be refused instead of wrapping into a byte.
                int x = -1, y = -1;
                if (!(words >> x >> y) || x < 0 || x > 255 || y < 0 || y > 255) {
                    Error = where + "stick wants X and Y from 0 to 255";
                    return false;
                }
                c.state.x = static_cast<ubyte>(x);
                c.state.y = static_cast<ubyte>(y);
                continue;
            }
            bool known = false;
            // Names match in exact case; naming a button twice changes nothing.
            for (const ButtonName& b : kButtons)
                if (word == b.name) {
                    c.state.buttons |= b.bit;
                    known = true;
                }
            if (!known) {
                Error = where + "unknown button " + word;
                return false;
            }
        }
        Out.push_back(c);
    }
    return true;
}

void SetInputScript(std::vector<InputChange> S) { Script = std::move(S); }

// Several calls between two samples leave only the last one to be seen.
void SetLivePad(PadState S) {
    std::lock_guard lock(LiveLock);
    Live = S;
}

// The script and the live pad survive a reset.
void ResetCtrl() { State = {}; }

void SampleCtrl(std::uint64_t Frame) {
    PadState s = ScriptedAt(Frame);
    {
        // The lock is held just for the copy, so the other thread does not wait while guest memory
        // is written.
        std::lock_guard lock(LiveLock);
        if (Live) s = *Live;
    }
    const uint now = s.buttons, before = State.previous;
    // Edges are ORed in and pile up until sceCtrlReadLatch. Going from CROSS (0x4000) to CIRCLE
    // (0x2000) adds 0x2000 to make and 0x4000 to break.
    State.latchMake |= now & ~before;
    State.latchBreak |= before & ~now;
    State.latchPress = now;
    State.latchRelease = ~now;
    State.previous = now;
    // Must be stored before the loop below, since Fill copies from State.
    State.sample = s;
    State.sampleTime = NowMicroseconds();
    // Readers waiting for this sample get it now.
    for (Thread* t : AllThreads()) {
        if (t->status != ThreadStatus::Waiting || t->wait != WaitKind::CtrlSample) continue;
        const int32_t count = static_cast<int32_t>(t->waitArgs[1]);
        Fill(GuestAddress{t->waitArgs[0]}, count, t->waitArgs[2] != 0);
        WakeThread(*t, static_cast<uint>(count));
    }
}

// Covers State alone; script and live pad are not part of it.
std::vector<ubyte> SaveCtrl() {
    std::vector<ubyte> b(sizeof State);
    std::memcpy(b.data(), &State, sizeof State);
    return b;
}

bool LoadCtrl(const std::vector<ubyte>& Bytes) {
    // Another size is refused before anything is copied, leaving State as it was.
    if (Bytes.size() != sizeof State) return false;
    std::memcpy(&State, Bytes.data(), sizeof State);
    return true;
}

}  // namespace hle

const ServiceLibrary Library_sceCtrl{"sceCtrl", hle::kEntries};
