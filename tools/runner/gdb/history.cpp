#include "runner/gdb/history.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <new>

#include "core/cpu.h"
#include "core/cpu/table.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "runner/gdb/decode.h"

namespace {

using Clock = std::chrono::steady_clock;

History* Recording = nullptr;         // the history that the write hook feeds
const HistoryLayer* Layer = nullptr;  // that of the next history made

// Bounds of the adaptive interval, and the time one interval should take.
constexpr std::uint64_t kMinInterval = 1 << 12, kMaxInterval = 1 << 24;
constexpr double kIntervalSeconds = 0.001;

// What a snapshot and an undo copy take beyond their bytes.
constexpr std::uint64_t kSnapshotCost = 256, kUndoCost = 64;

// The least bound that running out of memory leaves.
constexpr std::uint64_t kMinCapBytes = 1 << 20;

// Going back splits a segment while more than kSplitAbove instructions lie between
// its start and the point gone to, and it holds at most kSplitPages pages.
constexpr std::uint64_t kSplitAbove = 2 * kMinInterval;
constexpr std::size_t kSplitPages = 64;

// A SYSCALL would start a run of its own from a plain loop: executed as a step on
// this thread, it ends paused after it (no thread is started for it, which going
// back over many SYSCALLs would pay for each time).
void ExecuteSyscall() {
    PauseCPU();
    ExecuteOne();
}

}  // namespace

CpuRegisters SaveRegisters() {
    CpuRegisters r{};
    for (unsigned i = 0; i < 32; ++i) {
        r.gpr[i] = regs[i];
        r.fpr[i] = std::bit_cast<uint>(regsf[i]);
    }
    r.hi = HI, r.lo = LO, r.cc = CC, r.pc = PC, r.npc = nPC, r.opcode = OpCode;
    return r;
}

void LoadRegisters(const CpuRegisters& R) {
    for (unsigned i = 0; i < 32; ++i) {
        regs[i] = R.gpr[i];
        regsf[i] = std::bit_cast<float>(R.fpr[i]);
    }
    HI = R.hi, LO = R.lo, CC = R.cc, PC = R.pc, nPC = R.npc, OpCode = R.opcode;
}

void SetHistoryLayer(const HistoryLayer* L) { Layer = L; }

History::History(std::uint64_t CapBytes) : layer_(Layer), cap_(CapBytes) {}

// A snapshot at now_ of the registers and the layer's state, counted in bytes_.
History::Snapshot History::NewSnapshot(bool Branch) {
    Snapshot s{now_, SaveRegisters(), {}, kSnapshotCost, Branch};
    if (layer_) s.layer = layer_->save();
    s.bytes += s.layer.size();
    bytes_ += s.bytes;
    return s;
}

void History::PushSnapshot(bool Branch) { snapshots_.push_back(NewSnapshot(Branch)); }

// Going back into a long segment executes most of it again, and GDB's reverse-step
// and reverse-next go back one instruction at a time, each paying for it again. So
// the segment K that holds N is split on the way, at the middle of what is left
// before N each time, while what it writes is small: a snapshot inside a segment
// copies every page of the segment's first snapshot (a superset of those written
// after it, as they are at that point), so that going back past it from anywhere
// later restores them. Splits never push the history past its bound.
void History::Split(std::size_t K, std::uint64_t N) {
    bool paused = false;
    while (N - now_ >= kSplitAbove) {
        const std::size_t pages = snapshots_[K].undo.size();
        if (pages > kSplitPages || bytes_ + pages * (kPageSize + kUndoCost) + kSnapshotCost > cap_)
            return;
        ReplayTo(now_ + (N - now_) / 2, false, paused, false);
        Snapshot m = NewSnapshot(false);
        try {
            for (const Undo& u : snapshots_[K].undo) Keep(m, m.undo, u.page);
        } catch (const std::bad_alloc&) {
            bytes_ -= m.bytes;  // no split then; the history stays as it was
            return;
        }
        snapshots_.insert(snapshots_.begin() + static_cast<std::ptrdiff_t>(++K), std::move(m));
    }
}

void History::LoadSnapshot(const Snapshot& S) {
    LoadRegisters(S.registers);
    if (layer_) layer_->load(S.layer);
}

History::~History() {
    StopRecording();
    MuteSyscallLines.store(false);
}

std::uint64_t History::Begin() const {
    return snapshots_.empty() ? now_ : snapshots_.front().count;
}

void History::OnFirstWrite(uint Page) {
    if (Recording) Recording->Capture(Page);
}

