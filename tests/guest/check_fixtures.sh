#!/usr/bin/env bash
# Fails if the code of a fixture program holds a word the core does not
# recognise: the executable of each PBP container (its PSP.DATA member) is cut
# out and its code sections' words checked against the core's table.
# Usage: check_fixtures.sh OBJDUMP WORDS PBP...   (WORDS: the words tool)
set -euo pipefail
objdump=$1 words=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

status=0
for pbp in "$@"; do
  if [[ ! -f $pbp ]]; then echo "$pbp: missing"; exit 77; fi
  # The header's offsets of PSP.DATA and of the member after it (PSAR.DATA).
  read -r from to < <(od -An -tu4 -j32 -N8 "$pbp")
  elf=$tmp/$(basename "$pbp" .pbp).elf
  tail -c +$((from + 1)) "$pbp" | head -c $((to - from)) >"$elf"
  if ! result=$("$objdump" -d "$elf" | "$words" recognised); then status=1; fi
  echo "$(basename "$pbp"): $result"
done
exit $status
