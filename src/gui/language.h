// Register labels of the register pane.
#pragma once

// "00: zero:" ... "31: ra  :" (9 characters) for i in 0-31; null for any other i.
const char* GetRegString(int i);
