// sceGe_user: the system's calls for the graphics engine. Lists are queued and run
// at once, on the CPU thread, up to their stall address or their end; the finish and
// signal callbacks run as guest handlers before the call that triggered them returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "types.h"

namespace hle {

// List states as sceGeListSync and sceGeDrawSync report them.
enum GeListState : int {
    kGeListCompleted = 0,
    kGeListQueued = 1,
    kGeListDrawing = 2,
    kGeListStalled = 3,
    kGeListPaused = 4,
};

inline constexpr uint kGeErrorInvalidId = 0x80000100;
inline constexpr uint kGeErrorTooManyLists = 0x80000022;
inline constexpr uint kGeErrorInvalidValue = 0x800001FE;
inline constexpr unsigned kGeMaxLists = 64;
inline constexpr unsigned kGeMaxCallbacks = 16;

// The calls, as the table's rows call them (plain functions, so tests call them too).
int GeListEnQueue(uint List, uint Stall, int Callback, uint Arg);
int GeListEnQueueHead(uint List, uint Stall, int Callback, uint Arg);
int GeListDeQueue(int Id);
int GeListUpdateStallAddr(int Id, uint Stall);
int GeListSync(int Id, int Mode);
int GeDrawSync(int Mode);
int GeSetCallback(uint Data);
int GeUnsetCallback(int Id);
int GeBreak(int Mode, uint Param);
int GeContinue();
int GeSaveContext(uint Context);
int GeRestoreContext(uint Context);

// Runs the guest function at Function with a0-a2 set, on a stack of its own, to its
// return. By default the CPU's state is put aside and the handler interpreted;
// tests put a recorder in its place (null puts the default back).
using GuestHandlerRunner = void (*)(uint Function, uint A0, uint A1, uint A2);
void SetGeHandlerRunner(GuestHandlerRunner Runner);

// A program is being placed: no lists, no callbacks, the engine reset.
void ResetGe();
// At each vertical blank: the engine's command budget starts again, and the list
// dump (below) starts or ends.
void GeVblank();

// --dump-lists: every list command executed during frame Frame (counted in vertical
// blanks from the start, the first frame being 0) written to Path as text.
void SetGeListDump(std::uint64_t Frame, const std::string& Path);
// At the end of a run: a dump whose frame began is written with what it has; false,
// with a line, if the file cannot be written or the run ended before the frame.
bool FinishGeListDump();

// The queue, the callbacks and the engine's state, for saved states.
std::vector<ubyte> SaveGe();
bool LoadGe(const std::vector<ubyte>& Bytes);

}  // namespace hle
