#!/usr/bin/env bash
# Fails if a guest image holds an instruction that the interpreter does not run.
# Usage: check_instructions.sh OBJDUMP IMAGE...
set -euo pipefail
objdump=$1
shift

# Mnemonics as objdump prints them without aliases (it still says negu for subu
# from zero).
supported="sll srl sra sllv srlv srav jr jalr syscall break mfhi mthi mflo mtlo mult multu
div divu add addu sub subu negu and or xor nor slt sltu tge tgeu tlt tltu teq tne
bltz bgez bltzl bgezl tgei tgeiu tlti tltiu teqi tnei bltzal bgezal bltzall bgezall
j jal beq bne blez bgtz beql bnel blezl bgtzl addi addiu slti sltiu andi ori xori lui
lb lh lwl lw lbu lhu lwr sb sh swl sw swr lwc1 mfc1 cfc1 mtc1 ctc1
add.s sub.s mul.s div.s sqrt.s abs.s mov.s neg.s ceil.w.s c.un.s c.eq.s c.ueq.s c.lt.s c.le.s
bc1f bc1t bc1fl bc1tl"

status=0
for image in "$@"; do
  bad=$("$objdump" -d -M no-aliases "$image" |
    awk -v list="$supported" '
      BEGIN { n = split(list, names, /[ \n]+/); for (i = 1; i <= n; i++) ok[names[i]] = 1 }
      /^ *[0-9a-f]+:\t/ { split($0, f, "\t"); m = f[3]; sub(/ .*/, "", m); if (!(m in ok)) print }')
  count=$("$objdump" -d "$image" | grep -cE '^ *[0-9a-f]+:'$'\t' || true)
  if [ -n "$bad" ]; then
    echo "$(basename "$image"): instructions outside the supported set:"
    echo "$bad"
    status=1
  elif [ "$count" -eq 0 ]; then
    echo "$(basename "$image"): no instructions found"
    status=1
  else
    echo "$(basename "$image"): $count instructions, all supported"
  fi
done
exit $status
