// Register labels of the register pane.
#pragma once

// "00: zero:" ... "31: ra  :" (9 characters) for i in 0-31; null for any other i.
const char* GetRegString(int i);

// The register pane's rows while a PSP program is loaded: the 32 general registers
// as above, then hi, lo, pc and f0 to f31, each label 9 characters; null outside.
inline constexpr int kProgramRegisterRows = 32 + 3 + 32;
const char* GetProgramRegString(int i);
