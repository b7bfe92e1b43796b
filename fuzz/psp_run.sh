#!/usr/bin/env bash
# Builds the PSP programs' fuzz target with clang and runs it for SECONDS (default 60)
# from the fixtures' PBP files and their PSP.DATA as seeds. Inputs that fail are kept
# in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/skip.sh
seconds=${1:-60}
shift || true
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
built=$(cmake --build build/fuzz -j "${JOBS:-$(nproc)}" --target psp_fuzz 2>&1) || { echo "$built"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/corpus" "$tmp/seeds" build/fuzz/artifacts
real=$(fixtures_dir)/pbp
if [ -d "$real" ]; then
  cp "$real"/asm-example.pbp "$tmp/seeds"/
else
  skip_or_fail "no fixtures folder $real: the PSP fuzzer starts from nothing"
fi
TMPDIR=$tmp ASAN_OPTIONS=detect_leaks=0 timeout --kill-after=30 $((seconds + 120)) \
  build/fuzz/psp_fuzz -max_total_time="$seconds" -max_len=70000 -timeout=20 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$PWD/build/fuzz/artifacts/" \
  "$@" "$tmp/corpus" "$tmp/seeds"
