// The GDB stub's history on the compiled guest kernels: the state after going
// back (or forward again) to count N is the state the run had at N on its way
// forward, for random N, with a history large enough to hold the whole run and
// with one so small that its begin moves forward.
#include "runner/gdb/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "asm.h"
#include "core/cpu.h"
#include "core/memory.h"
#include "cpu_fixture.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

struct Point {
    std::uint64_t count;
    CpuRegisters registers;
    std::uint64_t memory;
};

// A digest of every byte of guest memory, spare bytes included, eight at a time.
std::uint64_t MemoryDigest() {
    std::uint64_t h = 0;
    std::vector<ubyte> page(kPageSize + 8);
    for (uint p = 0; p < PageCount(); ++p) {
        std::fill(page.begin(), page.end(), 0);
        CopyPage(p, page.data());
        for (uint i = 0; i < PageLength(p); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, page.data() + i, 8);
            h = (h ^ w) * 0x9E3779B97F4A7C15ull + p;
        }
    }
    return h;
}

Point Here(const History& H) { return {H.Now(), SaveRegisters(), MemoryDigest()}; }

struct Case {
    const char* kernel;
    uint size;
    std::uint64_t capBytes;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.kernel << " " << c.capBytes; }

class HistoryOfKernel : public CpuTest, public testing::WithParamInterface<Case> {
   protected:
    void Load() {
        const Case c = GetParam();
        std::ifstream in(std::string(GUEST_BIN_DIR "/") + c.kernel + ".bare.bin", std::ios::binary);
        const std::vector<char> image{std::istreambuf_iterator<char>(in), {}};
        ASSERT_FALSE(image.empty());
        std::memcpy(mmem, image.data(), image.size());
        StartAt(kProgramBase);
        regs[4] = c.size;
    }

    // Records the run to its BREAK, keeping the state at random counts: spread
    // over the whole run, and close together near its end. A plain run first
    // finds how long it is.
    std::vector<Point> Record(std::unique_ptr<History>& H, std::uint64_t CapBytes,
                              std::mt19937& Random) {
        const CpuRegisters start = SaveRegisters();
        std::uint64_t total = 0;
        for (bool paused = false; !paused; paused = PausesGuest()) total += ExecuteCounted(1 << 30);
        SetUp();
        Load();
        LoadRegisters(start);
        std::vector<std::uint64_t> counts;
        std::uniform_int_distribution<std::uint64_t> anywhere(0, total - 1), nearEnd(0, 1000);
        for (int i = 0; i < 24; ++i) counts.push_back(anywhere(Random));
        for (int i = 0; i < 8; ++i)
            counts.push_back(total - 1 - std::min(total - 1, nearEnd(Random)));
        std::sort(counts.begin(), counts.end());
        counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
        H = std::make_unique<History>(CapBytes);
        std::vector<Point> points{Here(*H)};
        bool paused = false;
        for (const std::uint64_t n : counts) {
            H->Forward(n - H->Now(), paused);
            points.push_back(Here(*H));
        }
        H->Forward(total - H->Now(), paused);
        EXPECT_TRUE(paused) << "ends on its BREAK at the same count";
        points.push_back(Here(*H));
        return points;
    }

    static bool PausesGuest() { return OpCode == 0x0155000D; }

    static void ExpectAt(const Point& P) {
        EXPECT_EQ(SaveRegisters(), P.registers) << "registers at " << P.count;
        EXPECT_EQ(MemoryDigest(), P.memory) << "memory at " << P.count;
    }
};

TEST_P(HistoryOfKernel, GoingToACountGivesTheStateRecordedThere) {
    Load();
    std::mt19937 random(20261224);
    std::unique_ptr<History> history;
    const std::vector<Point> points = Record(history, GetParam().capBytes, random);
    History& h = *history;
    ASSERT_GT(points.size(), 4u);
    const bool small = GetParam().capBytes <= (1u << 20);
    if (small) {
        EXPECT_GT(h.Begin(), 0u) << "the oldest part went";
    }
    EXPECT_LE(h.BytesInUse(), GetParam().capBytes + 2 * (kPageSize + 256));
    // The kept ones in random order, so that some moves go forward over history.
    std::vector<Point> kept;
    std::copy_if(points.begin(), points.end(), std::back_inserter(kept),
                 [&](const Point& p) { return p.count >= h.Begin(); });
    ASSERT_GE(kept.size(), 2u) << "history from " << h.Begin() << " to " << h.End();
    std::shuffle(kept.begin(), kept.end(), random);
    for (const Point& p : kept) {
        h.GoTo(p.count);
        ASSERT_EQ(h.Now(), p.count);
        ExpectAt(p);
    }
    // One instruction back from each of a few points, as bs goes.
    for (std::size_t i = 1; i + 1 < points.size() && i < 6; ++i) {
        if (points[i].count - 1 < h.Begin()) continue;
        h.GoTo(points[i].count + 1);
        h.GoTo(h.Now() - 1);
        ExpectAt(points[i]);
    }
    // Forward from the begin to the end: over recorded history, stopping at the BREAK.
    h.GoTo(h.Begin());
    bool paused = false;
    h.Forward(~std::uint64_t{0} >> 1, paused);
    EXPECT_TRUE(paused);
    ExpectAt(points.back());
}

