// The framing of the GDB remote serial protocol: a reader that turns the bytes of
// a connection, split anywhere, into packets and interrupts, and the helpers that
// frame and encode replies. No socket here, so that a fuzzer can drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The largest packet payload accepted (and announced as PacketSize, which counts
// the frame too).
inline constexpr std::size_t kMaxPacketPayload = 16384 - 4;

enum class PacketEvent {
    None,         // the byte was taken, nothing complete yet
    Packet,       // a well-formed packet: its payload is in Payload()
    BadChecksum,  // a complete packet whose checksum did not match: answer '-'
    Oversized,    // a complete packet longer than kMaxPacketPayload: refused with an error
    Interrupt,    // Ctrl-C (0x03) between packets
    Ack,          // '+'
    Nak,          // '-': send the last reply again
};

class PacketReader {
   public:
    // Takes one byte of the connection.
    PacketEvent Feed(char c);
    // The payload of the packet that Feed last reported, with '}' escapes kept
    // (only binary packets such as X undo them).
    const std::string& Payload() const { return payload_; }

   private:
    enum class State { Idle, Data, Check1, Check2 };
    State state_ = State::Idle;
    std::string payload_;
    bool oversized_ = false;
    unsigned sum_ = 0, given_ = 0;
};

// "$payload#cs" with the payload's '#', '$', '}' and '*' escaped.
std::string FramePacket(std::string_view Payload);

// Undoes the '}' escapes of binary data; no value if an escape is cut off.
std::optional<std::string> Unescape(std::string_view Data);

// Hex text of bytes, two digits each.
std::string HexBytes(const std::uint8_t* Bytes, std::size_t Count);
// The bytes of hex text; no value for an odd length or a character that is not a
// hex digit.
std::optional<std::string> BytesOfHex(std::string_view Hex);
// A hex number that fits 32 bits, or a 32-bit address sign-extended to 64 (GDB's
// addresses, lengths, register numbers); no value if empty, too large or not hex.
std::optional<std::uint32_t> ParseHex(std::string_view Hex);
