#!/usr/bin/env bash
# The guest kernels under Wine in both engines of varnek-run.exe: each must end on
# the start file's BREAK 0x155, the translated run ("engine":"jit", so the translator
# really ran) with every register, PC and nPC as the interpreted one left them.
#   kernels.sh WINE VARNEK_RUN_EXE KERNELS_DIR
set -euo pipefail
wine=$1 exe=$2 dir=$3
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# name and size (units of work), as the guest suite runs them
kernels="intmath 2000 bytes 160 sort 80 unaligned 1200 fpu 1200"
failed=0
run() {  # ENGINE NAME SIZE: the JSON line, with \r and the engine's name taken off
  timeout 120 "$wine" "$exe" --json --engine "$1" --reg a0="$3" "$dir/$2.bare.elf" 2>/dev/null |
    tr -d '\r' | grep '^{'
}
set -- $kernels
while [ $# -gt 0 ]; do
  name=$1 size=$2
  shift 2
  interp=$(run interp "$name" "$size") || interp="(no result)"
  jit=$(run jit "$name" "$size") || jit="(no result)"
  if [[ $interp != '{"end":"break",'*'"code":341,'*'"engine":"interp"}' ]]; then
    echo "FAIL $name: the interpreter did not end on BREAK 0x155: $interp"
    failed=1
  elif [[ $jit != *'"engine":"jit"}' ]]; then
    echo "FAIL $name: the translator did not run: $jit"
    failed=1
  elif [ "${jit%,\"engine\":*}" != "${interp%,\"engine\":*}" ]; then
    printf 'FAIL %s: the engines differ\n  interp %s\n  jit    %s\n' "$name" "$interp" "$jit"
    failed=1
  else
    echo "ok $name $size: v0 $(sed 's/.*"gpr":\[[0-9]*,[0-9]*,\([0-9]*\).*/\1/' <<<"$jit")"
  fi
done
exit $failed
