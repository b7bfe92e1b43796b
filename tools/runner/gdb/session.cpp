#include "runner/gdb/session.h"

#include <algorithm>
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

// A register write that changes a value tells the history first.
void SetRegister(DebugTarget& Target, unsigned N, uint Value) {
    if (ReadGdbRegister(N) == Value) return;
    Target.BeforeChange();
    WriteGdbRegister(N, Value);
}

std::string WriteAllRegisters(DebugTarget& Target, std::string_view hex) {
    if (hex.size() != kGdbRegisters * 8) return kMalformed;
    std::vector<uint> values;
    for (unsigned n = 0; n < kGdbRegisters; ++n) {
        const auto v = RegisterOfHex(hex.substr(n * 8, 8));
        if (!v) return kMalformed;
        values.push_back(*v);
    }
    for (unsigned n = 0; n < kGdbRegisters; ++n) SetRegister(Target, n, values[n]);
    return "OK";
}

std::string ReadRegister(std::string_view n) {
    const auto r = ParseHex(n);
    if (!r || *r >= kGdbRegisters) return kMalformed;
    return RegisterHex(ReadGdbRegister(*r));
}

std::string WriteRegister(DebugTarget& Target, std::string_view args) {
    const auto parts = Split(args, '=');
    const auto r = parts ? ParseHex(parts->first) : std::nullopt;
    const auto v = parts ? RegisterOfHex(parts->second) : std::nullopt;
    if (!r || !v || *r >= kGdbRegisters) return kMalformed;
    SetRegister(Target, *r, *v);
    return "OK";
}

struct ExecFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};
ExecFile Offered;
// The one descriptor the offered file is opened as.
constexpr uint kExecFd = 7;
constexpr const char* kExecOpened = "F7";

// A reply part of a qXfer read: Length bytes of Text from Offset, 'l' on the last.
std::string XferPart(const std::string& Text, uint Offset, uint Length) {
    if (Offset >= Text.size()) return "l";
    const std::string part = Text.substr(Offset, Length < kMaxRead ? Length : kMaxRead);
    return (Offset + part.size() >= Text.size() ? "l" : "m") + part;
}

