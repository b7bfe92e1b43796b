// The history of a debugged run, for going back in it (--reverse).
//
// Execution is deterministic once the image is placed, so the history keeps only
// what going back needs: an instruction count, and every Interval() instructions a
// snapshot of the registers with undo copies of the guest pages that the guest
// writes after it (each page copied at its first write since the snapshot, by the
// core's write tracking). Going back to count N undoes the pages of every snapshot
// from the current one down to the last one at or before N, takes its registers
// and executes forward to N. Execution over recorded history is done again
// silently (no SYSCALL lines); past its end it records. Going back into a long
// segment that writes few pages splits it with snapshots of its own, so that the
// steps back that follow execute little again.
//
// The snapshots and their copies are bounded by a number of bytes; when they pass
// it the oldest go and the begin of history moves forward; memory that runs out
// before the bound drops every segment up to the current one. The interval adapts to
// the speed measured while recording, so that executing one interval again takes
// about a millisecond.
//
// Only the thread that serves the debugger uses it, while no CPU run is active;
// it executes through TranslatedCounted (ExecuteCounted where the interpreter runs
// everything) and, for a SYSCALL, ExecuteOne (core/cpu.h).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "types.h"

struct CpuRegisters {
    uint gpr[32];
    uint fpr[32];  // the bits of the floating-point registers
    uint hi, lo, cc, pc, npc;
    uint opcode;  // the last word executed, as a stop shows it
    bool operator==(const CpuRegisters&) const = default;
};
CpuRegisters SaveRegisters();
void LoadRegisters(const CpuRegisters& R);

// An OS layer above the CPU (a PSP program's services, threads and clock), which a
// history executes through and snapshots with the registers: Execute runs up to
// Count instructions by the layer's rules as History::Forward's counted runs do
// (Paused: it ended early, after an instruction that paused the guest, with AtStops
// before one at a stop address, or because the program cannot go on); Save and Load
// take and put back the layer's whole state, after memory and registers are back.
struct HistoryLayer {
    std::uint64_t (*execute)(std::uint64_t Count, bool AtStops, bool& Paused);
    std::vector<ubyte> (*save)();
    void (*load)(const std::vector<ubyte>& State);
};
// The layer of the histories made from now on; null (the default): the CPU alone.
void SetHistoryLayer(const HistoryLayer* Layer);

class History {
   public:
    // Starts at the current state as count 0; the core's write tracking is this
    // history's while it exists (one at a time).
    explicit History(std::uint64_t CapBytes);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Executes up to Count instructions forward; Paused tells whether it ended
    // early after an instruction that paused the guest (BREAK, a firing trap), or,
    // with AtStops, before one at a stop address of the translator's
    // (SetTranslatedStops; LastPause says which).
    std::uint64_t Forward(std::uint64_t Count, bool& Paused, bool AtStops = false);
    // Goes to count N, clamped to Begin() and End().
    void GoTo(std::uint64_t N);
    // The debugger is about to change the registers, or the memory from Address
    // for Length bytes, at the current point: what was recorded after it is
    // dropped, and the changed state becomes the history's path from here.
    void BeforeChange();
    void BeforeChange(uint Address, uint Length);

    // The start of the segment that holds count N - 1 (N > Begin()).
    std::uint64_t SegmentStartBefore(std::uint64_t N) const;

    std::uint64_t Now() const { return now_; }
    std::uint64_t Begin() const;
    std::uint64_t End() const { return end_; }
    std::uint64_t Interval() const { return interval_; }
    std::uint64_t BytesInUse() const { return bytes_; }
    std::size_t SnapshotCount() const { return snapshots_.size(); }

   private:
    struct Undo {
        uint page;
        std::vector<ubyte> bytes;
    };
    struct Snapshot {
        std::uint64_t count;
        CpuRegisters registers;
        std::vector<Undo> undo;  // each page at most once
        std::uint64_t bytes;     // what this snapshot takes
        // Where the debugger changed state: the pages it changed, as they are
        // after the change, which executing up to here again does not give.
        bool branch = false;
        std::vector<Undo> redo = {};
        std::vector<ubyte> layer = {};  // the OS layer's state, with a layer
    };

    static void OnFirstWrite(uint Page);
    void Keep(Snapshot& S, std::vector<Undo>& Into, uint Page);
    void Capture(uint Page) noexcept;
    bool Holds(const Snapshot& S, uint Page) const;
    std::size_t SegmentOf(std::uint64_t N) const;
    void Materialise();
    void StartRecording();
    void StopRecording();
    void TakeSnapshot();
    void Trim();
    std::uint64_t Execute(std::uint64_t Count, bool& Paused, bool AtStops);
    std::uint64_t ReplayTo(std::uint64_t Until, bool StopAtPause, bool& Paused, bool AtStops);
    void Adapt(std::uint64_t Instructions, double Seconds);
    Snapshot NewSnapshot(bool Branch);
    void PushSnapshot(bool Branch);
    void Split(std::size_t K, std::uint64_t N);
    void LoadSnapshot(const Snapshot& S);

    const HistoryLayer* layer_;
    std::uint64_t cap_;
    std::deque<Snapshot> snapshots_;
    std::uint64_t now_ = 0, end_ = 0;
    std::uint64_t interval_ = 1 << 16;
    std::uint64_t bytes_ = 0;
    bool recording_ = false;
    bool pending_ = true;        // no snapshot at now_ yet, which the next use takes
    bool overflow_ = false;      // the bound was passed while recording
    bool lost_ = false;          // a copy could not be had: the open segment is unsound
    std::vector<uint> changed_;  // pages the debugger changes before the pending snapshot
};
