#!/usr/bin/env bash
# The Windows build under Wine: the unit tests cross-built with MinGW-w64, each run
# by CTest under Wine in a prefix of our own.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)
source scripts/wine.sh

tmp=$(mktemp -d)
cleanup() {
  wine_stop
  rm -rf "$tmp"
}
trap cleanup EXIT

bash scripts/windows-build.sh all

wine_start "$tmp/prefix"
ctest --test-dir build/windows -L unit -j "$jobs" --output-on-failure --timeout 120
