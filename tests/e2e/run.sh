#!/usr/bin/env bash
# End-to-end scenarios against the real program and its GTK window under Xvfb.
# Usage: tests/e2e/run.sh PROGRAM [OUT]
# OUT (default build/e2e) receives window.png, the extended view as the first
# scenario sees it, and failures/ with the screenshots of every failed scenario.
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PROGRAM=$(realpath "${1:?usage: run.sh PROGRAM [OUT]}")
OUT=$(mkdir -p "${2:-$ROOT/build/e2e}" && cd "${2:-$ROOT/build/e2e}" && pwd)
source "$ROOT/scripts/skip.sh"
FIXTURES=$(fixtures_dir)/pbp
source "$ROOT/tests/e2e/lib.sh"
rm -rf "$OUT/failures"

# Colours as the screen shows them.
BACKGROUND=404040 BLACK=000000 STATUS_GRAY=C8C8C8 PANE_GRAY=A0A0A0 TITLE_BLUE=6E6EC8
LAMP_RED=CD2323 LAMP_GREEN=28BE3C LAMP_YELLOW=EBC81E LAMP_GREY=737373
BUTTON_RIM_ACTIVE=9696D7 BUTTON_RIM_INACTIVE=282828

lamp() { pixel $((CW - 10)) $((CH - 10)); }
lamp_is() { shot lamp; [[ $(lamp) == "$1" ]]; }
state_text_hash() { area_hash $((CW - 150)) $((CH - 21)) $((CW - 21)) "$CH"; }
# The first register label and value rows, under the register pane's title bar.
register_rows() { echo $((CW - 486)) 364 $((CW - 330)) 388; }
geometry_is() { eval "$(xdotool getwindowgeometry --shell "$WID")"; [[ ${WIDTH}x$HEIGHT == "$1" ]]; }
# laid_out W H: the client area is W x H and shows the extended view's layout for it:
# the display's left edge, the status bar's top.
laid_out() {
  client_measured && [[ $CW -eq $1 && $CH -eq $2 ]] || { echo "client ${CW:-?}x${CH:-?}"; return 1; }
  shot layout
  expect_pixel $(($1 - 490)) 60 $BLACK && expect_pixel $(($1 - 491)) 60 $BACKGROUND &&
    expect_pixel $(($1 / 2)) $(($2 - 21)) $STATUS_GRAY && expect_pixel $(($1 / 2)) $(($2 - 22)) $BACKGROUND
}
rows_hash() { shot rows; area_hash $(register_rows); }
rows_changed() { [[ $(rows_hash) != "$1" ]]; }
rows_still() { local a; a=$(rows_hash); sleep 0.5; [[ $(rows_hash) == "$a" ]]; }
# point X Y: client coordinates to the screen's.
point() { echo $((WX + $1)) $((WY + MENU + $2)); }

# same_picture A B: the two images have the same pixels.
same_picture() {
  [[ $(identify -format '%#' "$1") == "$(identify -format '%#' "$2")" ]] ||
    { echo "$2 differs from $1: copy it over if the change is meant"; return 1; }
}
icon_is() {  # SIZES: the window's icon pictures, by width, in order
  local sizes; sizes=$(xprop -id "$WID" _NET_WM_ICON | sed -n 's/.*Icon (\([0-9]*\) x [0-9]*).*/\1/p' | tr '\n' ' ')
  [[ ${sizes% } == "$1" ]] || { echo "icon sizes: $sizes"; return 1; }
}
only_lines() {  # LINE...: the console shows no line but these
  local allowed=() line
  for line in "$@"; do allowed+=(-e "$line"); done
  ! grep -vxF "${allowed[@]}" "$WORK/out.txt" || { echo "unexpected line"; return 1; }
}
count_at_least() { (( $(count_lines "$1") >= $2 )); }
no_colour() { local n; n=$(count_colour "$@"); [[ $n -eq 0 ]] || { echo "$n pixels of $5"; return 1; }; }
# text_drawn L T R B BACKGROUND: the area shows something besides its background.
text_drawn() {
  local n total=$((($3 - $1) * ($4 - $2)))
  n=$(count_colour "$@")
  (( n > 0 && n < total )) || { echo "$n of $total pixels are $5"; return 1; }
}
# The memory pane's empty body, the disassembly pane's title bar right of its title,
# the register labels.
panes_shown() {
  expect_pixel $((CW - 100)) $((CH - 40)) $PANE_GRAY && expect_pixel 250 64 $TITLE_BLUE &&
    text_drawn $(register_rows) $PANE_GRAY
}
panes_hidden() {
  expect_pixel $((CW - 100)) $((CH - 40)) $BACKGROUND && expect_pixel 250 64 $BACKGROUND &&
    no_colour $(register_rows) $PANE_GRAY
}
display_at() {  # LEFT TOP: the black 480 x 272 display area, edges checked just inside and outside
  local l=$1 t=$2 r=$(($1 + 480)) b=$(($2 + 272))
  expect_pixel $l $t $BLACK && expect_pixel $((r - 1)) $((b - 1)) $BLACK &&
    expect_pixel $((l - 1)) $t $BACKGROUND && expect_pixel $r $((b - 1)) $BACKGROUND &&
    expect_pixel $l $((t - 1)) $BACKGROUND && no_colour $l $t $r $b $BACKGROUND
}

