/*
 * Implements the packet layer of GDB's remote protocol. The reader is a state machine fed one
 * character at a time, which reports an event once a packet, an acknowledgement or an interrupt is
 * complete. It sums the bytes as received and leaves the payload escaped; Unescape is a separate
 * step for binary data. The other functions frame replies and convert between bytes, numbers and
 * hex text.
 */
#include "runner/gdb/packet.h"

namespace {

// Takes digits in either case, while kDigits writes lower case only. The -1 lets callers refuse
// bad input.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

// After Packet the payload stays as it is until the next '$' clears it, so it must be used before
// more input is fed.
PacketEvent PacketReader::Feed(char c) {
    switch (state_) {
        case State::Idle:
            if (c == '$') {
                state_ = State::Data;
                payload_.clear();
                oversized_ = false;
                sum_ = 0;
            }
            if (c == '\x03') return PacketEvent::Interrupt;
            if (c == '+') return PacketEvent::Ack;
            if (c == '-') return PacketEvent::Nak;
            return PacketEvent::None;  // noise between packets is ignored
        case State::Data:
            if (c == '#') {
                state_ = State::Check1;
                return PacketEvent::None;
            }
            if (c == '$') {  // a new packet before the old one ended: start over
                payload_.clear();
                oversized_ = false;
                sum_ = 0;
                return PacketEvent::None;
            }
            // Characters beyond the payload limit still count in the sum, so an oversized packet
            // that arrived intact can be told from a damaged one.
            sum_ = (sum_ + static_cast<unsigned char>(c)) & 0xFF;
            if (payload_.size() < kMaxPacketPayload)
                payload_.push_back(c);
            else
                oversized_ = true;
            return PacketEvent::None;
        case State::Check1:
        case State::Check2: {
            const int d = HexDigit(c);
            if (d < 0) {  // a broken trailer: the packet is lost, GDB sends it again
                state_ = State::Idle;
                return PacketEvent::BadChecksum;
            }
            // The high digit comes first: '7' gives 0x70, then 'a' makes it 0x7a.
            given_ = state_ == State::Check1 ? unsigned(d) << 4 : given_ | unsigned(d);
            if (state_ == State::Check1) {
                state_ = State::Check2;
                return PacketEvent::None;
            }
            state_ = State::Idle;
            if (given_ != sum_) return PacketEvent::BadChecksum;
            if (oversized_) {
                payload_.clear();
                return PacketEvent::Oversized;
            }
            return PacketEvent::Packet;
        }
    }
    return PacketEvent::None;
}

std::string FramePacket(std::string_view Payload) {
    std::string out = "$";
    unsigned sum = 0;
    for (char c : Payload) {
        // These characters have a meaning of their own in the protocol. '*' (0x2A) goes out as '}'
        // and 0x0A, and the sum covers both bytes as sent.
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            out.push_back('}');
            sum += '}';
            c = static_cast<char>(c ^ 0x20);
        }
        out.push_back(c);
        sum += static_cast<unsigned char>(c);
    }
    out.push_back('#');
    // Only the low 8 bits of the sum are sent: "OK" adds up to 0x9A and is framed as $OK#9a.
    out.push_back(kDigits[(sum >> 4) & 0xF]);
    out.push_back(kDigits[sum & 0xF]);
    return out;
}

std::optional<std::string> Unescape(std::string_view Data) {
    std::string out;
    out.reserve(Data.size());
    for (std::size_t i = 0; i < Data.size(); ++i) {
        if (Data[i] != '}') {
            out.push_back(Data[i]);
            continue;
        }
        // An escape with nothing after it makes the whole text invalid.
        if (++i == Data.size()) return std::nullopt;
        out.push_back(static_cast<char>(Data[i] ^ 0x20));
    }
    return out;
}

std::string HexBytes(const std::uint8_t* Bytes, std::size_t Count) {
    std::string out;
    out.reserve(Count * 2);
    for (std::size_t i = 0; i < Count; ++i) {
        out.push_back(kDigits[Bytes[i] >> 4]);
        out.push_back(kDigits[Bytes[i] & 0xF]);
    }
    return out;
}

std::optional<std::string> BytesOfHex(std::string_view Hex) {
    // Two digits make a byte, so an odd length is refused; empty input gives an empty string, not
    // a failure.
    if (Hex.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(Hex.size() / 2);
    for (std::size_t i = 0; i < Hex.size(); i += 2) {
        const int hi = HexDigit(Hex[i]), lo = HexDigit(Hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return out;
}

std::optional<std::uint32_t> ParseHex(std::string_view Hex) {
    // Sixteen digits fill the 64 bits of v, so the shifts below cannot lose any.
    if (Hex.empty() || Hex.size() > 16) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : Hex) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    // A 64-bit debugger may send a 32-bit address sign-extended.
    const bool signExtended = (v >> 32) == 0xFFFFFFFFu && (v & 0x80000000u);
    // "ffffffff88000000" is accepted as 0x88000000, while "0000000188000000" is refused.
    if (v > 0xFFFFFFFFu && !signExtended) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}
