#!/usr/bin/env bash
# The Windows build under Wine, in a prefix of our own and on an Xvfb screen of our
# own: the unit tests cross-built with MinGW-w64 and checked to need no DLL beside
# the system's, each run by CTest under Wine, then end-to-end runs of varnek.exe
# with its window, and one in a Windows console.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
source scripts/wine.sh
source scripts/skip.sh
fixture=$(fixtures_dir)/pbp/asm-example.pbp

tmp=$(mktemp -d)
xvfb="" prefix=""
cleanup() {
  [ -z "$prefix" ] || kill "$prefix" 2>/dev/null || true
  wine_stop
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The display first: a Wine server started without one gives later windows none.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(cat "$tmp/display")

# The prefix is made while the programs build: making it is mostly waiting.
export WINEPREFIX=$tmp/prefix
wine_start "$WINEPREFIX" &
prefix=$!

bash scripts/windows-build.sh all
bash tests/win/imports.sh build/windows/varnek.exe build/windows/tests/*.exe build/windows/tests/win/*.exe

wait "$prefix" || { echo "the Wine prefix was not made"; exit 1; }
prefix=""
# Without a window manager, Wine manages its windows itself (a close does not wait).
timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

ctest --test-dir build/windows -L unit -j "$jobs" --output-on-failure --timeout 120

if [ -f "$fixture" ]; then
  mkdir "$tmp/smoke"
  # The PSP program and the runner's pictures of it come from the optimised Linux build.
  psp=(build/release/tests/psp build/release/tools/varnek-run)
  if [ ! -f "${psp[0]}/ctrl.pbp" ] || [ ! -x "${psp[1]}" ]; then
    skip_or_fail "no ${psp[0]}/ctrl.pbp or ${psp[1]}: the Wine run of a PSP program in varnek.exe's window does not run"
    psp=()
  fi
  timeout 240 bash tests/win/smoke.sh build/windows/varnek.exe gfx "$fixture" "$tmp/smoke" "${psp[@]}"
else
  skip_or_fail "no fixture $fixture: the Wine smoke test of varnek.exe's window (views, Open ROM, bad input) does not run"
fi
timeout 60 python3 tests/win/console.py build/windows/varnek.exe gfx "$tmp/console"