# Start-up, the views, the minimum size, the toolbar, scrolling with the pointer held
# outside the window, Quit.
startup_and_views() {
  local tiny="EVENT : Hey! Don't try to size me so tiny!"
  start_program startup
  check "start-up lines" wait_for 5 has_line "EVENT : GUI initialised" || return 1
  check "start-up lines in order" in_order "EVENT : PSP-Core reset succeeded" \
    "EVENT : Main windowthread created successfully." "EVENT : GUI initialised" || return 1
  check "window mapped" find_window || return 1
  check "window created line" has_line "EVENT : Emulator window has been created." || return 1
  check "800 x 600" geometry_is 800x600 || return 1
  # No frame is drawn around the client area here, so it starts at the full 800 wide.
  check "not too small at the start" eval '! has_line "$tiny"' || return 1
  check "icon of four sizes" icon_is "64 48 32 16" || return 1
  check "first paint" wait_for 5 lamp_is $LAMP_RED || return 1
  shot start
  check "stopped: red lamp" expect_pixel $((CW - 10)) $((CH - 10)) $LAMP_RED || return 1
  check "status bar" expect_pixel $((CW / 2)) $((CH - 2)) $STATUS_GRAY || return 1
  check "status bar top edge" expect_pixel $((CW / 2)) $((CH - 22)) $BACKGROUND || return 1
  check "stopped: state text" text_drawn $((CW - 150)) $((CH - 17)) $((CW - 90)) $((CH - 3)) $STATUS_GRAY || return 1
  check "Ready text" text_drawn 2 $((CH - 17)) 40 $((CH - 3)) $STATUS_GRAY || return 1
  check "display area, extended view" display_at $((CW - 490)) 60 || return 1
  check "panes in the extended view" panes_shown || return 1
  import -window "$WID" "$OUT/window.png"
  check "the README's picture is this one" same_picture "$OUT/window.png" "$ROOT/docs/window.png" || return 1

  key F1
  check "About box shown" wait_for 5 about_shown || return 1
  focus "$AWID" && xdotool key Return
  check "About box dismissed" wait_for 5 eval '! about_shown' || return 1

  key F12
  check "normal view line" wait_for 5 has_line "EVENT : Switched to normal view." || return 1
  shot normal
  check "panes gone" panes_hidden || return 1
  check "display centred" display_at $((CW / 2 - 240)) $((CH / 2 - 136)) || return 1
  key F12
  check "extended view line" wait_for 5 has_line "EVENT : Switched to extended view." || return 1
  shot extended
  check "panes back" panes_shown || return 1
  check "display back" display_at $((CW - 490)) 60 || return 1

  # The minimum size: a client area of 800 x 400 is kept, one pixel less either way
  # gives the outer size 820 x 480, with one line each time.
  xdotool windowsize "$WID" 600 300
  check "too small line" wait_for 5 has_line "$tiny" || return 1
  check "enforced size" wait_for 5 geometry_is 820x480 || return 1
  check "laid out again" wait_for 5 laid_out 820 $((480 - MENU)) || return 1
  check "one line per resize" test "$(count_lines "$tiny")" -eq 1 || return 1
  xdotool windowsize "$WID" 800 $((400 + MENU))
  check "800 x 400 laid out" wait_for 5 laid_out 800 400 || return 1
  check "800 x 400 is large enough" test "$(count_lines "$tiny")" -eq 1 || return 1
  local n=1 size
  for size in 799x400 800x399; do
    n=$((n + 1))
    xdotool windowsize "$WID" ${size%x*} $((${size#*x} + MENU))
    check "$size: too small line" wait_for 5 count_at_least "$tiny" $n || return 1
    check "$size: enforced size" wait_for 5 geometry_is 820x480 || return 1
    check "$size: laid out again" wait_for 5 laid_out 820 $((480 - MENU)) || return 1
  done
  check "one line per resize" test "$(count_lines "$tiny")" -eq 3 || return 1

  # Toolbar: Play inactive, hovered, pressed (one pixel right and down), released.
  shot toolbar0
  check "Play inactive" expect_pixel 29 6 $BUTTON_RIM_INACTIVE || return 1
  xdotool mousemove $(point 30 30)
  check "Play hovered" wait_for 3 eval 'shot hover; expect_pixel 29 6 $BUTTON_RIM_ACTIVE' || return 1
  xdotool mousedown 1
  check "Play pressed" wait_for 3 eval 'shot press; expect_pixel 29 7 $BUTTON_RIM_ACTIVE && expect_pixel 29 6 $BACKGROUND' || return 1
  xdotool mouseup 1
  check "Play released" wait_for 3 eval 'shot release; expect_pixel 29 6 $BUTTON_RIM_ACTIVE' || return 1
  check "the Play button starts nothing" eval '! has_line "EVENT : Starting PSP"' || return 1

  # The register pane's down box, held: a row at the press, more while it is held,
  # also with the pointer outside the window; a release out there ends it.
  local down_box; down_box=$(point $((CW - 320 - 8)) $((CH - 30 - 8)))
  local rows; rows=$(rows_hash)
  local first_rows=$rows
  xdotool mousemove $down_box mousedown 1
  check "a row at the press" wait_for 3 rows_changed "$rows" || return 1
  xdotool mousemove 1270 1010
  rows=$(rows_hash)
  check "more rows while held outside" wait_for 3 rows_changed "$rows" || return 1
  xdotool mouseup 1
  check "scrolling stops at the release outside" wait_for 3 rows_still || return 1
  # ... and not because the last row came into view: the box still scrolls.
  rows=$(rows_hash)
  xdotool mousemove $down_box click 1
  check "the pane can still scroll" wait_for 3 rows_changed "$rows" || return 1

  # Unmapped from outside, the window counts as minimized: no resize and no line, but
  # the register pane starts at its first row again, as on every size change.
  xdotool windowunmap "$WID"
  check "minimized" wait_for 5 window_hidden || return 1
  xdotool windowmap "$WID"
  check "restored" wait_for 5 window_shown || return 1
  check "the register pane back at its first row" wait_for 5 eval '[[ $(rows_hash) == "$first_rows" ]]' || return 1
  check "minimizing keeps the size" geometry_is 820x480 || return 1
  check "minimizing is not too small" test "$(count_lines "$tiny")" -eq 3 || return 1

  # Quit ends the window, not the program.
  check "Quit chosen" menu f q || return 1
  check "window gone after Quit" wait_for 5 window_hidden || return 1
  sleep 0.3
  check "console still waiting" program_alive || return 1
  check "Quit prints no close line" eval '! has_line "EVENT : Emulator window has been closed."' || return 1
  check "a character ends the program with code 0" end_program x
}

# member FILE NAME: the bytes of the PBP member NAME, by the offsets in the header.
member() {
  local names=(PARAM.SFO ICON0.PNG ICON1.PMF UNKNOWN.PNG PIC1.PNG SND0.AT3 PSP.ELF PSAR.DATA)
  local offsets i
  read -ra offsets < <(od -An -tu4 -w32 -j8 -N32 "$1")
  offsets+=("$(stat -c %s "$1")")
  for i in "${!names[@]}"; do
    if [[ ${names[i]} == "$2" ]]; then
      tail -c +$((offsets[i] + 1)) "$1" | head -c $((offsets[i + 1] - offsets[i]))
    fi
  done
}

members_unpacked() {  # FIXTURE: the present members as files, byte-equal; no others
  local name
  for name in PARAM.SFO ICON0.PNG ICON1.PMF UNKNOWN.PNG PIC1.PNG SND0.AT3 PSP.ELF PSAR.DATA; do
    local size; size=$(member "$1" "$name" | wc -c)
    if (( size > 0 )); then
      [[ -f $WORK/$name ]] || { echo "$name not unpacked"; return 1; }
      cmp <(member "$1" "$name") "$WORK/$name" || return 1
    elif [[ -e $WORK/$name ]]; then
      echo "$name is absent but was written"; return 1
    fi
  done
}

about_shown() { shown_window "About VARNEK" && AWID=$FOUND; }
# cover_status_bar WINDOW: moves the window so that its bottom right corner is the
# client area's, over the state text and the lamp, and checks that it hides the lamp.
cover_status_bar() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  (( WIDTH >= 150 )) || { echo "the window is only $WIDTH wide"; return 1; }
  xdotool windowmove "$1" $((WX + CW - WIDTH)) $((WY + MENU + CH - HEIGHT))
  wait_for 3 eval 'shot covered; [[ $(lamp) != $LAMP_RED ]]' || { echo "the lamp is not covered"; return 1; }
}
chooser_shown() { shown_window Open && DWID=$FOUND; }
refusal_shown() { shown_window "Not a file" && RWID=$FOUND; }
# choose PATH: types PATH into the file chooser's location field and confirms it.
choose() {
  focus "$DWID" && xdotool key ctrl+l ctrl+a || return 1
  xdotool type --delay 10 "$1"
  xdotool key Return
}

# choose_until PATH TEST...: chooses PATH until TEST holds, three times at the most.
# The location field completes names as their folders load, and while a large
# folder such as /tmp loads it can drop typed characters; the mistyped path is then
# refused or leads into a folder, and the chooser stays for the next try.
choose_until() {
  local path=$1 try; shift
  for try in 1 2 3; do
    choose "$path"
    wait_for 5 "$@" && return 0
    refusal_shown && focus "$RWID" && xdotool key Return && wait_for 5 eval '! refusal_shown'
    chooser_shown || break
    echo "  ($SCENARIO: the chooser did not take the path; typed again)" >&2
  done
  "$@"
}

# Open ROM through the menu and the file chooser, then start, repaint, pause, start
# again and end the program from the console while the CPU runs.
load_and_run() {
  local fixture=$FIXTURES/skate-or-dice.pbp
  start_program load
  check "window mapped" find_window || return 1
  check "first paint" wait_for 5 lamp_is $LAMP_RED || return 1
  local stopped; stopped=$(state_text_hash)

  # A FIFO is refused with a message, and the chooser stays for another choice. The
  # chooser shows the working folder, so the FIFO's name alone is its path.
  mkfifo "$WORK/fifo"
  check "Open ROM chosen" menu f o || return 1
  check "file chooser shown" wait_for 10 chooser_shown || return 1
  choose fifo
  check "a FIFO is refused" wait_for 5 refusal_shown || return 1
  focus "$RWID" && xdotool key Return
  check "refusal dismissed" wait_for 5 eval '! refusal_shown' || return 1
  check "the chooser stays" chooser_shown || return 1
  check "nothing opened" eval '! grep -q "^EVENT : Opening:" "$WORK/out.txt"' || return 1
  check "load lines" choose_until "$fixture" has_line "EVENT : Reading ELF program and section headers" || return 1
  check "load lines in order" in_order "EVENT : Opening: $fixture" "EVENT : Preparing PBP-File" \
    "EVENT : Successfully read PBP-Header" "EVENT : File-Check result: Valid" "EVENT : Unpacking PBP" \
    "EVENT : --> PARAM.SFO" "EVENT : --> ICON0.PNG" "EVENT : --> PIC1.PNG" "EVENT : --> PSP.ELF" \
    "EVENT : Unpacking completed" "EVENT : Opening unpacked ELF-File" "EVENT : Opening: *" \
    "EVENT : Preparing ELF-File" "EVENT : Successfully read ELF-Header" "EVENT : File-Check result: Valid" \
    "EVENT : Reading ELF program and section headers" || return 1
  check "no error during the load" eval '! grep -q "^ERROR" "$WORK/out.txt"' || return 1
  check "members unpacked byte for byte" members_unpacked "$fixture" || return 1
  check "chooser closed" wait_for 5 eval '! chooser_shown' || return 1

  key F9
  check "CPU started" wait_for 5 has_line "EVENT : CPU-Thread created successfully." || return 1
  check "F9 alone repaints nothing" eval 'sleep 0.3; lamp_is $LAMP_RED' || return 1
  # The About box over the status bar, closed while the CPU runs: the uncovered area
  # is painted afresh, as a Win32 window's is, and shows the running state.
  key F1
  check "About box shown" wait_for 5 about_shown || return 1
  check "About box over the status bar" cover_status_bar "$AWID" || return 1
  focus "$AWID" && xdotool key Return
  check "About box dismissed" wait_for 5 eval '! about_shown' || return 1
  check "uncovered: green lamp" wait_for 3 lamp_is $LAMP_GREEN || return 1
  local uncovered; uncovered=$(state_text_hash)
  check "uncovered: state text changed" test "$uncovered" != "$stopped" || return 1
  key F12 F12
  check "repainted" wait_for 5 has_line "EVENT : Switched to extended view." || return 1
  check "running: green lamp" wait_for 3 lamp_is $LAMP_GREEN || return 1
  local running; running=$(state_text_hash)
  check "running: state text changed" test "$running" != "$stopped" || return 1
  check "uncovered: the running state text" test "$uncovered" = "$running" || return 1

  key F11
  key F12 F12
  check "repainted after the pause" wait_for 5 count_at_least "EVENT : Switched to extended view." 2 || return 1
  check "paused: lamp lit or dark" wait_for 3 eval 'shot paused; [[ $(lamp) == $LAMP_YELLOW || $(lamp) == $LAMP_GREY ]]' || return 1
  local phase; phase=$(lamp)
  local paused; paused=$(state_text_hash)
  check "paused: state text" test "$paused" != "$running" -a "$paused" != "$stopped" || return 1
  check "paused: the lamp blinks" wait_for 3 eval 'shot blink; [[ $(lamp) != "$phase" ]]' || return 1

  key F9
  check "CPU started again" wait_for 5 count_at_least "EVENT : CPU-Thread created successfully." 2 || return 1
  # A lamp tick repaints the lamp area alone: the lamp turns green, the text stays.
  check "running again: green at a lamp tick" wait_for 3 lamp_is $LAMP_GREEN || return 1
  check "the tick leaves the state text" test "$(state_text_hash)" = "$paused" || return 1
  check "a character ends the program while the CPU runs" end_program x
}

# No bitmaps in the working folder: one error line, no lamp and no buttons, the window
# works; end of input ends the program. Without gfx/PlayActive.bmp the lamps, loaded
# before it, are there, and no button is.
missing_bitmaps() {
  start_program nogfx nogfx
  check "window mapped" find_window || return 1
  check "bitmap error" wait_for 5 has_line "ERROR : Could not load bitmap!" || return 1
  check "status bar painted" wait_for 5 eval 'shot nogfx; expect_pixel $((CW / 2)) $((CH - 2)) $STATUS_GRAY' || return 1
  check "bitmap error once" test "$(count_lines "ERROR : Could not load bitmap!")" -eq 1 || return 1
  check "no lamp" expect_pixel $((CW - 10)) $((CH - 10)) $STATUS_GRAY || return 1
  check "no buttons" no_colour 5 5 165 55 $BUTTON_RIM_INACTIVE || return 1
  check "end of input ends the program with code 0" end_program || return 1

  start_program noplay gfx-PlayActive.bmp
  check "window mapped" find_window || return 1
  check "bitmap error" wait_for 5 has_line "ERROR : Could not load bitmap!" || return 1
  check "red lamp" wait_for 5 lamp_is $LAMP_RED || return 1
  check "bitmap error once" test "$(count_lines "ERROR : Could not load bitmap!")" -eq 1 || return 1
  check "no buttons" no_colour 5 5 165 55 $BUTTON_RIM_INACTIVE || return 1
  check "a character ends the program with code 0" end_program x
}

# Rough input in a fixed pseudo-random order: keys, clicks with every button, drags
# out of the window, resizes. The window keeps up: every F9, F11 and F12 has its
# line, and it lays out the last size. (No F1, F10 or Alt, and nothing on the menu
# bar: those open dialogs and menus, which the other scenarios drive.)
rough_input() {
  start_program rough
  check "window mapped" find_window || return 1
  check "first paint" wait_for 5 lamp_is $LAMP_RED || return 1
  local keys=(F2 F5 F7 F8 F9 F11 F12 shift+F12 ctrl+F9 a z 0 9 space Return Tab Escape BackSpace Left Up
    Page_Down ctrl+a shift+Tab)
  local i key x y f9=0 f11=0 f12=0
  RANDOM=6
  focus
  for i in $(seq 80); do
    x=$((RANDOM % (CW + 40) - 20)) y=$((RANDOM % (CH + 20)))
    case $((RANDOM % 6)) in
      0 | 1)
        key=${keys[RANDOM % ${#keys[@]}]}
        case $key in *F9) f9=$((f9 + 1)) ;; F11) f11=$((f11 + 1)) ;; *F12) f12=$((f12 + 1)) ;; esac
        xdotool key "$key" ;;
      2) xdotool mousemove $(point $x $y) click $((RANDOM % 5 + 1)) ;;
      3) xdotool mousemove $(point $x $y) click --repeat 2 1 ;;
      4) xdotool mousemove $(point $x $y) mousedown 1 mousemove $((RANDOM % 1280)) $((RANDOM % 1024)) mouseup 1 ;;
      5) xdotool windowsize "$WID" $((RANDOM % 700 + 500)) $((RANDOM % 500 + 300)) ;;
    esac
  done
  check "every F9 answered" wait_for 5 count_at_least "ERROR : No Rom Loaded" $f9 || return 1
  check "every F11 answered" wait_for 5 count_at_least "ERROR : Cannot pause CPU. CPU not running" $f11 || return 1
  (( f12 % 2 == 0 )) || { key F12; f12=$((f12 + 1)); }  # back to the extended view
  check "every F12 answered" wait_for 5 eval \
    '(( $(grep -c "^EVENT : Switched to" "$WORK/out.txt") == f12 ))' || return 1
  check "no other line" only_lines "EVENT : PSP-Core reset succeeded" "EVENT : Main windowthread created successfully." \
    "EVENT : GUI initialised" "EVENT : Emulator window has been created." "EVENT : Starting PSP" \
    "ERROR : No Rom Loaded" "ERROR : Cannot pause CPU. CPU not running" "EVENT : Switched to normal view." \
    "EVENT : Switched to extended view." "EVENT : Hey! Don't try to size me so tiny!" || return 1
  xdotool windowsize "$WID" 1000 $((500 + MENU))
  check "the wide layout at 1000 x 500" wait_for 5 laid_out 1000 500 || return 1
  check "a character ends the program with code 0" end_program x
}

