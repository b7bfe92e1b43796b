#!/usr/bin/env bash
# Fuzzes the loader for one minute from generated and real containers; any crash,
# sanitizer report or wrongly unpacked member fails the stage. `make fuzz-loader` runs longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
bash fuzz/run.sh 60 >"$log" 2>&1 || status=$?
# libFuzzer reports every new input; the end of its report says what failed. A
# skipped seed set is said first, as it would scroll away.
grep '^SKIPPED: ' "$log" || true
grep -v '^SKIPPED: ' "$log" | tail -n 80
exit $status
