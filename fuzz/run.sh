#!/usr/bin/env bash
# Builds the loader's fuzz target with clang and runs it for SECONDS (default 60)
# from generated containers (fuzz/loader_seeds.py) and the real ones of the fixtures
# folder (its *.pbp files only) as seeds. Further arguments go to
# libFuzzer (for instance -jobs=4). Inputs that fail are kept in
# build/fuzz/artifacts/; new corpus entries go to a temporary folder and are
# dropped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/skip.sh
seconds=${1:-60}
shift || true

cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/fuzz -j "${JOBS:-$(nproc)}" --target loader_fuzz >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/corpus" build/fuzz/artifacts
seeds=$tmp/seeds
python3 fuzz/loader_seeds.py "$seeds"
real=$(fixtures_dir)/pbp
if [ -d "$real" ]; then
  cp "$real"/*.pbp "$seeds"/
else
  skip_or_fail "no fixtures folder $real: the loader fuzzer seeds from generated containers only, not from real ones"
fi

# The largest seeds are cut to max_len; 70000 keeps the smallest whole.
TMPDIR=$tmp ASAN_OPTIONS=detect_leaks=1 timeout --kill-after=30 $((seconds + 120)) \
  build/fuzz/loader_fuzz -max_total_time="$seconds" -max_len=70000 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$PWD/build/fuzz/artifacts/" \
  "$@" "$tmp/corpus" "$seeds"
