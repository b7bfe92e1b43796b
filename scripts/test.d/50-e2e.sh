#!/usr/bin/env bash
# End-to-end: the real program and its window under Xvfb (tests/e2e/), against the
# optimised build that the unit stage made.
set -euo pipefail
cd "$(dirname "$0")/../.."
timeout -k 10 300 bash tests/e2e/run.sh build/release/varnek build/e2e
