#!/usr/bin/env bash
# The program and varnek-run built with clang too, optimised and with link-time
# optimisation of the core as in the GCC build: both must link with either
# compiler. The test programs stay with the GCC builds.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVARNEK_LTO=ON -DVARNEK_TESTS=OFF -DVARNEK_BENCH=OFF >/dev/null
cmake --build build/clang -j "$jobs"
build/clang/tools/varnek-run --help >/dev/null
echo "clang: varnek and varnek-run link"
