// The GDB remote stub: one connection on the loopback interface, served over the
// core's registers, guest memory and run control.
#pragma once

#include <cstdio>

#include "runner/options.h"

// Serves the guest that is already placed in memory, paused at its entry, to one
// debugger on 127.0.0.1:Port (0: a free port, printed). Returns the runner's exit
// code: after a detach the guest runs on without the debugger and the results are
// printed as for a plain run (0, or 3 on timeout); a kill ends with 0; a lost
// connection or a socket failure with 1. --timeout bounds the time the guest runs,
// summed over the session (3); the time it sits stopped does not count. --gdb-wait
// bounds the wait for the debugger's connection (3).
int ServeGdb(unsigned Port, const RunOptions& Options, std::FILE* Results);
