#!/usr/bin/env bash
# Cross-builds the program for 64-bit Windows into build/windows/ (varnek.exe, with
# gfx/ beside it). With "all", the unit tests too.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVARNEK_BENCH=OFF -DVARNEK_GUI=win >/dev/null
if [ "${1:-}" = all ]; then
  cmake --build build/windows -j "$jobs"
else
  cmake --build build/windows -j "$jobs" --target varnek
fi
rm -rf build/windows/gfx && cp -r gfx build/windows/gfx