# The close box ends the window with its line; the console keeps waiting.
close_box_scenario() {
  start_program close
  check "window mapped" find_window || return 1
  check "first paint" wait_for 5 lamp_is $LAMP_RED || return 1
  check "close asked" close_box || return 1
  check "closed line" wait_for 5 has_line "EVENT : Emulator window has been closed." || return 1
  check "window gone" wait_for 5 window_hidden || return 1
  sleep 0.3
  check "console still waiting" program_alive || return 1
  check "a character ends the program with code 0" end_program x
}

# Without a display the window thread reports it and ends; the console keeps waiting.
# Losing the display while the window is open ends the window only.
no_display() {
  local missing=:$(( ${DISPLAY#:} + 100 ))
  local setting
  for setting in "-u DISPLAY" "DISPLAY=$missing"; do
    start_program nodisplay gfx $setting
    check "error line ($setting)" wait_for 5 has_line "ERROR : Could not open the display: there is no window" || return 1
    check "start-up lines ($setting)" in_order "EVENT : PSP-Core reset succeeded" \
      "EVENT : Main windowthread created successfully." "EVENT : GUI initialised" || return 1
    sleep 0.3
    check "still waiting ($setting)" program_alive || return 1
    check "a character ends it with code 0 ($setting)" end_program x || return 1
  done

  local fifo=$TMPROOT/displayfd2 number=""
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  local server=$!
  PIDS+=("$server")
  read -r -t 20 number <"$fifo"
  start_program lostdisplay gfx DISPLAY=:$number
  check "window on the second display" wait_for 10 eval 'DISPLAY=:$number window_shown' || return 1
  check "window created" wait_for 5 has_line "EVENT : Emulator window has been created." || return 1
  kill "$server"; wait "$server" 2>/dev/null
  check "lost display line" wait_for 5 has_line "ERROR : Lost the connection to the display: the window is gone" || return 1
  sleep 0.3
  check "still waiting after the display went" program_alive || return 1
  check "a character ends it with code 0" end_program x
}

# --- a PSP program in the window ------------------------------------------------------

PSP_DIR=$(dirname "$PROGRAM")/tests/psp
RUNNER=$(dirname "$PROGRAM")/tools/varnek-run
LAMP_PC_ORANGE=B45000
# The controller program's box i (tests/psp/programs/ctrl.c), in client coordinates.
box() { echo $((CW - 490 + 8 + 39 * $1 + 16)) $((60 + 216)); }
box_is() { shot box; expect_pixel $(box "$1") "$2"; }
has_line_starting() { grep -q -- "^$1" "$WORK/out.txt"; }
# display_matches PNG: the display area shows the picture's pixels exactly.
display_matches() {
  shot display
  convert $(raw) $(crop $((CW - 490)) 60 $((CW - 10)) 332) "$WORK/display.png"
  # Compared pixel by pixel: the two files may store the same colours differently.
  local differ; differ=$(compare -metric AE "$WORK/display.png" "$1" null: 2>&1)
  [[ $differ == 0 ]] || { echo "$differ pixels of the display differ from $1"; return 1; }
}
# same_but_the_lamp A B: the window pictures are alike but for the status lamp, which
# blinks while the program is paused.
same_but_the_lamp() {
  local w h differ
  read -r w h < <(identify -format '%w %h' "$1")
  local lamp="rectangle $((w - 20)),$((h - 21)) $w,$h"
  convert "$1" -fill black -draw "$lamp" "$WORK/mine.png"
  convert "$2" -fill black -draw "$lamp" "$WORK/theirs.png"
  differ=$(compare -metric AE "$WORK/mine.png" "$WORK/theirs.png" null: 2>&1)
  [[ $differ == 0 ]] || { echo "$differ pixels of $2 differ from $1: copy it over if the change is meant"; return 1; }
}
# runner_shot NAME [INPUT-LINE]: the runner's picture of the program after 3 frames.
runner_shot() {
  local input=()
  if [[ -n ${2:-} ]]; then echo "$2" >"$WORK/$1.input"; input=(--input "$WORK/$1.input"); fi
  "$RUNNER" "$PSP_DIR/ctrl.pbp" --frames 3 "${input[@]}" --screenshot "$WORK/$1.png" >/dev/null 2>&1
  [[ -s $WORK/$1.png ]]
}

# Run Program with the project's own controller program: the screen as the runner
# draws it, pixel for pixel; a key held is a button held; F11 pauses where the
# runner's program is after as many frames, the panes showing it; F10 ends it;
# closing the window stops it and leaves the console waiting.
run_program() {
  start_program psp
  check "runner's pictures" runner_shot idle && runner_shot cross "0 CROSS" || return 1
  check "window mapped" find_window || return 1
  check "first paint" wait_for 5 lamp_is $LAMP_RED || return 1
  check "Run Program chosen" menu f r || return 1
  check "file chooser shown" wait_for 10 chooser_shown || return 1
  check "program loaded" choose_until "$PSP_DIR/ctrl.pbp" has_line_starting "EVENT : Running Controller, paused at its entry 0x" || return 1
  check "paused at the entry: a black screen" eval 'shot entry; expect_pixel $(box 4) $BLACK' || return 1
  key F9
  check "running: green lamp" wait_for 5 lamp_is $LAMP_GREEN || return 1
  check "the program's screen" wait_for 5 box_is 4 404040 || return 1
  check "pixel for pixel the runner's" wait_for 5 display_matches "$WORK/idle.png" || return 1
  focus && xdotool keydown x
  check "X holds the cross" wait_for 5 box_is 4 00FF00 || return 1
  check "pixel for pixel the runner's with the cross held" wait_for 5 display_matches "$WORK/cross.png" || return 1
  xdotool keyup x
  check "its release lets go" wait_for 5 box_is 4 404040 || return 1
  check "the program's own lines on the console" grep -qx 'frame [0-9]* buttons CROSS' "$WORK/out.txt" || return 1

  key F11
  check "paused line" wait_for 5 has_line_starting "EVENT : Program paused at 0x" || return 1
  # Paused at a frame's end, the program waits for the controller's next sample: PC is
  # the return point of main's call to sceCtrlReadBufferPositive, as objdump reads
  # the same program (its ELF build, placed at the same address).
  local line pc expected
  line=$(grep -m1 '^EVENT : Program paused at 0x' "$WORK/out.txt")
  pc=${line#*at 0x} pc=${pc%%,*}
  expected=$(mipsel-linux-gnu-objdump -d "$PSP_DIR/ctrl.elf" |
    awk '/jal.*<sceCtrlReadBufferPositive>/ && !seen { sub(":", "", $1); print $1; seen = 1 }')
  check "the PC after the wait for the controller" test "$pc" = "$(printf '%08X' $((0x$expected + 8)))" || return 1
  check "the panes show the machine: the PC row marked" wait_for 3 eval \
    'shot panes; (( $(count_colour 10 60 $((CW - 500)) $((CH - 30)) $LAMP_PC_ORANGE) > 20 ))' || return 1
  check "a paused program keeps its last frame" expect_pixel $(box 4) 404040 || return 1
  import -window "$WID" "$OUT/window-psp.png"
  check "the README's picture is this one" same_but_the_lamp "$OUT/window-psp.png" "$ROOT/docs/window-psp.png" || return 1

  key F10
  check "stopped: red lamp" wait_for 5 lamp_is $LAMP_RED || return 1
  check "close asked" close_box || return 1
  check "closed line" wait_for 5 has_line "EVENT : Emulator window has been closed." || return 1
  check "window gone" wait_for 5 window_hidden || return 1
  sleep 0.3
  check "console still waiting" program_alive || return 1
  check "a character ends the program with code 0" end_program x
}

# A real game through the graphics engine: skate-or-dice's title screen in the window
# as the runner draws it, from a copy of its folder (the fixtures are never written).
run_game() {
  start_program game
  local game=$WORK/skate-or-dice
  mkdir -p "$game"
  cp "$(fixtures_dir)"/games/skate-or-dice/* "$game"/
  cp "$FIXTURES/skate-or-dice.pbp" "$game/EBOOT.PBP"
  check "runner's picture" eval '"$RUNNER" "$game/EBOOT.PBP" --frames 60 --screenshot "$WORK/title.png" >/dev/null 2>&1' || return 1
  check "window mapped" find_window || return 1
  check "first paint" wait_for 5 lamp_is $LAMP_RED || return 1
  check "Run Program chosen" menu f r || return 1
  check "file chooser shown" wait_for 10 chooser_shown || return 1
  check "game loaded" choose_until "$game/EBOOT.PBP" has_line_starting "EVENT : Running Skate or Dice, paused at its entry" || return 1
  key F9
  check "the title screen, pixel for pixel the runner's" wait_for 10 display_matches "$WORK/title.png" || return 1
  check "the status bar names it" text_drawn 2 $((CH - 17)) 80 $((CH - 3)) $STATUS_GRAY || return 1
  check "close asked" close_box || return 1
  check "window gone" wait_for 5 window_hidden || return 1
  check "a character ends the program with code 0" end_program x
}

started=$(date +%s%N)
check_tools() { local t; for t in Xvfb xdotool import convert; do command -v $t >/dev/null || { echo "missing: $t"; exit 1; }; done; }
check_tools
start_xvfb || exit 1
# E2E_SCENARIOS="name ..." runs only those.
for s in ${E2E_SCENARIOS:-startup_and_views load_and_run missing_bitmaps rough_input close_box_scenario no_display run_program run_game}; do
  if [[ $s == load_and_run && ! -d $FIXTURES ]]; then
    skip_or_fail "no fixtures folder $FIXTURES: the e2e scenario load_and_run (Open ROM with a real container, then the CPU) does not run"
    continue
  fi
  if [[ $s == run_game && ! ( -d $FIXTURES && -x $RUNNER ) ]]; then
    skip_or_fail "no fixtures folder $FIXTURES or no $RUNNER: the e2e scenario run_game (a real game in the window) does not run"
    continue
  fi
  if [[ $s == run_program && ! ( -f $PSP_DIR/ctrl.pbp && -x $RUNNER ) ]]; then
    skip_or_fail "no $PSP_DIR/ctrl.pbp or $RUNNER: the e2e scenario run_program (a PSP program in the window) does not run"
    continue
  fi
  scenario "$s"
done
echo "e2e: $(( ($(date +%s%N) - started) / 1000000 )) ms"
echo "e2e: $PASSED passed, $FAILED failed"
[[ $FAILED -eq 0 ]]
