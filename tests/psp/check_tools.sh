#!/usr/bin/env bash
# The SDK's build tools on planted faults, each refused with a line that names it:
#   - the instruction check: the console's own SPECIAL2 words (halt, mfic, mtic)
#     pass, MIPS32 ones (mul, clz, madd) fail with the word named;
#   - the stub generator: a function that is no service, and a module name too long;
#   - the module converter: a link without its relocations.
# Usage: check_tools.sh PYTHON PSPTOOL MIPS_GCC MIPS_NM PLAIN_LINK OUT_DIR
# (PLAIN_LINK: a program linked at 0 without --emit-relocs)
set -euo pipefail
python=$1 psptool=$2 gcc=$3 nm=$4 plain=$5 dir=$6/tools-check
mkdir -p "$dir"
tool() { "$python" "$psptool" "$@"; }
object() {  # name, assembly lines
  printf '%b\n' "$2" > "$dir/$1.s"
  "$gcc" -mno-abicalls -fno-pic -c "$dir/$1.s" -o "$dir/$1.o"
}
refused() {  # what, text the line must hold, command...
  local what=$1 text=$2 out
  shift 2
  if out=$("$@" 2>&1); then
    echo "FAIL: $what was accepted"
    exit 1
  fi
  grep -qi -- "$text" <<<"$out" || { echo "FAIL: $what: the line does not name $text: $out"; exit 1; }
}

object console "    .text\n    .word 0x70000000, 0x70020024, 0x70030826, 0x00851020"
tool check "$dir/console.o"
for word in 0x70851002 0x70821020 0x70850000; do
  object bad "    .text\n    .word 0x00000000, $word"
  refused "SPECIAL2 word $word" "$word" tool check "$dir/bad.o"
done

printf 'sceDisplay sceDisplaySetMode\n' > "$dir/services.txt"
object calls "    .text\n    jal sceDisplaySetMode\n    nop\n    jal notAService\n    nop"
refused "an import that is no service" notAService \
  tool stubs --services "$dir/services.txt" --name calls --nm "$nm" --out "$dir/calls.S" "$dir/calls.o"
object fine "    .text\n    jal sceDisplaySetMode\n    nop"
refused "a module name of 28 bytes" "longer than 27" \
  tool stubs --services "$dir/services.txt" --name abcdefghijklmnopqrstuvwxyz01 --nm "$nm" \
  --out "$dir/fine.S" "$dir/fine.o"

refused "a link without relocations" "emit-relocs" tool prx "$plain" "$dir/plain.prx"
echo "SDK tools: the console's SPECIAL2 words pass; MIPS32's, a non-service import, a long" \
  "module name and a link without relocations are refused, named"
