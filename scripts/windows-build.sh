#!/usr/bin/env bash
# Cross-builds the program for 64-bit Windows into build/windows/ (varnek.exe, with
# gfx/ beside it). With "all", the test programs too, and varnek-run.exe with the
# guest kernels for it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVARNEK_BENCH=OFF -DVARNEK_GUI=win \
  -DVARNEK_TESTS="$([ "${1:-}" = all ] && echo ON || echo OFF)" >/dev/null
targets=(varnek.exe)
if [ "${1:-}" = all ]; then
  # The test programs only: the helper programs are not needed to test the port.
  all=$(ninja -C build/windows -t targets all)
  mapfile -t -O 1 targets < <(sed -n 's/^\(tests\/[^:]*\.exe\): .*/\1/p' <<<"$all")
  # varnek-run.exe and the guest kernels it runs under Wine, where MIPS tools exist.
  if grep -q '^win_kernels:' <<<"$all"; then targets+=(win_kernels); fi
fi
cmake --build build/windows -j "$jobs" -- "${targets[@]}"
rm -rf build/windows/gfx && cp -r gfx build/windows/gfx
