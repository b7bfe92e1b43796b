#!/usr/bin/env bash
# Guest programs against qemu-mipsel, in the plain and the sanitizer build, a tiny
# run of the speed benchmark, then the differential fuzzer's regression seeds and a
# few hundred fresh ones. Runs after scripts/test.sh has built build/release and
# build/asan.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
for build in release asan; do
  echo "-- guest programs: $build"
  ctest --test-dir "build/$build" -L guest -j "$jobs" --output-on-failure --timeout 300 \
    --no-tests=error
done
echo "-- the speed benchmark, one tiny run: counts and checksums against qemu-mipsel"
python3 bench/speed.py --build build/release --smoke
echo "-- differential fuzzing against qemu-mipsel"
ctest --test-dir build/release -L qemu-fuzz -j "$jobs" --output-on-failure --timeout 300 --no-tests=error
