// SHA-1 as FIPS 180-4 describes it: 512-bit blocks, 80 rounds, big-endian words.
#include "hle/sha1.h"

#include <bit>
#include <vector>

namespace {

// Computes a SHA-1 digest in one call over a padded copy of the message. Sha1 pads the copy to
// whole 64-byte blocks and feeds them in order to Compress, which updates the five-word state that
// becomes the digest.
std::uint32_t BigEndianWord(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

void Compress(std::array<std::uint32_t, 5>& h, const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = BigEndianWord(block + 4 * i);
    // Stretches the block's 16 words to 80, each mixed from four earlier ones.
    for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = t;
    }
    // Adds the rounds' result to the state from before the block, wrapping at 32 bits.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view Bytes) {
    std::array<std::uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // The message, a 1 bit, zeros to 56 bytes mod 64, then its length in bits.
    std::vector<std::uint8_t> m(Bytes.begin(), Bytes.end());
    const std::uint64_t bits = std::uint64_t{Bytes.size()} * 8;
    // "abc" becomes 4 bytes here, 56 after the zeros and 64 with the length. A 56-byte message no
    // longer fits one block and grows to 128.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    for (std::size_t at = 0; at < m.size(); at += 64) Compress(h, m.data() + at);
    std::array<std::uint8_t, 20> out{};
    // Emits each word high byte first: byte 5 is h[1] shifted right by 16.
    for (int i = 0; i < 20; ++i) out[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}
