#!/usr/bin/env bash
# The GDB stub of varnek-run with the real debugger and over a raw socket, in the
# plain and the sanitizer build. Runs after scripts/test.sh has built both.
set -euo pipefail
cd "$(dirname "$0")/../.."
for build in release asan; do
  echo "-- GDB stub: $build"
  ctest --test-dir "build/$build" -L gdb --output-on-failure --timeout 300 --no-tests=error
done
