#!/usr/bin/env bash
# Builds the GDB stub's fuzz target with clang and runs it for SECONDS (default 60)
# from the seeds in fuzz/gdb_seeds/. Further arguments go to libFuzzer. Inputs
# that fail are kept in build/fuzz/artifacts/; new corpus entries go to a temporary
# folder and are dropped at the end. Guest memory carries over from one input to
# the next, so a failing input is reproduced from a fresh start (run the target on
# that one file).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/fuzz -j "${JOBS:-$(nproc)}" --target gdb_fuzz >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/corpus" build/fuzz/artifacts

# -close_fd_mask=1: the core's console lines (SYSCALL, thread starts) stay out of the report.
TMPDIR=$tmp ASAN_OPTIONS=detect_leaks=1 timeout --kill-after=30 $((seconds + 120)) \
  build/fuzz/gdb_fuzz -max_total_time="$seconds" -max_len=20000 -timeout=10 \
  -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
  -artifact_prefix="$PWD/build/fuzz/artifacts/" "$@" "$tmp/corpus" fuzz/gdb_seeds
