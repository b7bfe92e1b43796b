#!/usr/bin/env bash
# End-to-end run of varnek.exe under Wine: start-up lines, the window with its title
# and size, F12 with its line and the panes' pixels, Open ROM through the Wine file
# dialog with a fixture, F9, and the console character ending the program.
#   smoke.sh VARNEK_EXE GFX_DIR FIXTURE.pbp WORK_DIR
# Needs DISPLAY and a running Wine server for WINEPREFIX. Every wait is bounded.
set -euo pipefail
exe=$1 gfx=$2 fixture=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)

run=$work/run
mkdir -p "$run"
cp "$exe" "$run/varnek.exe"
cp -r "$gfx" "$run/gfx"
mkfifo "$work/console"
exec 3<>"$work/console"  # held open, so the program waits until we write
(cd "$run" && exec wine ./varnek.exe <"$work/console" >"$work/out.raw" 2>"$work/err.txt") &
pid=$!
finish() {
  kill "$pid" 2>/dev/null || true
}
trap finish EXIT

fail() {
  echo "FAIL: $*"
  echo "--- console:"
  tr -d '\r' <"$work/out.raw" || true
  exit 1
}
lines() { tr -d '\r' <"$work/out.raw"; }
wait_line() {  # the line, exactly; seconds
  local deadline=$((SECONDS + ${2:-20}))
  until lines | grep -qxF -- "$1"; do
    [ $SECONDS -lt $deadline ] || fail "no line \"$1\""
    kill -0 "$pid" 2>/dev/null || fail "the program ended before \"$1\""
    sleep 0.1
  done
}
pixel() {  # shot, client x, client y
  convert "$1" -format "%[pixel:p{$((cx + $2)),$((cy + $3))}]" info:
}
expect_pixel() {  # shot, x, y, colour, what
  local got
  got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: pixel $2,$3 is $got, not $4"
}

# Start-up.
wait_line "EVENT : GUI initialised"
wait_line "EVENT : Emulator window has been created."
wait_line "EVENT : Hey! Don't try to size me so tiny!"
[ "$(lines | head -2)" = "EVENT : PSP-Core reset succeeded
EVENT : Main windowthread created successfully." ] || fail "start-up lines out of order"

wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^VARNEK$' | head -1) || fail "no window titled VARNEK"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$X,$Y" = "100,100" ] || fail "window at $X,$Y"
[ "${WIDTH}x$HEIGHT" = "820x480" ] || fail "window is ${WIDTH}x$HEIGHT, not the enforced 820x480"
[ "$(lines | grep -c "Don't try to size me")" = 1 ] || fail "the minimum size was enforced more than once"

# The extended view: the display and the memory pane's empty body.
sleep 0.5
import -window root "$work/extended.png"
read -r cx cy cw ch < <(python3 "$here/client_area.py" "$work/extended.png" "$X" "$Y" "$WIDTH" "$HEIGHT") ||
  fail "client area not found"
[ "$cw" -ge 800 ] && [ "$ch" -ge 400 ] || fail "client area ${cw}x$ch below the minimum"
expect_pixel "$work/extended.png" $((cw - 50)) 200 "srgb(0,0,0)" "extended view, display"
expect_pixel "$work/extended.png" $((cw - 50)) $((ch - 35)) "srgb(160,160,160)" "extended view, memory pane"

# F12: the normal view, the display centred, no panes.
timeout 10 xdotool windowfocus --sync "$wid" || fail "window takes no focus"
xdotool key --window "$wid" F12
wait_line "EVENT : Switched to normal view."
sleep 0.5
import -window root "$work/normal.png"
expect_pixel "$work/normal.png" $((cw / 2)) $((ch / 2)) "srgb(0,0,0)" "normal view, display"
expect_pixel "$work/normal.png" $((cw - 50)) $((ch - 35)) "srgb(64,64,64)" "normal view, memory pane gone"
expect_pixel "$work/normal.png" $((cw - 50)) 200 "srgb(64,64,64)" "normal view, right of the display"

# File > Open ROM, the fixture typed into the Wine dialog in its Z: form.
xdotool key --window "$wid" alt+f
sleep 0.5
xdotool key --window "$wid" o
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Open$' | head -1) || fail "no open-file dialog"
timeout 10 xdotool windowfocus --sync "$dialog" || fail "dialog takes no focus"
winpath="Z:$(realpath "$fixture" | tr / '\\')"
xdotool type --delay 20 "$winpath"
xdotool key Return
wait_line "EVENT : Opening: $winpath"
wait_line "EVENT : Opening: .\\PSP.ELF"
wait_line "EVENT : Reading ELF program and section headers"
lines | grep -qxF "ERROR : Load cancelled: Invalid File" && fail "the load was cancelled"
# The member files, unpacked byte for byte into the working folder.
cmp -s <(head -c 448 "$fixture" | tail -c +41) "$run/PARAM.SFO" || fail "PARAM.SFO differs from its member"
cmp -s <(tail -c +449 "$fixture") "$run/PSP.ELF" || fail "PSP.ELF differs from its member"

# F9 starts the loaded program; the console character ends it while the CPU runs.
timeout 10 xdotool windowfocus --sync "$wid" || fail "window takes no focus after the dialog"
xdotool key --window "$wid" F9
wait_line "EVENT : Starting PSP"
wait_line "EVENT : CPU-Thread created successfully."
echo x >&3
deadline=$((SECONDS + 15))
while kill -0 "$pid" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the console character did not end the program"
  sleep 0.1
done
wait "$pid" || fail "exit code $?"
trap - EXIT
echo "smoke: passed"
