#!/usr/bin/env bash
# Fuzzes the loader for one minute from the real containers; any crash, sanitizer
# report or wrongly unpacked member fails the stage. `make fuzz-loader` runs longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
# libFuzzer reports every new input; the end of its report says what failed.
bash fuzz/run.sh 60 2>&1 | tail -n 80
