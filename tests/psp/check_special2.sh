#!/usr/bin/env bash
# The build's instruction check on planted words: the console's own SPECIAL2 words
# (halt, mfic, mtic) pass, and a MIPS32 one (mul, clz, madd) fails the check with
# its address named.
# Usage: check_special2.sh PYTHON PSPTOOL MIPS_GCC OUT_DIR
set -euo pipefail
python=$1 psptool=$2 gcc=$3 dir=$4/special2
mkdir -p "$dir"
object() {  # name, words
  printf '    .text\n    .word %s\n' "$2" > "$dir/$1.s"
  "$gcc" -c "$dir/$1.s" -o "$dir/$1.o"
}
object console "0x70000000, 0x70020024, 0x70030826, 0x00851020"
"$python" "$psptool" check "$dir/console.o"
for word in 0x70851002 0x70821020 0x70850000; do
  object bad "0x00000000, $word"
  if out=$("$python" "$psptool" check "$dir/bad.o"); then
    echo "FAIL: $word passed the check"
    exit 1
  fi
  grep -qi "$word" <<<"$out" || { echo "FAIL: the line names no word: $out"; exit 1; }
done
echo "SPECIAL2 check: halt, mfic and mtic pass; mul, clz and madd fail"