// Copies the page as it is now into one of S's lists.
void History::Keep(Snapshot& S, std::vector<Undo>& Into, uint Page) {
    Undo u{Page, std::vector<ubyte>(PageLength(Page))};
    CopyPage(Page, u.bytes.data());
    const std::uint64_t cost = u.bytes.size() + kUndoCost;
    Into.push_back(std::move(u));
    S.bytes += cost;
    bytes_ += cost;
}

// The page as it was at the open snapshot. Past the bound, the executing loop is
// asked to end after this instruction, so that a new snapshot lets old ones go.
// Memory that runs out first costs the history, never the session: the open
// segment, which now lacks a copy, and all before it go at the next snapshot. This
// runs inside the executing loop (translated code too), so nothing may leave it.
void History::Capture(uint Page) noexcept {
    if (lost_) return;
    try {
        Keep(snapshots_.back(), snapshots_.back().undo, Page);
    } catch (const std::bad_alloc&) {
        lost_ = true;
    }
    if ((lost_ || bytes_ > cap_) && !overflow_) {
        overflow_ = true;
        StopNeeded.store(true);
    }
}

bool History::Holds(const Snapshot& S, uint Page) const {
    return std::any_of(S.undo.begin(), S.undo.end(), [&](const Undo& u) { return u.page == Page; });
}

// The last snapshot at or before N.
std::size_t History::SegmentOf(std::uint64_t N) const {
    const auto after =
        std::upper_bound(snapshots_.begin(), snapshots_.end(), N,
                         [](std::uint64_t n, const Snapshot& s) { return n < s.count; });
    return after == snapshots_.begin() ? 0
                                       : static_cast<std::size_t>(after - snapshots_.begin()) - 1;
}

std::uint64_t History::SegmentStartBefore(std::uint64_t N) const {
    if (snapshots_.empty() || N == 0) return Begin();
    return std::max(Begin(), snapshots_[SegmentOf(N - 1)].count);
}

// The snapshot at now_ that a change of state (or the start) calls for, with
// the pages the debugger changed as they are now.
void History::Materialise() {
    if (!pending_) return;
    pending_ = false;
    PushSnapshot(true);
    Snapshot& s = snapshots_.back();
    for (const uint page : changed_) Keep(s, s.redo, page);
    changed_.clear();
    if (recording_) ArmAllPages();
}

// Pages the open snapshot holds already keep their copy.
void History::StartRecording() {
    Recording = this;
    TrackWrites(&History::OnFirstWrite);
    for (const Undo& u : snapshots_.back().undo) DisarmPage(u.page);
    recording_ = true;
}

void History::StopRecording() {
    if (!recording_) return;
    TrackWrites(nullptr);
    Recording = nullptr;
    recording_ = false;
}

void History::TakeSnapshot() {
    overflow_ = false;
    if (lost_) {
        // From now on the bound is a little below what fitted, so that the oldest go
        // in time instead.
        cap_ = std::min(cap_, std::max<std::uint64_t>(bytes_ / 4 * 3, kMinCapBytes));
        std::fprintf(stderr,
                     "varnek-run: history: out of memory at instruction %llu; the history "
                     "before it is dropped and its bound is now %.1f MiB\n",
                     static_cast<unsigned long long>(now_), cap_ / 1048576.0);
        snapshots_.clear();
        bytes_ = 0;
        lost_ = false;
        PushSnapshot(false);
        ArmAllPages();
        return;
    }
    if (snapshots_.back().count != now_) {
        PushSnapshot(false);
        ArmAllPages();
    }
    Trim();
}

void History::Trim() {
    while (bytes_ > cap_ && snapshots_.size() > 1) {
        bytes_ -= snapshots_.front().bytes;
        snapshots_.pop_front();
    }
}

// Count instructions or fewer: ends after an instruction that paused the guest,
// where the bound was passed, and with AtStops before a stop address. The
// interpreter then executes one word at a time, each address looked at first.
std::uint64_t History::Execute(std::uint64_t Count, bool& Paused, bool AtStops) {
    if (layer_) return layer_->execute(Count, AtStops, Paused);
    std::uint64_t done = 0;
    while (done < Count && !overflow_) {
        if (AtStops && IsTranslatedStop(PC)) {
            LastPause = {PauseCause::Stop, PC, 0};
            Paused = true;
            break;
        }
        if (IsKind(uRead32(PC), Kind::Syscall)) {
            ExecuteSyscall();
            ++done;
            continue;
        }
        LastPause = {};
        const std::uint64_t left = Count - done;
        done += TranslatorInUse() ? TranslatedCounted(left, AtStops)
                                  : ExecuteCounted(AtStops ? 1 : left);
        // The last word executed paused the guest, whether it was the count's last
        // or not: the interpreter recorded why.
        if (LastPause.cause != PauseCause::None) {
            Paused = true;
            break;
        }
    }
    return done;
}

