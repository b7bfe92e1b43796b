#!/usr/bin/env bash
# The Windows programs are linked statically: each imports only DLLs that every
# Windows system has, so varnek.exe runs without any DLL beside it.
#   imports.sh PROGRAM.exe...
set -euo pipefail
system=" kernel32.dll user32.dll gdi32.dll comdlg32.dll msvcrt.dll advapi32.dll shell32.dll "
status=0
for program in "$@"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$dlls" ] || { echo "FAIL: $program: no import table found"; status=1; }
  for dll in $dlls; do
    [[ $system == *" $dll "* ]] || { echo "FAIL: $program imports $dll"; status=1; }
  done
done
[ $status = 0 ] && echo "imports: $# programs import system DLLs only"
exit $status
