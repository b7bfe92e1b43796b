#!/usr/bin/env bash
# The disassembler against objdump: every recognised word of the guest images, and
# the words of the fuzzer's programs for a range of seeds (linked into an image of
# their own at 0x08000000), must disassemble to the text objdump prints.
# Usage: check_disasm.sh OBJDUMP AS LD WORDS QEMU_FUZZ SEEDS IMAGE...
set -euo pipefail
objdump=$1 as=$2 ld=$3 words=$4 fuzz=$5 seeds=$6
shift 6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

status=0
check() {  # name, image
  if ! result=$("$objdump" -d -m mips:isa32r2 "$2" | "$words" disasm); then status=1; fi
  echo "$1: $result"
}
for image in "$@"; do check "$(basename "$image")" "$image"; done

"$fuzz" --words "$tmp/fuzz.bin" --seeds 1 "$seeds"
printf '.text\n.globl _start\n_start:\n.incbin "%s"\n' "$tmp/fuzz.bin" >"$tmp/fuzz.s"
"$as" -EL -march=mips32r2 -o "$tmp/fuzz.o" "$tmp/fuzz.s"
"$ld" -EL -Ttext=0x08000000 -e _start -o "$tmp/fuzz.elf" "$tmp/fuzz.o"
check "fuzzer words, $seeds seeds" "$tmp/fuzz.elf"
exit $status
