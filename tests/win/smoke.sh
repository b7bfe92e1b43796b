#!/usr/bin/env bash
# End-to-end runs of varnek.exe under Wine, each in a working folder of its own:
#  - main: start-up lines, the window with its title and size, F12 with its line and
#    the panes' pixels, Open ROM through the Wine file dialog with a fixture, F9, Quit,
#    and the console character ending the program while the CPU runs;
#  - bad input: no gfx/ folder (one error line, an empty toolbar), a file that is no
#    container, the window shrunk below its minimum, maximised and restored through
#    its system menu, clicks and keys all over it, the About box: the window answers
#    after each; Alt+F4 closes it, and end of input ends the program;
#  - frame: under a window manager (openbox, started here, with Wine leaving its
#    windows to it), the window shrunk by a drag of the frame's corner and by a
#    resize from outside: each time it comes back to its enforced size, laid out
#    for it, with the line once for each refused size.
#  - psp (with PSP_DIR and RUNNER): Run Program with the SDK's controller program
#    through the Wine dialog, its screen pixel for pixel as varnek-run draws it, with
#    and without a key held, F11's pause where it waits, the close.
#   smoke.sh VARNEK_EXE GFX_DIR FIXTURE.pbp WORK_DIR [PSP_DIR RUNNER]
# Needs DISPLAY and a running Wine server for WINEPREFIX, whose windows have no
# window manager (Managed N). Every wait is bounded.
set -euo pipefail
exe=$1 gfx=$2 fixture=$3 work=$4 psp=${5:-} runner=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
background="srgb(64,64,64)"

pid="" manager=""
finish() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$manager" ] || kill "$manager" 2>/dev/null || true
}
trap finish EXIT

# start_program NAME gfx|nogfx: runs the program in $work/NAME with a pipe on its
# standard input, held open on fd 3 so that it waits until we write or close it.
start_program() {
  run=$work/$1
  mkdir -p "$run"
  cp "$exe" "$run/varnek.exe"
  [ "$2" = nogfx ] || cp -r "$gfx" "$run/gfx"
  mkfifo "$run/.console"
  exec 3<>"$run/.console"
  (cd "$run" && exec wine ./varnek.exe <.console >.out.raw 2>.err.txt 3>&-) &
  pid=$!
}

fail() {
  echo "FAIL ($(basename "$run")): $*"
  echo "--- console:"
  lines || true
  exit 1
}
lines() { tr -d '\r' <"$run/.out.raw"; }
count() { lines | grep -cxF -- "$1" || true; }
wait_count() {  # the line, exactly, at least N times; seconds
  local deadline=$((SECONDS + ${3:-20}))
  until [ "$(count "$1")" -ge "$2" ]; do
    [ $SECONDS -lt $deadline ] || fail "no line \"$1\" (wanted $2, have $(count "$1"))"
    kill -0 "$pid" 2>/dev/null || fail "the program ended before \"$1\""
    sleep 0.1
  done
}
wait_line() { wait_count "$1" 1 "${2:-20}"; }

# The program ends with code 0 within 15 seconds of what was done to its console.
ended() {
  local deadline=$((SECONDS + 15))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the program did not end: $1"
    sleep 0.1
  done
  local code=0
  wait "$pid" || code=$?
  pid=""
  [ "$code" = 0 ] || fail "exit code $code after $1"
}

