// Writing the OS layer's state to bytes and reading it back, checked: a reader that
// runs past the end or meets a bad value fails, and the caller changes nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "types.h"

namespace hle {

// Appends values back to back with no tags or padding between them, so a reader must ask for the
// same types in the same order. Numbers keep the host's byte order.
class ByteWriter {
   public:
    template <typename T>
    void Put(T V) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const ubyte*>(&V);
        bytes_.insert(bytes_.end(), p, p + sizeof V);
    }
    // A 32-bit length, then the characters without a terminator, so embedded zeros survive: "ab"
    // takes 6 bytes.
    void PutString(const std::string& S) {
        Put(static_cast<std::uint32_t>(S.size()));
        bytes_.insert(bytes_.end(), S.begin(), S.end());
    }
    void PutBytes(const std::vector<ubyte>& B) {
        Put(static_cast<std::uint32_t>(B.size()));
        bytes_.insert(bytes_.end(), B.begin(), B.end());
    }
    // Moves the buffer out, so this is the last call on a writer.
    std::vector<ubyte> Take() { return std::move(bytes_); }

   private:
    std::vector<ubyte> bytes_;
};

class ByteReader {
   public:
    explicit ByteReader(const std::vector<ubyte>& B) : bytes_(B) {}
    template <typename T>
    bool Get(T& V) {
        static_assert(std::is_trivially_copyable_v<T>);
        // at_ never passes the size, so the subtraction cannot wrap. On failure neither V nor the
        // position changes.
        if (bytes_.size() - at_ < sizeof V) return false;
        std::memcpy(&V, bytes_.data() + at_, sizeof V);
        at_ += sizeof V;
        return true;
    }
    // Fails on a length above Max or beyond the bytes left, before S is touched. The length itself
    // has been consumed by then, so a caller should give up rather than retry.
    bool GetString(std::string& S, std::size_t Max = 1 << 16) {
        std::uint32_t n = 0;
        if (!Get(n) || n > Max || bytes_.size() - at_ < n) return false;
        S.assign(reinterpret_cast<const char*>(bytes_.data() + at_), n);
        at_ += n;
        return true;
    }
    bool GetBytes(std::vector<ubyte>& B, std::size_t Max = 64 << 20) {
        std::uint32_t n = 0;
        if (!Get(n) || n > Max || bytes_.size() - at_ < n) return false;
        B.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::size_t Remaining() const { return bytes_.size() - at_; }

   private:
    // A reference, not a copy: the vector must outlive the reader and stay unchanged while it is
    // read.
    const std::vector<ubyte>& bytes_;
    std::size_t at_ = 0;
};

}  // namespace hle