// A change made back in the history: the run from there takes it, and going
// back before it finds the state as it was.
TEST_P(HistoryOfKernel, AChangeMadeBackInTheHistoryStartsANewPath) {
    Load();
    std::mt19937 random(7);
    std::unique_ptr<History> history;
    const std::vector<Point> points = Record(history, GetParam().capBytes, random);
    History& h = *history;
    // Two points the history still holds, the later one a change's place: a small
    // history keeps only its end, where Record puts points close together.
    std::vector<Point> kept;
    std::copy_if(points.begin(), points.end(), std::back_inserter(kept),
                 [&](const Point& p) { return p.count >= h.Begin(); });
    ASSERT_GE(kept.size(), 3u) << "history from " << h.Begin() << " to " << h.End();
    const Point& at = kept[kept.size() / 2];
    const Point& before = kept[kept.size() / 2 - 1];
    h.GoTo(at.count);
    const uint stackWord = regs[29];  // a word the kernel reads back
    h.BeforeChange(stackWord, 4);
    const uint old = uRead32(stackWord);
    uWrite32(stackWord, old ^ 0x5A5A5A5A);
    h.BeforeChange();
    regs[16] ^= 1;
    const Point changed = Here(h);
    bool paused = false;
    h.Forward(~std::uint64_t{0} >> 1, paused);
    const Point end = Here(h);
    EXPECT_GT(h.End(), at.count);
    h.GoTo(at.count);
    ExpectAt(changed);
    h.GoTo(before.count);
    ExpectAt(before);
    EXPECT_EQ(uRead32(stackWord), old);
    h.Forward(~std::uint64_t{0} >> 1, paused);
    ExpectAt(end);
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, HistoryOfKernel,
    testing::Values(Case{"intmath", 2000, 256u << 20}, Case{"bytes", 160, 256u << 20},
                    Case{"sort", 80, 256u << 20}, Case{"unaligned", 1200, 256u << 20},
                    // Small enough to be passed at the longest interval the speed of
                    // translated recording gives.
                    Case{"fpu", 1200, 256u << 20}, Case{"bytes", 160, 64u << 10},
                    Case{"sort", 80, 64u << 10}),
    [](const auto& info) {
        return std::string(info.param.kernel) + (info.param.capBytes <= (1u << 20) ? "Small" : "");
    });

// Going back and forth over SYSCALLs prints nothing: the forward run printed each
// SYSCALL's lines once.
class HistoryOutput : public CpuTest {};