// Over recorded history up to Until, silently. Arriving at a snapshot where the
// debugger changed state takes that state, which the path went on from.
std::uint64_t History::ReplayTo(std::uint64_t Until, bool StopAtPause, bool& Paused, bool AtStops) {
    MuteSyscallLines.store(true);
    const std::uint64_t start = now_;
    while (now_ < Until) {
        const Snapshot* branch = nullptr;
        for (std::size_t k = SegmentOf(now_); k < snapshots_.size(); ++k) {
            const Snapshot& s = snapshots_[k];
            if (s.count > Until) break;
            if (s.count > now_ && s.branch) {
                branch = &s;
                break;
            }
        }
        const std::uint64_t stop = branch ? branch->count : Until;
        bool paused = false;
        now_ += Execute(stop - now_, paused, AtStops);
        if (branch && now_ == stop) {
            for (const Undo& u : branch->redo) RestorePage(u.page, u.bytes.data());
            LoadSnapshot(*branch);
        }
        if (paused && StopAtPause) {
            Paused = true;
            break;
        }
    }
    MuteSyscallLines.store(false);
    return now_ - start;
}

void History::Adapt(std::uint64_t Instructions, double Seconds) {
    if (Instructions < kMinInterval || Seconds <= 0) return;
    const double wanted = Instructions / Seconds * kIntervalSeconds;
    std::uint64_t k = kMinInterval;
    while (k < kMaxInterval && static_cast<double>(k * 2) <= wanted) k *= 2;
    interval_ = k;
}

std::uint64_t History::Forward(std::uint64_t Count, bool& Paused, bool AtStops) {
    Paused = false;
    Materialise();
    std::uint64_t done = 0;
    while (done < Count && !Paused) {
        if (now_ < end_) {
            done += ReplayTo(now_ + std::min(Count - done, end_ - now_), true, Paused, AtStops);
            continue;
        }
        if (!recording_) StartRecording();
        const std::uint64_t boundary = snapshots_.back().count + interval_;
        const std::uint64_t step = std::min(Count - done, boundary > now_ ? boundary - now_ : 1);
        // Only runs long enough to measure adapt the interval (a step is not one).
        const bool measured = step >= kMinInterval;
        const auto start = measured ? Clock::now() : Clock::time_point{};
        const std::uint64_t ran = Execute(step, Paused, AtStops);
        if (measured) Adapt(ran, std::chrono::duration<double>(Clock::now() - start).count());
        now_ += ran;
        end_ = now_;
        done += ran;
        if (now_ >= boundary || overflow_) TakeSnapshot();
    }
    return done;
}

void History::GoTo(std::uint64_t N) {
    Materialise();
    N = std::clamp(N, Begin(), end_);
    if (N < now_) {
        StopRecording();
        const std::size_t to = SegmentOf(N);
        for (std::size_t k = SegmentOf(now_) + 1; k-- > to;)
            for (const Undo& u : snapshots_[k].undo) RestorePage(u.page, u.bytes.data());
        LoadSnapshot(snapshots_[to]);
        now_ = snapshots_[to].count;
        Split(to, N);
    }
    bool paused = false;
    ReplayTo(N, false, paused, false);
}

void History::BeforeChange() { BeforeChange(0, 0); }

// The snapshots after now_ go (and one at now_, whose copies belong to the path
// dropped); the pages about to change get their copies in the snapshot before,
// unless it has one, so that going back before now_ finds them as they were, and
// are copied again as changed when the snapshot at now_ is taken.
void History::BeforeChange(uint Address, uint Length) {
    StopRecording();
    while (!snapshots_.empty() && snapshots_.back().count >= now_) {
        // An earlier change here stays part of the state: its pages are taken again.
        for (const Undo& u : snapshots_.back().redo)
            if (snapshots_.back().count == now_ &&
                std::find(changed_.begin(), changed_.end(), u.page) == changed_.end())
                changed_.push_back(u.page);
        bytes_ -= snapshots_.back().bytes;
        snapshots_.pop_back();
    }
    end_ = now_;
    pending_ = true;
    for (std::uint64_t at = Address; at < std::uint64_t{Address} + Length; ++at) {
        const auto page = PageOf(static_cast<uint>(at));
        if (!page || std::find(changed_.begin(), changed_.end(), *page) != changed_.end()) continue;
        changed_.push_back(*page);
        if (!snapshots_.empty() && !Holds(snapshots_.back(), *page))
            Keep(snapshots_.back(), snapshots_.back().undo, *page);
    }
}
