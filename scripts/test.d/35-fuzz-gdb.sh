#!/usr/bin/env bash
# Fuzzes the GDB stub's packet handling for half a minute from its seeds; any
# crash, sanitizer report or broken reply fails the stage. `make fuzz-gdb` runs longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
# libFuzzer reports every new input; the end of its report says what failed.
bash fuzz/gdb_run.sh 30 2>&1 | tail -n 40
