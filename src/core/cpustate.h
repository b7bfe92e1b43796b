// The one thing the window knows of the CPU: its state code, which the status bar
// and the panes show. The rest of core/cpu.h stays the core's.
#pragma once

// 0 stopped, 1 running, 2 paused, 4 ready; set by run control (core/cpu/run.cpp).
int GetCPUState();
