# The end-to-end harness: one Xvfb for the whole run, the program started in a fresh
# working folder with a pipe on standard input, synthetic input through xdotool and
# screenshots through ImageMagick. Every wait is bounded; a failed check saves the
# screenshots and console output of its scenario; every process started here is
# ended by the EXIT trap.
#
# Sourced by run.sh, which sets PROGRAM (the program to test), ROOT (the project)
# and OUT (the folder for screenshots and failure reports).

set -uo pipefail

TMPROOT=$(mktemp -d "${TMPDIR:-/tmp}/varnek-e2e.XXXXXX")
PIDS=()            # everything started here, ended by cleanup
XVFB_PID=""
SCENARIO=""
FAILED_CHECK=""
PASSED=0
FAILED=0

cleanup() {
  local pid
  for pid in "${PIDS[@]}" $XVFB_PID; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$TMPROOT"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# wait_for SECONDS COMMAND...: true as soon as COMMAND succeeds, false after SECONDS.
wait_for() {
  local end=$(( $(date +%s%N) / 1000000 + $1 * 1000 )); shift
  until "$@" >/dev/null 2>&1; do
    (( $(date +%s%N) / 1000000 < end )) || return 1
    sleep 0.05
  done
}

# start_xvfb: a private X server; its display number comes back on a pipe, so
# there is no fixed number to collide on. Sets DISPLAY.
start_xvfb() {
  local fifo=$TMPROOT/displayfd
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>"$TMPROOT/xvfb.log" &
  XVFB_PID=$!
  local number=""
  read -r -t 20 number <"$fifo" || true
  [[ -n $number ]] || { echo "Xvfb did not start"; cat "$TMPROOT/xvfb.log"; return 1; }
  export DISPLAY=:$number GDK_BACKEND=x11
}

# --- the program ------------------------------------------------------------------

# start_program NAME [gfx|nogfx|gfx-FILE] [VAR=VALUE...]: runs the program in a new
# working folder WORK (with the bitmaps, none, or all but gfx/FILE) with a pipe on
# standard input (held open on fd IN). Sets WORK and PID.
start_program() {
  local name=$1 bitmaps=${2:-gfx}; shift 2 || shift $#
  WORK=$(mktemp -d "$TMPROOT/$name.XXXX")
  WORKS+=("$WORK")
  [[ $bitmaps == gfx* ]] && cp -r "$ROOT/gfx" "$WORK/gfx"
  [[ $bitmaps == gfx-* ]] && rm "$WORK/gfx/${bitmaps#gfx-}"
  mkfifo "$WORK/stdin"
  # A home of its own, so that what GTK keeps for a user (the recently used files,
  # the file chooser's settings) stays out of the real one.
  local home=$TMPROOT/home
  mkdir -p "$home"
  (cd "$WORK" && exec env "$@" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" GSETTINGS_BACKEND=memory "$PROGRAM" <stdin >out.txt 2>err.txt) &
  PID=$!
  PIDS+=("$PID")
  exec {IN}>"$WORK/stdin"
}

# end_program [CHAR]: one character on standard input (nothing: end of input);
# true when the program then exits with code 0 within 5 seconds.
end_program() {
  if [[ $# -gt 0 ]]; then printf '%s' "$1" >&"$IN"; fi
  exec {IN}>&- && IN=""
  wait_for 5 program_gone || return 1
  wait "$PID"
  local rc=$?
  [[ $rc -eq 0 ]] || { echo "exit code $rc"; return 1; }
}

program_gone() { ! kill -0 "$PID" 2>/dev/null; }
program_alive() { kill -0 "$PID" 2>/dev/null; }

has_line() { grep -qxF -- "$1" "$WORK/out.txt"; }
count_lines() { grep -cxF -- "$1" "$WORK/out.txt"; }

# in_order LINE...: the lines appear in the console output in this order (others
# may stand between them); a LINE ending in "*" matches by its beginning.
in_order() {
  local want=("$@") i=0 line
  while IFS= read -r line && (( i < ${#want[@]} )); do
    local w=${want[i]}
    if [[ $w == *'*' ]]; then [[ $line == "${w%\*}"* ]] && i=$((i + 1))
    else [[ $line == "$w" ]] && i=$((i + 1)); fi
  done <"$WORK/out.txt"
  (( i == ${#want[@]} )) || { echo "missing in order from: ${want[i]}"; return 1; }
}

# --- the window ---------------------------------------------------------------------

# shown_window NAME: true when a window titled exactly NAME is mapped; sets FOUND to
# it. (xdotool matches names without regard to case: the menus' popup windows are
# called "varnek".)
shown_window() {
  local w
  for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [[ $(xdotool getwindowname "$w" 2>/dev/null) == "$1" ]] && { FOUND=$w; return 0; }
  done
  return 1
}
window_shown() { shown_window VARNEK && WID=$FOUND; }
window_hidden() { ! window_shown; }

# menu_open: one of the window's menus has popped up.
menu_open() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^varnek$' 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && return 0
  done
  return 1
}

# menu POPUP ITEM: opens a popup of the menu bar by its mnemonic (Alt+POPUP) and,
# once it shows, chooses the item by its mnemonic.
menu() {
  key "alt+$1" && wait_for 5 menu_open || { echo "menu $1 did not open"; return 1; }
  xdotool key "$2"
  wait_for 5 eval '! menu_open' || { echo "menu $1 did not close"; return 1; }
}

# close_box: asks the main window to close, as a window manager's close box would.
close_box() { python3 "$ROOT/tests/e2e/close_window.py" "$WID"; }

# find_window: waits for the main window and focuses it (there is no window manager
# to give it focus). Sets WID, WX, WY (its position) and MENU (the menu bar's
# height: the client area starts below it).
find_window() {
  wait_for 10 window_shown || { echo "no window"; return 1; }
  focus || return 1
  wait_for 5 client_measured || { echo "no client area"; return 1; }
}

client_measured() {
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
  shot measure
  # The client area's first rows are the dark gray background left of the toolbar.
  MENU=$(convert $(raw) -crop 1x80+2+0 txt:- | awk -F'[,:]' '/#404040/ {print $2; exit}')
  [[ -n $MENU ]] && CW=$WW CH=$((WH - MENU))
}

# focus [WINDOW]: gives the window (the main one by default) the keyboard focus and
# waits until it has it, for 5 seconds at the most.
focus() { timeout 5 xdotool windowfocus --sync "${1:-$WID}" || { echo "no focus on ${1:-$WID}"; return 1; }; }
key() { focus && xdotool key --delay 30 "$@"; }

# shot NAME: the main window's pixels as raw RGB ($WORK/NAME.WxH.rgb, SHOT), read by the
# checks below; failed scenarios keep them as PNG files.
shot() {
  SHOT_SIZE=${WW}x$WH
  SHOT=$WORK/$1.$SHOT_SIZE.rgb
  import -window "$WID" -depth 8 "rgb:$SHOT"
}
raw() { echo -size "$SHOT_SIZE" -depth 8 "rgb:$SHOT"; }

# pixel X Y: the colour (RRGGBB) at client coordinates X, Y of the last shot.
pixel() {
  od -An -tx1 -j $(( ((MENU + $2) * WW + $1) * 3 )) -N3 "$SHOT" | tr -d ' \n' | tr a-f A-F
}

# expect_pixel X Y RRGGBB...: the pixel has one of the colours.
expect_pixel() {
  local x=$1 y=$2 got; shift 2
  got=$(pixel "$x" "$y")
  local c; for c in "$@"; do [[ $got == "$c" ]] && return 0; done
  echo "pixel $x,$y is $got, not $*"; return 1
}

crop() { echo -crop "$(($3 - $1))x$(($4 - $2))+$1+$((MENU + $2))" +repage; }

# count_colour LEFT TOP RIGHT BOTTOM RRGGBB: how many pixels of the client rectangle
# (right and bottom excluded) have the colour.
count_colour() {
  convert $(raw) $(crop "$@") -fill '#FF00FF' -opaque "#$5" -fill black +opaque '#FF00FF' \
    -fill white -opaque '#FF00FF' -format '%[fx:round(mean*w*h)]' info:
}

# area_hash LEFT TOP RIGHT BOTTOM: a hash of the pixels of a client rectangle.
area_hash() { convert $(raw) $(crop "$@") -depth 8 rgb:- | md5sum | cut -d' ' -f1; }

# --- checks and scenarios -------------------------------------------------------------

# check DESCRIPTION COMMAND...: runs a check of the current scenario; the first
# failing one ends it.
check() {
  # E2E_TRACE=1 shows when each check starts, from the start of its scenario.
  [[ -n ${E2E_TRACE:-} ]] && echo "  $(( ($(date +%s%N) - SCENARIO_T0) / 1000000 )) ms: $1" >&2
  local what=$1; shift
  # Not in a subshell: checks such as find_window set variables for later ones.
  if "$@" >"$TMPROOT/check.out" 2>&1; then return 0; fi
  local output; output=$(tr '\n' ' ' <"$TMPROOT/check.out")
  FAILED_CHECK="$what${output:+: $output}"
  return 1
}

# quiet_stderr: no run of the program in this scenario wrote a GLib critical or
# warning (a misused GTK call shows there first).
quiet_stderr() {
  local work
  for work in "${WORKS[@]}"; do
    grep -q -e '-CRITICAL \*\*' -e '-WARNING \*\*' "$work/err.txt" 2>/dev/null || continue
    FAILED_CHECK="GLib messages on standard error: $(grep -m1 -e CRITICAL -e WARNING "$work/err.txt")"
    return 1
  done
}

# scenario NAME: runs the function NAME; on failure keeps its screenshots and
# console output under OUT/failures/NAME.
scenario() {
  SCENARIO=$1 FAILED_CHECK="" WORK="" WORKS=()
  SCENARIO_T0=$(date +%s%N)
  if "$1" && [[ -z $FAILED_CHECK ]] && quiet_stderr; then
    PASSED=$((PASSED + 1))
    printf 'ok   %-28s %5d ms\n' "$1" $(( ($(date +%s%N) - SCENARIO_T0) / 1000000 ))
  else
    FAILED=$((FAILED + 1))
    printf 'FAIL %-28s %s\n' "$1" "${FAILED_CHECK:-scenario ended early}"
    local keep=$OUT/failures/$1
    rm -rf "$keep" && mkdir -p "$keep"
    if [[ -n $WORK && -d $WORK ]]; then
      [[ -n ${DISPLAY:-} ]] && import -window root "$keep/final.png" 2>/dev/null
      local f; for f in "$WORK"/*.rgb; do
        local size=${f%.rgb}; size=${size##*.}
        [[ -e $f ]] && convert -size "$size" -depth 8 "rgb:$f" "$keep/$(basename "${f%.*.rgb}").png"
      done
      cp "$WORK"/out.txt "$WORK"/err.txt "$keep"/ 2>/dev/null
      echo "  kept in $keep"; sed 's/^/  | /' "$WORK/out.txt" | tail -25
    fi
  fi
  # Whatever the scenario left running or open ends here.
  if [[ -n ${PID:-} ]] && program_alive; then kill "$PID"; wait "$PID" 2>/dev/null; fi
  [[ -n ${IN:-} ]] && { exec {IN}>&-; } 2>/dev/null
  PID="" IN=""
}