// GDB's struct stat of host I/O: big-endian words, a regular file readable by all.
std::string FileStat(std::uint64_t Size) {
    std::string out;
    auto put = [&](std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    for (std::uint64_t v : {0, 1, 0100444, 1, 0, 0, 0})
        put(v, 4);  // dev ino mode nlink uid gid rdev
    put(Size, 8);
    put(4096, 8);
    put((Size + 511) / 512, 8);
    for (int i = 0; i < 3; ++i) put(0, 4);  // the times
    return out;
}

// "F<count>;", the head of a host I/O reply that carries count bytes.
std::string HostResult(std::size_t Count) {
    char head[24];
    std::snprintf(head, sizeof head, "F%zx;", Count);
    return head;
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
    const auto* bytes = reinterpret_cast<const ubyte*>(data->data());
    if (MemoryReach(*address, *length) != *length) return kError;
    std::vector<ubyte> now(*length);
    PeekMemory(*address, *length, now.data());
    if (std::equal(now.begin(), now.end(), bytes)) return "OK";
    target_.BeforeChange(*address, *length);
    PokeMemory(*address, *length, bytes);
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
    return XferPart(TargetDescription(), *offset, *length);
}

void OfferExecFile(std::string Name, std::vector<std::uint8_t> Bytes) {
    Offered = {std::move(Name), std::move(Bytes)};
}

// qXfer:exec-file:read:ANNEX:OFFSET,LENGTH: the offered file's name, whatever process
// the annex names (there is one).
std::string Session::ReadExecFileName(std::string_view Args) {
    const auto annex = Split(Args, ':');
    const auto range = annex ? Split(annex->second, ',') : std::nullopt;
    const auto offset = range ? ParseHex(range->first) : std::nullopt;
    const auto length = range ? ParseHex(range->second) : std::nullopt;
    if (!offset || !length) return kMalformed;
    if (Offered.bytes.empty()) return kError;
    return XferPart(Offered.name, *offset, *length);
}

// The host I/O GDB reads the offered file with: it alone can be opened, for reading;
// every other request is not supported.
std::string Session::HostFile(std::string_view Request) {
    const auto call = Split(Request, ':');
    if (!call) return "";
    const std::string_view op = call->first, args = call->second;
    auto numbers = [&](std::size_t Count) {
        std::vector<uint> out;
        std::string_view rest = args;
        for (std::size_t i = 0; i < Count; ++i) {
            const auto at = rest.find(',');
            const auto v = ParseHex(rest.substr(0, at));
            if (!v) return std::vector<uint>{};
            out.push_back(*v);
            rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
        }
        return out;
    };
    constexpr const char* kBadFd = "F-1,9";  // EBADF
    if (op == "setfs") return "F0";
    if (op == "open") {
        const auto parts = Split(args, ',');
        const auto name = parts ? BytesOfHex(parts->first) : std::nullopt;
        const auto flags =
            parts ? ParseHex(parts->second.substr(0, parts->second.find(','))) : std::nullopt;
        if (!name || !flags) return "F-1,16";                                // EINVAL
        if (Offered.bytes.empty() || *name != Offered.name) return "F-1,2";  // ENOENT
        if ((*flags & 3) != 0) return "F-1,d";                               // EACCES: read only
        return kExecOpened;
    }
    if (op == "close") {
        const auto n = numbers(1);
        return !n.empty() && n[0] == kExecFd ? "F0" : kBadFd;
    }
    if (op == "pread") {
        const auto n = numbers(3);
        if (n.size() != 3) return "F-1,16";
        if (n[0] != kExecFd || Offered.bytes.empty()) return kBadFd;
        const std::size_t size = Offered.bytes.size();
        const std::size_t from = n[2] < size ? n[2] : size;
        // Escaping may double the bytes: half a packet at most.
        const std::size_t count = std::min<std::size_t>({n[1], size - from, kMaxRead});
        std::string out = HostResult(count);
        out.append(Offered.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   Offered.bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
        return out;
    }
    if (op == "fstat") {
        const auto n = numbers(1);
        if (n.empty() || n[0] != kExecFd || Offered.bytes.empty()) return kBadFd;
        const std::string st = FileStat(Offered.bytes.size());
        return HostResult(st.size()) + st;
    }
    return "";
}

SessionStep Session::ResumeAt(std::string_view Address, bool Step) {
    if (!Address.empty()) {
        const auto pc = ParseHex(Address);
        if (!pc) return {SessionAction::Reply, kMalformed};
        SetRegister(target_, kGdbPc, *pc);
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
        case 'G': return reply(WriteAllRegisters(target_, args));
        case 'p': return reply(ReadRegister(args));
        case 'P': return reply(WriteRegister(target_, args));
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
    if ((p == "bs" || p == "bc") && target_.HasHistory())
        return {SessionAction::Resume, "", p == "bs", true};
    if (p == "vCont?") return reply("vCont;c;C;s;S");
    if (StartsWith(p, "vCont")) return VCont(p.substr(5));
    if (StartsWith(p, "vKill")) return {SessionAction::Kill, "OK"};
    if (StartsWith(p, "qSupported")) {
        swbreak_ = p.find("swbreak+") != std::string_view::npos;
        return reply(std::string(kSupported) +
                     (target_.HasHistory() ? ";ReverseStep+;ReverseContinue+" : "") +
                     (Offered.bytes.empty() ? "" : ";qXfer:exec-file:read+"));
    }
    if (StartsWith(p, "qXfer:features:read:")) return reply(ReadFeatures(p.substr(20)));
    if (StartsWith(p, "qXfer:exec-file:read:")) return reply(ReadExecFileName(p.substr(21)));
    if (StartsWith(p, "vFile:")) return reply(HostFile(p.substr(6)));
    if (StartsWith(p, "qAttached")) return reply("0");  // the runner created the guest
    if (p == "qC") return reply("QC1");
    if (p == "qfThreadInfo") return reply("m1");
    if (p == "qsThreadInfo") return reply("l");
    return reply("");  // not supported
}

std::string Session::StopReply(const Stop& S) {
    if (S.kind == StopKind::Exited) return lastStop_ = "W00";
    std::string r;
    switch (S.kind) {
        case StopKind::Interrupt: r = "T02"; break;
        case StopKind::HistoryBegin: r = "T05replaylog:begin;"; break;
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
