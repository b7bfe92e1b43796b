#include "runner/gdb/session.h"

#include <cstdio>
#include <vector>

#include "core/memory.h"
#include "runner/gdb/packet.h"

namespace {

constexpr char kSupported[] =
    "PacketSize=4000;qXfer:features:read+;swbreak+;vContSupported+;QStartNoAckMode+";
static_assert(kMaxPacketPayload + 4 == 0x4000);

// The largest memory read answered: two hex digits a byte in one reply.
constexpr uint kMaxRead = kMaxPacketPayload / 2;

const std::string kError = "E01";  // a request that cannot be carried out
const std::string kMalformed = "E00";

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Splits "a<sep>b" at the first separator; no value without one.
std::optional<std::pair<std::string_view, std::string_view>> Split(std::string_view s, char sep) {
    const auto at = s.find(sep);
    if (at == std::string_view::npos) return std::nullopt;
    return std::make_pair(s.substr(0, at), s.substr(at + 1));
}

std::string RegisterHex(uint v) {
    const std::uint8_t bytes[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                   std::uint8_t(v >> 24)};
    return HexBytes(bytes, 4);
}

std::optional<uint> RegisterOfHex(std::string_view hex) {
    const auto bytes = BytesOfHex(hex);
    if (!bytes || bytes->size() != 4) return std::nullopt;
    uint v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>((*bytes)[i]);
    return v;
}

std::string ReadAllRegisters() {
    std::string out;
    for (unsigned n = 0; n < kGdbRegisters; ++n) out += RegisterHex(ReadGdbRegister(n));
    return out;
}

std::string WriteAllRegisters(std::string_view hex) {
    if (hex.size() != kGdbRegisters * 8) return kMalformed;
    std::vector<uint> values;
    for (unsigned n = 0; n < kGdbRegisters; ++n) {
        const auto v = RegisterOfHex(hex.substr(n * 8, 8));
        if (!v) return kMalformed;
        values.push_back(*v);
    }
    for (unsigned n = 0; n < kGdbRegisters; ++n) WriteGdbRegister(n, values[n]);
    return "OK";
}

std::string ReadRegister(std::string_view n) {
    const auto r = ParseHex(n);
    if (!r || *r >= kGdbRegisters) return kMalformed;
    return RegisterHex(ReadGdbRegister(*r));
}

std::string WriteRegister(std::string_view args) {
    const auto parts = Split(args, '=');
    const auto r = parts ? ParseHex(parts->first) : std::nullopt;
    const auto v = parts ? RegisterOfHex(parts->second) : std::nullopt;
    if (!r || !v || *r >= kGdbRegisters) return kMalformed;
    WriteGdbRegister(*r, *v);
    return "OK";
}

std::string_view Reason(WatchKind k) {
    switch (k) {
        case WatchKind::Write: return "watch";
        case WatchKind::Read: return "rwatch";
        case WatchKind::Access: return "awatch";
    }
    return "watch";
}

}  // namespace

// Memory as the guest reads and writes it (MemoryReach): a read that runs past the
// end of its region answers with the bytes the core takes; a write must be taken whole.
std::string Session::ReadMemory(std::string_view Args) {
    const auto parts = Split(Args, ',');
    const auto address = parts ? ParseHex(parts->first) : std::nullopt;
    const auto length = parts ? ParseHex(parts->second) : std::nullopt;
    if (!address || !length) return kMalformed;
    const uint count = MemoryReach(*address, *length < kMaxRead ? *length : kMaxRead);
    if (count == 0) return kError;
    std::vector<std::uint8_t> bytes(count);
    PeekMemory(*address, count, bytes.data());
    return HexBytes(bytes.data(), count);
}

std::string Session::WriteMemory(std::string_view Args, bool Binary) {
    const auto head = Split(Args, ':');
    const auto parts = head ? Split(head->first, ',') : std::nullopt;
    const auto address = parts ? ParseHex(parts->first) : std::nullopt;
    const auto length = parts ? ParseHex(parts->second) : std::nullopt;
    if (!address || !length) return kMalformed;
    const auto data = Binary ? Unescape(head->second) : BytesOfHex(head->second);
    if (!data || data->size() != *length) return kMalformed;
    if (*length == 0) return "OK";  // GDB's probe for X
    if (!PokeMemory(*address, *length, reinterpret_cast<const ubyte*>(data->data()))) return kError;
    return "OK";
}

