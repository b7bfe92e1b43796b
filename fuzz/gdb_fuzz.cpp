// Feeds every input as the bytes of a debugger connection to the GDB stub's packet
// reader and serves each packet it yields, as varnek-run --gdb does: requests
// against the core's registers and guest memory, and each resume as one single
// step, or with a history (inputs whose first byte is odd) each bs and bc as they
// go back. Beyond crashes and sanitizer reports it checks that every reply stays
// within the packet size and comes back whole through its own framing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cpu.h"
#include "runner/gdb/packet.h"
#include "runner/gdb/session.h"

namespace {

[[noreturn]] void Fail(const std::string& Why, const std::string& Packet) {
    std::fprintf(stderr, "gdb_fuzz: %s after packet \"%s\"\n", Why.c_str(),
                 Packet.substr(0, 200).c_str());
    std::abort();
}

// A reply framed and read back gives the same payload.
void CheckReply(const std::string& Reply, const std::string& Packet) {
    if (Reply.size() > kMaxPacketPayload) Fail("a reply longer than the packet size", Packet);
    PacketReader reader;
    PacketEvent last = PacketEvent::None;
    for (char c : FramePacket(Reply)) last = reader.Feed(c);
    if (last != PacketEvent::Packet) Fail("a reply that does not frame", Packet);
    if (Unescape(reader.Payload()) != Reply) Fail("a reply that frames to other bytes", Packet);
}

PollResult Interrupt(int) { return PollResult::Interrupt; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PauseCPU();  // the stub's starting state: no run, the CPU paused
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    InitCPU();
    Session session;
    if (Size > 0 && Data[0] % 2) session.Target().EnableHistory(1 << 20);
    PacketReader reader;
    for (std::size_t i = 0; i < Size; ++i) {
        if (reader.Feed(static_cast<char>(Data[i])) != PacketEvent::Packet) continue;
        const std::string packet = reader.Payload();
        const SessionStep step = session.Handle(packet);
        DebugTarget& target = session.Target();
        if (step.action == SessionAction::Resume) {
            const Stop stop = step.backward ? target.ResumeBackward(step.step, Interrupt)
                                            : target.Resume(true, Interrupt);
            CheckReply(session.StopReply(stop), packet);
        } else {
            CheckReply(step.reply, packet);
        }
        if (!CPUStopped.load()) Fail("a run left going", packet);
    }
    return 0;
}
