#!/usr/bin/env bash
# Differential fuzzing against qemu-mipsel at length: COUNT seeds from FIRST on,
# split over JOBS processes. Images of mismatching seeds are kept in build/fuzz/qemu/.
# Usage: fuzz-qemu.sh FIRST COUNT [JOBS] [LENGTH]
set -euo pipefail
cd "$(dirname "$0")/.."
first=${1:?first seed}
count=${2:?number of seeds}
jobs=${3:-2}
length=${4:-300}
fuzz=build/release/tests/guest/qemu_fuzz
[ -x "$fuzz" ] || { echo "build/release has no qemu_fuzz: run make build first" >&2; exit 2; }
mkdir -p build/fuzz/qemu
chunk=$(( (count + jobs - 1) / jobs ))
pids=()
for ((start = first; start < first + count; start += chunk)); do
  n=$(( first + count - start < chunk ? first + count - start : chunk ))
  "$fuzz" "$(command -v qemu-mipsel)" --seeds "$start" "$n" --length "$length" --keep build/fuzz/qemu &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status -eq 0 ] && echo "fuzz: $count seeds from $first, no mismatch" || echo "fuzz: mismatches (see above)"
exit $status
