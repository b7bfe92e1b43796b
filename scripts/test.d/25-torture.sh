#!/usr/bin/env bash
# GCC's C torture execution tests (gcc.c-torture/execute from Debian's GCC
# source), each built once for MIPS II with soft float on a runtime of our own
# (tests/torture/) and run under qemu-mipsel and varnek-run, in every engine its
# --help lists. Runs after scripts/test.sh has built build/release; the build is
# cached in build/torture/.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/skip.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
tarball=$(ls /usr/src/gcc-12/gcc-12.*.tar.xz 2>/dev/null | head -n 1 || true)
if [ -z "$tarball" ]; then
  skip_or_fail "no GCC 12 source tarball in /usr/src/gcc-12 (package gcc-12-source):" \
    "the torture tests do not run"
  exit 0
fi
python3 tests/torture/torture.py --tarball "$tarball" --out build/torture \
  --runner build/release/tools/varnek-run --jobs "$jobs"
