#!/usr/bin/env bash
# Builds and runs every test: the unit tests in a plain optimised build, under
# AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer, then
# the further suites of scripts/test.d/ in order.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

configure() {  # folder, sanitizer
  cmake -S . -B "build/$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEK_SANITIZE="$2" \
    -DVARNEK_TESTS=ON -DVARNEK_BENCH=$([ -z "$2" ] && echo ON || echo OFF) >/dev/null
  cmake --build "build/$1" -j "$jobs"
}

# Said once here, as CTest lists a skipped test without its reason.
source scripts/skip.sh
[ -d "$(fixtures_dir)/pbp" ] || skip_or_fail "no fixtures folder $(fixtures_dir)/pbp:" \
  "LoaderFixtures (real containers unpacked byte for byte) is skipped in every build"

for build in release:"" asan:address tsan:thread; do
  folder=${build%%:*}
  echo "== unit tests: $folder"
  configure "$folder" "${build#*:}"
  ctest --test-dir "build/$folder" -L unit -j "$jobs" --output-on-failure --timeout 300
done

for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage" .sh)"
  bash "$stage"
done
