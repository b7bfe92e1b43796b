#!/usr/bin/env bash
# Every C++ file laid out as .clang-format says (Debian's clang-format 14); a file
# that differs is named with the first lines that would change. `clang-format -i
# FILE` lays it out.
set -euo pipefail
cd "$(dirname "$0")/../.."
status=0
while IFS= read -r file; do
  if ! clang-format --dry-run --Werror "$file" 2>/dev/null; then
    echo "not formatted: $file"
    clang-format "$file" | diff -u "$file" - | head -n 20 || true
    status=1
  fi
done < <(git ls-files '*.cpp' '*.h')
[ $status -eq 0 ] && echo "format: every C++ file as .clang-format lays it out"
exit $status