// Z and z: type 0 and 1 are breakpoints (the stub plants nothing in memory, so
// both work alike), 2 to 4 write, read and access watchpoints of kind bytes.
std::string Session::Breakpoint(std::string_view Payload) {
    const bool insert = Payload[0] == 'Z';
    const auto first = Split(Payload.substr(1), ',');
    const auto second = first ? Split(first->second, ',') : std::nullopt;
    if (!second) return kMalformed;
    const auto kindEnd = second->second.find(';');  // conditions are not evaluated here
    const auto type = ParseHex(first->first);
    const auto address = ParseHex(second->first);
    const auto kind = ParseHex(second->second.substr(0, kindEnd));
    if (!type || !address || !kind) return kMalformed;
    if (*type <= 1) {
        if (!insert) {
            target_.RemoveBreakpoint(*address);
            return "OK";
        }
        return target_.AddBreakpoint(*address) ? "OK" : kError;
    }
    if (*type > 4) return "";
    const WatchKind watch = *type == 2   ? WatchKind::Write
                            : *type == 3 ? WatchKind::Read
                                         : WatchKind::Access;
    if (!insert) {
        target_.RemoveWatch(watch, *address, *kind);
        return "OK";
    }
    return target_.AddWatch(watch, *address, *kind) ? "OK" : kError;
}

std::string Session::ReadFeatures(std::string_view Args) {
    const auto annex = Split(Args, ':');
    const auto range = annex ? Split(annex->second, ',') : std::nullopt;
    const auto offset = range ? ParseHex(range->first) : std::nullopt;
    const auto length = range ? ParseHex(range->second) : std::nullopt;
    if (!offset || !length || annex->first != "target.xml") return kMalformed;
    const std::string& text = TargetDescription();
    if (*offset >= text.size()) return "l";
    const uint count = *length < kMaxRead ? *length : kMaxRead;
    const std::string part = text.substr(*offset, count);
    return (*offset + part.size() >= text.size() ? "l" : "m") + part;
}

SessionStep Session::ResumeAt(std::string_view Address, bool Step) {
    if (!Address.empty()) {
        const auto pc = ParseHex(Address);
        if (!pc) return {SessionAction::Reply, kMalformed};
        WriteGdbRegister(kGdbPc, *pc);
    }
    return {SessionAction::Resume, "", Step};
}

// One thread: the first action decides. Signals given with C and S are dropped,
// as the guest has no way to receive them.
SessionStep Session::VCont(std::string_view Actions) {
    if (Actions.empty() || Actions[0] != ';') return {SessionAction::Reply, kMalformed};
    const char a = Actions.size() > 1 ? Actions[1] : 0;
    if (a == 'c' || a == 'C') return {SessionAction::Resume, "", false};
    if (a == 's' || a == 'S') return {SessionAction::Resume, "", true};
    return {SessionAction::Reply, kMalformed};
}

SessionStep Session::Handle(std::string_view p) {
    auto reply = [](std::string r) { return SessionStep{SessionAction::Reply, std::move(r)}; };
    if (p.empty()) return reply("");
    const std::string_view args = p.substr(1);
    switch (p[0]) {
        case '?': return reply(lastStop_);
        case 'g': return reply(args.empty() ? ReadAllRegisters() : kMalformed);
        case 'G': return reply(WriteAllRegisters(args));
        case 'p': return reply(ReadRegister(args));
        case 'P': return reply(WriteRegister(args));
        case 'm': return reply(ReadMemory(args));
        case 'M': return reply(WriteMemory(args, false));
        case 'X': return reply(WriteMemory(args, true));
        case 'c': return ResumeAt(args, false);
        case 's': return ResumeAt(args, true);
        case 'Z':
        case 'z': return reply(Breakpoint(p));
        case 'D': return {SessionAction::Detach, "OK"};
        case 'k': return {SessionAction::Kill, ""};
        case 'H':
        case 'T': return reply("OK");  // one thread, always alive
        default: break;
    }
    if (p == "vCont?") return reply("vCont;c;C;s;S");
    if (StartsWith(p, "vCont")) return VCont(p.substr(5));
    if (StartsWith(p, "vKill")) return {SessionAction::Kill, "OK"};
    if (StartsWith(p, "qSupported")) {
        swbreak_ = p.find("swbreak+") != std::string_view::npos;
        return reply(kSupported);
    }
    if (StartsWith(p, "qXfer:features:read:")) return reply(ReadFeatures(p.substr(20)));
    if (StartsWith(p, "qAttached")) return reply("0");  // the runner created the guest
    if (p == "qC") return reply("QC1");
    if (p == "qfThreadInfo") return reply("m1");
    if (p == "qsThreadInfo") return reply("l");
    return reply("");  // not supported
}

std::string Session::StopReply(const Stop& S) {
    std::string r;
    switch (S.kind) {
        case StopKind::Interrupt: r = "T02"; break;
        case StopKind::Watch: {
            char address[12];
            std::snprintf(address, sizeof address, "%x", S.address);
            r = "T05" + std::string(Reason(S.watch)) + ":" + address + ";";
            break;
        }
        // Only the debugger's own breakpoints are swbreak stops: GDB takes one at a
        // pc where it planted none for a trap it has already dealt with and goes on,
        // which would hide the guest's BREAK (pc is past it) from the user.
        case StopKind::Breakpoint: r = swbreak_ ? "T05swbreak:;" : "T05"; break;
        default: r = "T05"; break;
    }
    r += "25:" + RegisterHex(ReadGdbRegister(kGdbPc)) +
         ";1d:" + RegisterHex(ReadGdbRegister(kGdbSp)) + ";";
    lastStop_ = r;
    return r;
}
