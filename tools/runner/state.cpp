/*
 * Saves a guest's registers and memory to one file and restores them, and computes the checksum
 * that ties a state to its image. Serialise builds the file in memory, leaving out pages that are
 * all zero, and SaveState puts it in place through a temporary file. LoadState reads the file
 * whole and has Parse check it before it touches the guest. Serialise and Parse share one byte
 * layout, so a change to either needs the other and a new kStateVersion. SaveState does not stop
 * the CPU itself, so a consistent state needs it at rest.
 */
#include "runner/state.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/cpu.h"
#include "core/memory.h"
#include "tools/files.h"

namespace {

constexpr char kMagic[8] = {'V', 'A', 'R', 'N', 'E', 'K', 'S', 'T'};
// 32 general and 32 floating-point registers, then HI, LO, CC, PC and nPC: 69 words, which makes
// the header 296 bytes.
constexpr unsigned kRegisterWords = 32 + 32 + 5;
// Magic, version, page count, registers, stored page count; then the pages.
constexpr std::size_t kHeaderBytes = 8 + 4 + 4 + kRegisterWords * 4 + 4;
// The image's checksum and the file's own.
constexpr std::size_t kChecksumBytes = 16;

// 64-bit FNV-1a; the product wraps modulo 2^64 by design. An empty input gives the starting
// constant.
std::uint64_t Fnv1a(const ubyte* Bytes, std::size_t Count) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < Count; ++i) h = (h ^ Bytes[i]) * 0x100000001b3ull;
    return h;
}

// Least significant byte first on any host: 0x12345678 is stored as 78 56 34 12.
void PutWord(std::vector<ubyte>& Out, std::uint64_t V, unsigned Bytes = 4) {
    for (unsigned i = 0; i < Bytes; ++i) Out.push_back(ubyte(V >> (8 * i)));
}

// The inverse of PutWord. It checks no bounds, so the caller must know that At + Bytes lies within
// In.
std::uint64_t WordAt(const std::vector<ubyte>& In, std::size_t At, unsigned Bytes = 4) {
    std::uint64_t v = 0;
    for (unsigned i = Bytes; i-- > 0;) v = v << 8 | In[At + i];
    return v;
}

// The largest file a state of this guest can be: every page stored.
std::size_t MaxStateBytes() {
    std::size_t bytes = kHeaderBytes + kChecksumBytes;
    for (uint p = 0; p < PageCount(); ++p) bytes += 4 + PageLength(p);
    return bytes;
}

// The order is part of the file format and must match the indices in SetRegisterWords: 0 to 31
// general, 32 to 63 floating-point as bit patterns, 64 to 68 the rest.
std::vector<uint> RegisterWords() {
    std::vector<uint> w(regs, regs + 32);
    for (const float f : regsf) w.push_back(std::bit_cast<uint>(f));
    for (const uint v : {HI, LO, CC, PC, nPC}) w.push_back(v);
    return w;
}

void SetRegisterWords(const std::vector<uint>& W) {
    for (unsigned i = 0; i < 32; ++i) regs[i] = W[i];
    // MIPS register 0 always reads as zero, so whatever the file holds for it is dropped.
    regs[0] = 0;
    for (unsigned i = 0; i < 32; ++i) regsf[i] = std::bit_cast<float>(W[32 + i]);
    HI = W[64];
    LO = W[65];
    CC = W[66];
    PC = W[67];
    nPC = W[68];
}

std::vector<ubyte> Serialise(std::uint64_t Image) {
    std::vector<ubyte> out(kMagic, kMagic + sizeof kMagic);
    PutWord(out, kStateVersion);
    PutWord(out, PageCount());
    for (const uint w : RegisterWords()) PutWord(out, w);
    // How many pages are stored is known only after the scan, so a zero holds the place and is
    // overwritten below.
    const std::size_t countAt = out.size();
    PutWord(out, 0);
    uint stored = 0;
    std::vector<ubyte> page;
    for (uint p = 0; p < PageCount(); ++p) {
        page.resize(PageLength(p));
        CopyPage(p, page.data());
        bool zero = true;
        for (const ubyte b : page) zero = zero && b == 0;
        // Nothing is lost by skipping it: LoadState fills each page missing from the file with
        // zeros.
        if (zero) continue;
        PutWord(out, p);
        out.insert(out.end(), page.begin(), page.end());
        ++stored;
    }
    for (unsigned i = 0; i < 4; ++i) out[countAt + i] = ubyte(stored >> (8 * i));
    PutWord(out, Image, 8);
    // Hashes everything before it, the image's checksum included, so it must be written last.
    PutWord(out, Fnv1a(out.data(), out.size()), 8);
    return out;
}

bool Fail(std::string& Error, const char* Reason) {
    Error = Reason;
    return false;
}