TEST_F(HistoryOutput, GoingBackAndForthOverSyscallsPrintsNothingAgain) {
    using namespace asm_;
    // 8 turns of a loop that calls SYSCALL, then BREAK.
    Place(kProgramBase,
          {addiu(8, 0, 8), syscall_(7), addiu(8, 8, -1), bne(8, 0, -3), nop(), break_()});
    StartAt(kProgramBase);
    History h(64u << 20);
    bool paused = false;
    testing::internal::CaptureStdout();
    h.Forward(~std::uint64_t{0} >> 1, paused);
    const std::string forward = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(paused);
    std::size_t syscalls = 0;
    for (std::size_t at = forward.find("SysCall: 7"); at != std::string::npos;
         at = forward.find("SysCall: 7", at + 1))
        ++syscalls;
    EXPECT_EQ(syscalls, 8u) << forward;
    const std::uint64_t end = h.Now();
    testing::internal::CaptureStdout();
    for (std::uint64_t n = end; n-- > h.Begin();) h.GoTo(n);  // bs all the way back
    h.Forward(end, paused);
    h.GoTo(end / 2);
    h.GoTo(end);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Stepping back one instruction at a time into a long segment splits it, and the
// states on the way are those of the run: going back into the open segment, on to
// record the rest from there, back from the end, and to points anywhere.
class HistorySplit : public CpuTest {};

TEST_F(HistorySplit, StepsBackOneAtATimeGiveTheStatesOfTheRun) {
    using namespace asm_;
    // 65536 turns of storing t0 into one of 16 words of a page and into a word of
    // another page, then BREAK: 393,220 instructions.
    const auto start = [&] {
        InitCPU();
        ZeroMemory(0x08010000, 0x11000);
        Place(kProgramBase,
              {lui(16, 0x0801), lui(17, 0x0802), lui(8, 1), andi(9, 8, 0x3C), addu(10, 16, 9),
               sw(8, 0, 10), addiu(8, 8, -1), bne(8, 0, -5), sw(8, 0, 17), break_()});
        StartAt(kProgramBase);
        OpCode = 0;
    };
    // Snapshots fall every interval (a power of two of 4096 instructions or more, as
    // fast as the engine runs), so the middle is kept clear of multiples of 65536.
    constexpr std::uint64_t kEnd = 393'220, kMiddle = 3 * 65'536 - 20'000, kBack = 40;
    const auto state = [] {
        std::vector<uint> words(16);
        for (uint i = 0; i < 16; ++i) words[i] = uRead32(0x08010000 + 4 * i);
        words.push_back(uRead32(0x08020000));
        return std::pair{SaveRegisters(), words};
    };
    std::vector<std::uint64_t> counts;
    for (std::uint64_t n = 0; n <= kBack; ++n)
        counts.push_back(kMiddle - n), counts.push_back(kEnd - n);
    for (std::uint64_t n = 1; n < 20; ++n) counts.push_back(kEnd * n / 20);
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    // The run's states, executed plainly.
    start();
    std::map<std::uint64_t, decltype(state())> run;
    for (std::uint64_t done = 0; const std::uint64_t n : counts) {
        while (done < n) done += ExecuteCounted(n - done);
        run[n] = state();
    }
    ASSERT_EQ(OpCode, break_());

    start();
    History h(64u << 20);
    bool paused = false;
    h.Forward(kMiddle, paused);
    const std::size_t before = h.SnapshotCount();
    // Splitting pays only where the segment is long (twice the least interval).
    const bool longSegment = kMiddle - kBack - h.SegmentStartBefore(kMiddle) >= 2 * 4096;
    for (std::uint64_t n = 1; n <= kBack; ++n) {
        h.GoTo(h.Now() - 1);
        ASSERT_EQ(state(), run[kMiddle - n]) << "back from the middle to " << kMiddle - n;
    }
    if (longSegment) {
        EXPECT_GT(h.SnapshotCount(), before) << "the segment was split";
    }
    h.Forward(kEnd, paused);
    ASSERT_TRUE(paused);
    ASSERT_EQ(h.Now(), kEnd);
    for (std::uint64_t n = 1; n <= kBack; ++n) {
        h.GoTo(h.Now() - 1);
        ASSERT_EQ(state(), run[kEnd - n]) << "back from the end to " << kEnd - n;
    }
    std::vector<std::uint64_t> anywhere(counts);
    std::shuffle(anywhere.begin(), anywhere.end(), std::mt19937(5));
    for (const std::uint64_t n : anywhere) {
        h.GoTo(n);
        ASSERT_EQ(state(), run[n]) << "at " << n;
    }
}

// Memory that runs out before the bound costs the oldest history, never the run:
// under an address-space limit a little above what the process has, a guest that
// writes a new page every few instructions records on far past it, with its
// history's begin moved forward. Only without sanitizers, which reserve address
// space far beyond any such limit.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(__linux__)
class HistoryMemory : public CpuTest {};

std::uint64_t AddressSpaceBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(HistoryMemory, RunningOutGoesOnWithTheNewestHistory) {
    using namespace asm_;
    // t0 walks main memory's pages from 0x08100000 up to 0x09F00000, round and round.
    Place(kProgramBase, {lui(8, 0x0810), lui(9, 0x09F0),
                         // loop:
                         sw(8, 0, 8), addiu(8, 8, 4096), bne(8, 9, -3), nop(), lui(8, 0x0810),
                         beq(0, 0, -6), nop()});
    StartAt(kProgramBase);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        History h(std::uint64_t{8} << 30);  // a bound the memory never reaches
        bool paused = false;
        h.Forward(2'000, paused);  // the translator and the allocator set up
        const std::uint64_t most = AddressSpaceBytes() + (32u << 20);
        const rlimit limit{most, most};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        constexpr std::uint64_t kCount = 20'000'000;
        const std::uint64_t done = h.Forward(kCount, paused);
        // Going back still works over what is kept.
        const std::uint64_t begin = h.Begin();
        h.GoTo(begin);
        const bool back = h.Now() == begin;
        _exit(done == kCount && begin > 2'000 && back && h.BytesInUse() < (32u << 20) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
