#!/usr/bin/env bash
# Fails if a guest image holds an instruction word that the core does not
# recognise. objdump only lists the words of the code sections; each word is then
# decoded by the core's own table (not by objdump's mnemonics, which include
# aliases and instructions the core lacks).
# Usage: check_instructions.sh OBJDUMP WORDS IMAGE...   (WORDS: the words tool)
set -euo pipefail
objdump=$1 words=$2
shift 2

status=0
for image in "$@"; do
  if ! result=$("$objdump" -d "$image" | "$words" recognised); then
    status=1
  fi
  echo "$(basename "$image"): $result"
done
exit $status