# find_window: waits for the main window; sets wid and its outer X, Y, WIDTH, HEIGHT.
find_window() {
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^VARNEK$' | head -1) || fail "no window titled VARNEK"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}
focus() { timeout 10 xdotool windowfocus --sync "$1" || fail "window $1 takes no focus"; }
key() { focus "$wid" && xdotool key --window "$wid" "$@"; }

shot() { import -window root "$run/$1.png"; }
# client_area SHOT (extended view): sets cx, cy, cw, ch, the client area on the screen.
client_area() {
  read -r cx cy cw ch < <(python3 "$here/client_area.py" "$run/$1.png" "$X" "$Y" "$WIDTH" "$HEIGHT") ||
    fail "client area not found"
}
# moved: the client area again after the window moved, at the same size.
moved() {
  local ox=$((cx - X)) oy=$((cy - Y))
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  cx=$((X + ox)) cy=$((Y + oy))
}
pixel() {  # shot, client x, client y
  convert "$run/$1.png" -format "%[pixel:p{$((cx + $2)),$((cy + $3))}]" info:
}
expect_pixel() {  # shot, x, y, colour, what
  local got
  got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: pixel $2,$3 is $got, not $4"
}
colours() {  # shot, left, top, right, bottom: how many colours the client rectangle has
  convert "$run/$1.png" -crop "$(($4 - $2))x$(($5 - $3))+$((cx + $2))+$((cy + $3))" +repage -format %k info:
}

# The window still answers: F12 flips the view and says so.
answers() {
  local before
  before=$(lines | grep -c "^EVENT : Switched to" || true)
  key F12
  local deadline=$((SECONDS + 10))
  until [ "$(lines | grep -c "^EVENT : Switched to" || true)" -gt "$before" ]; do
    [ $SECONDS -lt $deadline ] || fail "the window does not answer after $1"
    sleep 0.1
  done
}

# open_file PATH: File > Open ROM, the path typed into the Wine dialog in its Z: form.
open_file() {
  key alt+f
  sleep 0.5
  xdotool key --window "$wid" o
  local dialog
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Open$' | head -1) || fail "no open-file dialog"
  focus "$dialog"
  winpath="Z:$(realpath "$1" | tr / '\\')"
  xdotool type --delay 20 "$winpath"
  xdotool key Return
}

# window_gone WHAT: the main window goes within 10 seconds, the program stays.
window_gone() {
  local deadline=$((SECONDS + 10))
  while xdotool search --onlyvisible --name '^VARNEK$' >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "the window stays after $1"
    sleep 0.1
  done
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || fail "the program ended with its window after $1"
}

system_menu() {  # the window's system menu, then the item's key
  key alt+space
  sleep 0.5
  xdotool key "$@"
}

main_run() {
  start_program main gfx
  wait_line "EVENT : GUI initialised"
  wait_line "EVENT : Emulator window has been created."
  wait_line "EVENT : Hey! Don't try to size me so tiny!"
  # The console thread's lines in order (the window thread's may come between them).
  local startup="EVENT : PSP-Core reset succeeded
EVENT : Main windowthread created successfully.
EVENT : GUI initialised"
  [ "$(lines | grep -xF "$startup")" = "$startup" ] || fail "start-up lines out of order"
  lines | grep -q "^ERROR" && fail "an error at start-up"

  find_window
  [ "$X,$Y" = "100,100" ] || fail "window at $X,$Y"
  [ "${WIDTH}x$HEIGHT" = "820x480" ] || fail "window is ${WIDTH}x$HEIGHT, not the enforced 820x480"
  [ "$(count "EVENT : Hey! Don't try to size me so tiny!")" = 1 ] || fail "the minimum size was enforced more than once"

  # The extended view: the display, the memory pane's empty body, the buttons.
  sleep 0.5
  shot extended
  client_area extended
  [ "$cw" -ge 800 ] && [ "$ch" -ge 400 ] || fail "client area ${cw}x$ch below the minimum"
  expect_pixel extended $((cw - 50)) 200 "srgb(0,0,0)" "extended view, display"
  expect_pixel extended $((cw - 50)) $((ch - 35)) "srgb(160,160,160)" "extended view, memory pane"
  [ "$(colours extended 5 5 165 55)" -gt 1 ] || fail "no button drawn on the toolbar"

  # F12: the normal view, the display centred, no panes.
  key F12
  wait_line "EVENT : Switched to normal view."
  sleep 0.5
  shot normal
  expect_pixel normal $((cw / 2)) $((ch / 2)) "srgb(0,0,0)" "normal view, display"
  expect_pixel normal $((cw - 50)) $((ch - 35)) "$background" "normal view, memory pane gone"
  expect_pixel normal $((cw - 50)) 200 "$background" "normal view, right of the display"

  # A copy of the fixture in a folder of its own: the members must come to the
  # working folder, not to the ROM's folder nor to where the dialog last was.
  mkdir -p "$work/roms"
  cp "$fixture" "$work/roms/game.pbp"
  open_file "$work/roms/game.pbp"
  wait_line "EVENT : Opening: $winpath"
  wait_line "EVENT : Opening: .\\PSP.ELF"
  wait_line "EVENT : Reading ELF program and section headers"
  lines | grep -qxF "ERROR : Load cancelled: Invalid File" && fail "the load was cancelled"
  # The member files, unpacked byte for byte into the working folder.
  [ "$(ls "$work/roms" "$work/other")" = "$work/other:
bad.pbp

$work/roms:
game.pbp" ] || fail "members written beside the chosen file or where the dialog was"
  cmp -s <(head -c 448 "$fixture" | tail -c +41) "$run/PARAM.SFO" || fail "PARAM.SFO differs from its member"
  cmp -s <(tail -c +449 "$fixture") "$run/PSP.ELF" || fail "PSP.ELF differs from its member"

  # F9 starts the loaded program; File > Quit takes the window away without the
  # closing line; the console character ends the program while the CPU runs.
  key F9
  wait_line "EVENT : Starting PSP"
  wait_line "EVENT : CPU-Thread created successfully."
  key alt+f
  sleep 0.5
  xdotool key q  # to the menu, not to the window, which goes at the press
  window_gone "Quit"
  [ "$(count "EVENT : Emulator window has been closed.")" = 0 ] || fail "Quit printed the closing line"
  echo x >&3
  ended "the console character"
}

bad_input_run() {
  start_program bad nogfx
  wait_line "EVENT : Hey! Don't try to size me so tiny!"
  find_window
  sleep 0.5
  shot nogfx
  client_area nogfx
  [ "$(count "ERROR : Could not load bitmap!")" = 1 ] || fail "not one bitmap error"
  [ "$(colours nogfx 0 0 220 60)" = 1 ] || fail "the toolbar is not empty"
  expect_pixel nogfx 30 30 "$background" "no Play button"
  expect_pixel nogfx $((cw - 10)) $((ch - 10)) "srgb(200,200,200)" "no lamp"
  answers "the start without bitmaps"

  mkdir -p "$work/other"
  printf 'not a container\n' >"$work/other/bad.pbp"
  open_file "$work/other/bad.pbp"
  wait_line "ERROR : Load cancelled: Invalid File"
  answers "a file that is no container"

  # Shrunk from its right edge, one step at a time: each step is undone.
  local before
  before=$(count "EVENT : Hey! Don't try to size me so tiny!")
  system_menu s
  sleep 0.3
  xdotool key Right
  for _ in $(seq 10); do xdotool key Left; done
  xdotool key Return
  wait_count "EVENT : Hey! Don't try to size me so tiny!" $((before + 1))
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "${WIDTH}x$HEIGHT" = "820x480" ] || fail "shrunk window is ${WIDTH}x$HEIGHT, not 820x480"
  answers "the shrinking"
  system_menu x
  sleep 0.5
  answers "maximising"
  system_menu r
  sleep 0.5
  answers "restoring"

  # Presses, holds and moves over the whole client area, keys without a meaning.
  moved
  local x y
  for y in 2 30 80 200 340 $((ch - 60)) $((ch - 10)); do
    for x in 2 30 85 140 300 $((cw - 300)) $((cw - 100)) $((cw - 30)) $((cw - 3)); do
      xdotool mousemove $((cx + x)) $((cy + y)) mousedown 1 mousemove $((cx + x + 7)) $((cy + y + 5)) mouseup 1
    done
  done
  key F7 a space Return F10 Escape Escape
  answers "the clicks and keys"

  # The About box, dismissed with its button.
  key F1
  local about
  about=$(timeout 20 xdotool search --sync --onlyvisible --name '^About VARNEK$' | head -1) || fail "no About box"
  focus "$about"
  xdotool key Return
  local deadline=$((SECONDS + 10))
  while xdotool search --onlyvisible --name '^About VARNEK$' >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "the About box stays"
    sleep 0.1
  done
  answers "the About box"

  # Alt+F4 closes the window with its line; the program goes on until end of input.
  focus "$wid"
  xdotool key alt+F4  # not sent to the window: it goes at the press
  wait_line "EVENT : Emulator window has been closed."
  window_gone "Alt+F4"
  exec 3>&-
  ended "end of input"
}

# absolute WINDOW: sets X, Y, WIDTH, HEIGHT of the window on the screen (xdotool's
# position is off for a window that a window manager has framed).
absolute() {
  eval "$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left \([XY]\): *\(-*[0-9]*\)$/\1=\2/p
    s/^ *Width: *\([0-9]*\)$/WIDTH=\1/p; s/^ *Height: *\([0-9]*\)$/HEIGHT=\1/p')"
}
# back_to SIZE WHAT SHOT: the window is SIZE again within 10 seconds, laid out for it:
# the status bar at the bottom of the client area, the display and the memory pane.
back_to() {
  local deadline=$((SECONDS + 10))
  until absolute "$wid" && [ "${WIDTH}x$HEIGHT" = "$1" ]; do
    [ $SECONDS -lt $deadline ] || fail "the window stays ${WIDTH}x$HEIGHT after $2, not $1"
    sleep 0.2
  done
  sleep 0.5
  shot "$3"
  client_area "$3"
  [ "$cw" -ge 800 ] && [ "$ch" -ge 400 ] || fail "client area ${cw}x$ch after $2"
  expect_pixel "$3" $((cw - 50)) 200 "srgb(0,0,0)" "display after $2"
  expect_pixel "$3" $((cw - 50)) $((ch - 35)) "srgb(160,160,160)" "memory pane after $2"
}

frame_run() {
  local tiny="EVENT : Hey! Don't try to size me so tiny!"
  timeout 30 wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1
  openbox >/dev/null 2>&1 &
  manager=$!
  start_program frame gfx
  wait_line "$tiny"
  find_window
  sleep 1
  absolute "$wid"
  local size=${WIDTH}x$HEIGHT frame
  [ "$WIDTH" -ge 800 ] || fail "the framed window is only $size"

  # The frame's bottom right corner dragged up and left, in steps, and let go.
  frame=$(xwininfo -id "$wid" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  absolute "$frame"
  local gx=$((X + WIDTH - 8)) gy=$((Y + HEIGHT - 2)) before step
  before=$(count "$tiny")
  xdotool mousemove $gx $gy sleep 0.3 mousedown 1
  for step in 1 2 3 4 5; do xdotool sleep 0.2 mousemove $((gx - 40 * step)) $((gy - 25 * step)); done
  xdotool sleep 0.3 mouseup 1
  wait_count "$tiny" $((before + 1))
  back_to "$size" "the drag of the frame" drag

  # Resized from outside, through the window manager: one refused size, one line.
  before=$(count "$tiny")
  xdotool windowsize "$wid" 600 350
  wait_count "$tiny" $((before + 1))
  back_to "$size" "the resize from outside" outside
  sleep 1
  [ "$(count "$tiny")" = $((before + 1)) ] || fail "not one line for the resize from outside"
  answers "the resizes"

  echo x >&3
  ended "the console character"
  kill "$manager" && wait "$manager" 2>/dev/null || true
  manager=""
  timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}

# run_file PATH: File > Run Program, the path typed into the Wine dialog in its Z: form.
run_file() {
  key alt+f
  sleep 0.5
  xdotool key --window "$wid" r
  local dialog
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Open$' | head -1) || fail "no open-file dialog"
  focus "$dialog"
  xdotool type --delay 20 "Z:$(realpath "$1" | tr / '\\')"
  xdotool key Return
}
wait_prefix() {  # a line that starts so, within 20 seconds; sets found
  local deadline=$((SECONDS + 20))
  until found=$(lines | grep -m1 -F -- "$1") && [ "${found#"$1"}" != "$found" ]; do
    [ $SECONDS -lt $deadline ] || fail "no line starting \"$1\""
    sleep 0.1
  done
}
# screen_is PNG WHAT: within 10 seconds the display area shows the picture exactly.
screen_is() {
  local deadline=$((SECONDS + 10)) differ
  while :; do
    shot screen
    convert "$run/screen.png" -crop "480x272+$((cx + cw - 490))+$((cy + 60))" +repage "$run/display.png"
    differ=$(compare -metric AE "$run/display.png" "$1" null: 2>&1) && [ "$differ" = 0 ] && return 0
    [ $SECONDS -lt $deadline ] || fail "$2: $differ pixels of the display differ from $1"
    sleep 0.2
  done
}

psp_run() {
  "$runner" "$psp/ctrl.pbp" --frames 3 --screenshot "$work/idle.png" >/dev/null 2>&1 ||
    fail "the runner drew no picture"
  printf '0 CROSS\n' >"$work/cross.input"
  "$runner" "$psp/ctrl.pbp" --frames 3 --input "$work/cross.input" --screenshot "$work/cross.png" \
    >/dev/null 2>&1 || fail "the runner drew no picture with the cross held"
  start_program psp gfx
  wait_line "EVENT : Emulator window has been created."
  find_window
  sleep 0.5
  shot pspstart
  client_area pspstart
  mkdir -p "$work/game"
  cp "$psp/ctrl.pbp" "$work/game/ctrl.pbp"
  run_file "$work/game/ctrl.pbp"
  wait_prefix "EVENT : Running Controller, paused at its entry 0x"
  key F9
  wait_line "EVENT : Starting PSP"
  screen_is "$work/idle.png" "running"
  focus "$wid"
  xdotool keydown x
  screen_is "$work/cross.png" "X held"
  xdotool keyup x
  screen_is "$work/idle.png" "X let go"
  key F11
  wait_prefix "EVENT : Program paused at 0x"
  # At the frame's end the program waits for the controller: PC is the return point
  # of main's call to sceCtrlReadBufferPositive, as objdump reads the same program.
  local jal
  jal=$(mipsel-linux-gnu-objdump -d "$psp/ctrl.elf" |
    awk '/jal.*<sceCtrlReadBufferPositive>/ && !seen { sub(":", "", $1); print $1; seen = 1 }')
  local pc=${found#*at 0x}
  [ "${pc%%,*}" = "$(printf '%08X' $((0x$jal + 8)))" ] || fail "paused elsewhere: $found"
  focus "$wid"
  xdotool key alt+F4
  wait_line "EVENT : Emulator window has been closed."
  window_gone "Alt+F4 with a program"
  echo x >&3
  ended "the console character after a program"
}

# The bad input first: its dialog leaves Wine remembering another folder.
bad_input_run
main_run
frame_run
if [ -n "$psp" ]; then psp_run; fi
trap - EXIT
echo "smoke: passed"
