#!/usr/bin/env bash
# Builds the loader's fuzz target with clang and runs it for SECONDS (default 60)
# from the real containers as seeds, read in place. Further arguments go to
# libFuzzer (for instance -jobs=4). Inputs that fail are kept in
# build/fuzz/artifacts/; new corpus entries go to a temporary folder and are
# dropped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/fuzz -j 4 >/dev/null

seeds=$(cd .. && pwd)/shared/fixtures/pbp
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/corpus" build/fuzz/artifacts

# The largest seeds are cut to max_len; 70000 keeps the smallest whole.
TMPDIR=$tmp ASAN_OPTIONS=detect_leaks=1 timeout --kill-after=30 $((seconds + 120)) \
  build/fuzz/loader_fuzz -max_total_time="$seconds" -max_len=70000 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$PWD/build/fuzz/artifacts/" \
  "$@" "$tmp/corpus" "$seeds"
