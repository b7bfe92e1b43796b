#!/usr/bin/env bash
# End-to-end: the real program and its window under Xvfb (tests/e2e/), against the
# optimised build and the AddressSanitizer build that the unit stage made (the GTK
# layer is exercised with real input only here).
set -euo pipefail
cd "$(dirname "$0")/../.."
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
timeout -k 10 300 bash tests/e2e/run.sh build/release/varnek build/e2e
if [[ -x build/asan/varnek ]]; then
  echo "-- under AddressSanitizer"
  timeout -k 10 300 bash tests/e2e/run.sh build/asan/varnek build/e2e-asan
fi
