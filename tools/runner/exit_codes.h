// The exit codes of varnek-run, for plain runs and GDB sessions alike, with the
// meaning --help prints for each.
#pragma once

// Numbers the ways a run can end, 0 to 7, and pairs each number with its text in a table; a new
// code needs both a constant and a row, since nothing here ties the two together.
inline constexpr int kExitDone = 0;
// ServeGdb also returns this when it cannot listen or accept, or runs out of memory.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitRefused = 2;
// Under GDB only the time the guest runs counts, summed over its resumes; a --gdb-wait that
// expires unconnected ends here too.
inline constexpr int kExitTimeout = 3;
inline constexpr int kExitUnrecognised = 4;
inline constexpr int kExitOutsideMemory = 5;
inline constexpr int kExitUnimplemented = 6;
inline constexpr int kExitDeadlock = 7;

struct ExitCodeMeaning {
    int code;
    const char* meaning;
};

inline constexpr ExitCodeMeaning kExitCodes[] = {
    {kExitDone,
     "the guest ended on BREAK or on a trap that fired, or a PSP program exited or showed its "
     "--frames (or --help, --version)"},
    {kExitFailure, "a failure of the runner (no CPU thread, the debugger's connection lost)"},
    {kExitRefused, "refused input: an unknown or malformed option, an image that cannot run"},
    {kExitTimeout, "the time-out paused the guest"},
    {kExitUnrecognised, "the guest ran into a word no instruction group recognises"},
    {kExitOutsideMemory, "the guest's PC left the three memory regions"},
    {kExitUnimplemented, "a PSP program called a system service that is not implemented"},
    {kExitDeadlock, "every thread of a PSP program waits for something that never comes"},
};