// Opened without waiting (a FIFO is refused, not waited on) and read in pieces, each
// checked against the largest state before it is kept.
bool ReadWhole(const std::string& Path, std::vector<ubyte>& Bytes, std::string& Error) {
    const std::size_t limit = MaxStateBytes();
    std::string reason;
    std::FILE* in = OpenRegularFile(Path.c_str(), reason);
    if (!in) {
        Error = "cannot open the file: " + reason;
        return false;
    }
    // Larger than any state by its size: refused without reading it.
    std::error_code unknown;
    // On failure file_size returns the largest value, which would pass for too large; the test of
    // unknown leaves such a file to the counted read below.
    bool larger = std::filesystem::file_size(Path, unknown) > limit && !unknown;
    Bytes.clear();
    char piece[1 << 16];
    // The size is tested after each insert, so Bytes passes the limit by one piece of 65536 bytes
    // at most.
    for (std::size_t n; !larger && (n = std::fread(piece, 1, sizeof piece, in)) > 0;) {
        Bytes.insert(Bytes.end(), piece, piece + n);
        larger = Bytes.size() > limit;
    }
    const bool failed = std::ferror(in) != 0;
    // Saved before fclose, which may change errno.
    const int error = errno;
    std::fclose(in);
    if (larger) return Fail(Error, "the file is larger than any saved state");
    if (failed) {
        Error = "cannot read the file: " + SystemReason(error);
        return false;
    }
    return true;
}

struct StoredPage {
    uint number;
    std::size_t at;  // offset of its bytes in the file
};

// Checks the structure and the checksum; fills the registers and stored pages.
bool Parse(const std::vector<ubyte>& F, std::vector<uint>& Words, std::vector<StoredPage>& Pages,
           std::uint64_t& Image, std::string& Error) {
    if (F.size() < sizeof kMagic || std::memcmp(F.data(), kMagic, sizeof kMagic) != 0)
        return Fail(Error,
                    F.size() < sizeof kMagic ? "the file is truncated" : "not a saved state");
    // From here on the fixed offsets of the header and both checksums are in range, and body below
    // is at least kHeaderBytes.
    if (F.size() < kHeaderBytes + kChecksumBytes) return Fail(Error, "the file is truncated");
    if (const auto v = WordAt(F, 8); v != kStateVersion) {
        Error = "format version " + std::to_string(v) + ", this runner reads version " +
                std::to_string(kStateVersion);
        return false;
    }
    const std::size_t body = F.size() - kChecksumBytes;
    if (WordAt(F, 12) != PageCount())
        return Fail(Error, "the state is of a guest memory of another size");
    Words.clear();
    for (unsigned i = 0; i < kRegisterWords; ++i) Words.push_back(uint(WordAt(F, 16 + 4 * i)));
    const auto stored = WordAt(F, kHeaderBytes - 4);
    std::size_t at = kHeaderBytes;
    Pages.clear();
    for (std::uint64_t i = 0; i < stored; ++i) {
        // at never passes body, so the subtraction cannot wrap; the same holds for the page's
        // bytes below.
        if (body - at < 4) return Fail(Error, "the file is truncated");
        const uint number = uint(WordAt(F, at));
        // Numbers must rise strictly, so 3, 3 and 5, 2 are both refused. LoadState's single pass
        // over the pages depends on this order.
        if (number >= PageCount() || (!Pages.empty() && number <= Pages.back().number))
            return Fail(Error, "the page list is corrupt");
        at += 4;
        if (body - at < PageLength(number)) return Fail(Error, "the file is truncated");
        Pages.push_back({number, at});
        at += PageLength(number);
    }
    if (at != body) return Fail(Error, "the file has bytes after its last page");
    if (WordAt(F, body + 8, 8) != Fnv1a(F.data(), body + 8))
        return Fail(Error, "the checksum does not match: the file is corrupt");
    // Handed back without comparing it to any image; that is left to the caller.
    Image = WordAt(F, body, 8);
    return true;
}

}  // namespace

std::uint64_t ImageChecksum(std::span<const ubyte> File) { return Fnv1a(File.data(), File.size()); }

bool SaveState(const std::string& Path, std::uint64_t Image, std::string& Error) {
    const std::vector<ubyte> bytes = Serialise(Image);
    std::string temporary;
    IgnoreFileSizeSignal();
    // Written beside the target first, so that a failed write leaves an earlier state at Path as
    // it was.
    std::FILE* f = CreateTemporaryFile(Path.c_str(), temporary);
    if (!f) {
        Error = "cannot create a file in its folder: " + SystemReason(errno);
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        // The reason is taken before fclose and remove can change errno.
        Error = "cannot write the file: " + SystemReason(errno);
        std::fclose(f);
        std::remove(temporary.c_str());
        return false;
    }
    return ReplaceWithTemporary(f, temporary, Path.c_str(), Error);
}

bool LoadState(const std::string& Path, std::uint64_t& Image, std::string& Error) {
    std::vector<ubyte> file;
    std::vector<uint> words;
    std::vector<StoredPage> pages;
    // A file that fails here leaves the CPU and the guest's memory untouched.
    if (!ReadWhole(Path, file, Error) || !Parse(file, words, pages, Image, Error)) return false;
    StopCPU();
    // Stands in for any missing page, so it must be as long as the longest one: RestorePage gets a
    // pointer and no length.
    const std::vector<ubyte> zeros(kPageSize + kSpareBytes, 0);
    std::size_t next = 0;
    for (uint p = 0; p < PageCount(); ++p) {
        // Both sequences rise, so one index is enough: with pages 2 and 5 stored, 0 and 1 get
        // zeros, 2 its bytes, 3 and 4 zeros. Missing pages are written too, or old memory would
        // show through.
        const bool stored = next < pages.size() && pages[next].number == p;
        RestorePage(p, stored ? file.data() + pages[next].at : zeros.data());
        if (stored) ++next;
    }
    SetRegisterWords(words);
    return true;
}
