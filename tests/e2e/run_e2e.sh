#!/usr/bin/env bash
# Runs zelbench on a private Xvfb display and drives it from outside as a person would: real key
# events through the X server (with the server's own key auto-repeat), a window manager's close
# request, signals. Checks that it shows the overlay and the particles; that S, F, D and V, tapped
# and held down for 3 s, each flip their switch once, and a key released in the window it opened
# is free for its next press; that a close request ends nothing and Escape
# ends it with 0 and no output; that SIGTERM and SIGINT end it at once; and what it does when the
# window system refuses full screen, or every window.
#   run_e2e.sh <zelbench> <present_log.so> <close_request>
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing).
#
# The switches as seen from outside. present_log.so, preloaded, logs every window made and every
# present (an OpenGL swap or a window surface update, with the texture binds before it):
#   D  which way the program presents: an OpenGL swap (0) or a window surface update (1)
#   F  whether the window was asked of the window system as full screen (1) or not (0)
#   S  on OpenGL, texture binds per present: one per glyph of every particle (0) or a few (1, the atlas)
#   V  presents per second: at most about 60 with it (1)
set -u

prog="${1:?usage: run_e2e.sh <zelbench> <present_log.so> <close_request>}"
shim="${2:?usage: run_e2e.sh <zelbench> <present_log.so> <close_request>}"
closer="${3:?usage: run_e2e.sh <zelbench> <present_log.so> <close_request>}"
for tool in Xvfb xdotool import convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found (apt-get install xvfb xdotool imagemagick)"
    exit 77
  fi
done
[ -x "$prog" ] || { echo "FAIL: $prog is not an executable"; exit 1; }
[ -f "$shim" ] || { echo "FAIL: no $shim"; exit 1; }
[ -x "$closer" ] || { echo "FAIL: no $closer"; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
zb_pid=""
cleanup() {
  [ -n "$zb_pid" ] && kill -KILL "$zb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -n "${log:-}" ] && [ -n "$zb_pid" ] && echo "program output: $(cat "${log%.log}.out" 2>/dev/null)"
  [ -n "${KEEP_E2E_SHOTS:-}" ] && cp "$work"/*.png "$work"/*.log "$KEEP_E2E_SHOTS"/ 2>/dev/null
  exit 1
}

# Xvfb picks a display number no other server holds and tells it on fd 3, so two runs at once
# never share a screen. Its keyboard auto-repeats as a real one does.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 100); do
  n="$(tr -dc 0-9 <"$work/display")"
  if [ -n "$n" ] && DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
    display=":$n"
    break
  fi
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$display" ] || fail "could not start Xvfb: $(cat "$work/xvfb.log")"
export DISPLAY="$display"
echo "Xvfb on $DISPLAY"

# In a sanitizer build: allocations that system libraries keep for the process are not ours, and
# the preloaded logger comes before the sanitizer's runtime.
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/../lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# Starts the program as `name`, with its present log at $log. The program's own choice of video
# driver, not the test environment's; SIGINT and SIGTERM as in a terminal's foreground, not ignored
# as a script's background job would have them.
start() {  # name [VAR=value...]
  log="$work/$1.log"
  : >"$log"
  env -u SDL_VIDEODRIVER "${@:2}" ZB_PRESENT_LOG="$log" LD_PRELOAD="$shim" \
    env --default-signal=INT,TERM "$prog" >"$work/$1.out" 2>&1 &
  zb_pid=$!
}
alive() { kill -0 "$zb_pid" 2>/dev/null; }
presents() { grep -c '^[GS] ' "$log"; }
made_windows() { awk '$1 == "W" && $4 == 1' "$log" | wc -l; }
asked_windows() { grep -c '^W ' "$log"; }
window() { timeout 20 xdotool search --sync --onlyvisible --pid "$zb_pid" 2>/dev/null | tail -1; }

# Waits for n presents in all; a program that stops presenting fails.
wait_presents() {  # n what
  for _ in $(seq 300); do
    [ "$(presents)" -ge "$1" ] && return 0
    alive || fail "$2: the program ended: $(cat "${log%.log}.out")"
    sleep 0.1
  done
  fail "$2: no more pictures presented (at $(presents), waited for $1)"
}
settle() { wait_presents $(($(presents) + 10)) "$1"; }

# Over 1.5 s of presents: the kind of the last one, presents per second, texture binds per present.
measure() {
  local from=$(($(wc -l <"$log") + 1))
  sleep 1.5
  tail -n +"$from" "$log" | awk '$1 != "W" { n++; if (n == 1) first = $2; last = $2; binds += $3; kind = $1 }
    END { if (n < 2 || last == first) { print "none 0 0"; exit }
          printf "%s %.1f %d\n", kind, (n - 1) * 1000 / (last - first), binds / n }'
}

# Keys go to the focused window, as a person's do; the window is looked up anew, since F and D
# replace it.
focus() {
  win="$(window)"
  [ -n "$win" ] || fail "no window to send $1 to"
  timeout 5 xdotool windowfocus --sync "$win" >/dev/null 2>&1
}
tap() {
  focus "$1"
  xdotool key "$1" || fail "could not send $1"
  settle "after $1"
}
slow_tap() {  # key: down for 0.3 s, as a person taps, so F and D replace the window before it is up
  focus "$1"
  xdotool keydown "$1" || fail "could not press $1"
  sleep 0.3
  xdotool keyup "$1" || fail "could not release $1"
  settle "after a slow $1"
}
hold() {  # key: down for 3 s, the server auto-repeating it
  focus "$1"
  xdotool keydown "$1" || fail "could not press $1"
  sleep 3
  xdotool keyup "$1" || fail "could not release $1"
  settle "after holding $1"
}

# The switches now, from outside, and the windows made so far.
expect() {  # what s f d v windows
  local what=$1 s=$2 f=$3 d=$4 v=$5 windows=$6
  alive || fail "$what: the program ended: $(cat "${log%.log}.out")"
  local made
  made=$(made_windows)
  [ "$made" -eq "$windows" ] || fail "$what: $made windows made in all, not $windows"
  win="$(window)"
  [ -n "$win" ] || fail "$what: no window"
  # Full screen, as the window was asked of the window system (without a window manager Xvfb
  # leaves a full-screen window where it is); a window is 800 x 600 there.
  local full
  full=$(awk '$1 == "W" && $4 == 1 { full = $3 % 2 } END { print full + 0 }' "$log")
  [ "$full" = "$f" ] || fail "$what: the window was asked for with full screen $full (F $f)"
  if [ "$f" = 0 ]; then
    local WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$win" | grep -E '^(WIDTH|HEIGHT)=')"
    [ "${WIDTH}x$HEIGHT" = 800x600 ] || fail "$what: the window is ${WIDTH}x$HEIGHT, not 800x600"
  fi
  local kind rate binds
  read -r kind rate binds < <(measure)
  local want=G
  [ "$d" = 1 ] && want=S
  [ "$kind" = "$want" ] || fail "$what: presents by '$kind', not '$want' (D $d)"
  if [ "$d" = 0 ]; then
    # Every particle binds its four glyphs' textures; the atlas is one texture.
    if [ "$s" = 1 ]; then
      [ "$binds" -lt 300 ] || fail "$what: $binds texture binds per present, as with S 0"
    else
      [ "$binds" -ge 300 ] || fail "$what: $binds texture binds per present, as with S 1"
    fi
  fi
  if [ "$v" = 1 ]; then
    awk -v r="$rate" 'BEGIN { exit !(r <= 62) }' || fail "$what: $rate presents a second with V 1"
  elif [ "$d$s" = 01 ] && ! awk -v r="$rate" 'BEGIN { exit !(r > 64) }'; then
    # Only the atlas path on OpenGL is sure to outrun 60 Hz, and a slow machine may not even there.
    echo "NOTE: $what: $rate presents a second, too slow here to tell V 0 from V 1"
  fi
  echo "$what: S $s F $f D $d V $v ($made windows, presents by $kind, $rate a second, $binds binds each)"
}

# --- the program as a person runs it -------------------------------------------------------------
start main
win="$(window)"
[ -n "$win" ] || fail "no window appeared (program alive: $(alive && echo yes || echo no))"
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "window $win at $X,$Y size ${WIDTH}x$HEIGHT"
[ "$WIDTH" = 800 ] && [ "$HEIGHT" = 600 ] || fail "window is ${WIDTH}x$HEIGHT, not 800x600"

# Let the particles spread a little: one is born every frame and moves a pixel a frame, so after 150
# frames they fill the centre, and the screenshot comes long before any can reach the corner (372
# pixels out) however fast the frames come.
wait_presents 150 "the first frames"
import -window root "$work/start.png" || fail "screenshot failed"

# Pixels of a rectangle of the screenshot as "x y r g b" lines.
pixels() {  # file x y w h
  convert "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- |
    awk '/^[0-9]/ {
      split($1, xy, /[,:]/)
      match($0, /\([^)]*\)/)
      split(substr($0, RSTART + 1, RLENGTH - 2), c, ",")
      printf "%d %d %d %d %d\n", xy[1], xy[2], c[1], c[2], c[3]
    }'
}

# The overlay: white text within x 20..300, y 20..140 of the window.
white=$(pixels "$work/start.png" $((X + 20)) $((Y + 20)) 280 120 | awk '$3 >= 250 && $4 >= 250 && $5 >= 250' | wc -l)
echo "white overlay pixels: $white"
[ "$white" -ge 100 ] || fail "no white overlay text at the top left ($white pixels)"

# The particles: coloured (neither grey nor black) pixels within 150 px of the window's (400, 300).
coloured=$(pixels "$work/start.png" $((X + 250)) $((Y + 150)) 300 300 |
  awk '{ dx = $1 - 150; dy = $2 - 150; mx = $3; mn = $3
         if ($4 > mx) mx = $4; if ($5 > mx) mx = $5; if ($4 < mn) mn = $4; if ($5 < mn) mn = $5
         if (dx * dx + dy * dy <= 150 * 150 && mx - mn >= 40) n++ } END { print n + 0 }')
echo "coloured particle pixels near the centre: $coloured"
[ "$coloured" -ge 100 ] || fail "no coloured particles around the centre ($coloured pixels)"

# Outside the centre and the overlay the window's corner stays black.
corner=$(pixels "$work/start.png" $((X + 700)) $((Y + 520)) 100 80 | awk '$3 + $4 + $5 > 0' | wc -l)
[ "$corner" -le 50 ] || fail "the bottom-right corner is not black ($corner lit pixels)"

expect "at the start" 0 0 0 0 1
# Each key tapped: its switch flips, both ways.
tap s && expect "S" 1 0 0 0 1
tap v && expect "V" 1 0 0 1 1
tap v && expect "V again" 1 0 0 0 1
tap f && expect "F" 1 1 0 0 2
tap d && expect "D" 1 1 1 0 3
tap f && expect "F again" 1 0 1 0 4
tap d && expect "D again" 1 0 0 0 5
tap s && expect "S again" 0 0 0 0 5
# Each key held down while the server repeats it: one flip, and F and D open exactly one window.
hold s && expect "S held" 1 0 0 0 5
hold v && expect "V held" 1 0 0 1 5
hold f && expect "F held" 1 1 0 1 6
hold d && expect "D held" 1 1 1 1 7
# Released in a window that never saw it go down: the next press counts all the same.
slow_tap d && expect "D slowly" 1 1 0 1 8
tap d && expect "D after that" 1 1 1 1 9

# A window manager's close request ends nothing: the same window goes on presenting.
win="$(window)"
"$closer" "$win" || fail "could not send a close request"
settle "after a close request"
sleep 1
[ "$(window)" = "$win" ] || fail "the window changed after a close request"
expect "after a close request" 1 1 1 1 9

win="$(window)"
focus Escape
xdotool key Escape || fail "could not send Escape"
for _ in $(seq 100); do
  alive || break
  sleep 0.1
done
alive && fail "still running 10 s after Escape"
wait "$zb_pid"
rc=$?
zb_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after Escape: $(cat "$work/main.out")"
[ -s "$work/main.out" ] && fail "the program wrote output: $(cat "$work/main.out")"
echo "Escape: exit code 0, no output"

# --- signals end it at once, with their usual status ------------------------------------------------
for sig in TERM INT; do
  start "sig$sig"
  [ -n "$(window)" ] || fail "SIG$sig: no window appeared"
  wait_presents 10 "SIG$sig: before the signal"
  kill -s "$sig" "$zb_pid"
  for _ in $(seq 50); do
    alive || break
    sleep 0.1
  done
  alive && fail "still running 5 s after SIG$sig"
  wait "$zb_pid"
  rc=$?
  zb_pid=""
  want=$((128 + $(kill -l "$sig")))
  [ "$rc" -eq "$want" ] || fail "exit status $rc after SIG$sig, not $want: $(cat "$work/sig$sig.out")"
  echo "SIG$sig: ended with status $rc"
done

# --- a window system that refuses -----------------------------------------------------------------
# Full screen refused: F leaves a window that goes on presenting, and says why.
start refuse ZB_REFUSE_WINDOWS=fullscreen
[ -n "$(window)" ] || fail "refused full screen: no window appeared"
wait_presents 150 "refused full screen: the first frames"
tap f
[ "$(asked_windows)" -eq 3 ] || fail "refused full screen: $(asked_windows) windows asked for, not 3"
expect "F refused" 0 0 0 0 2
grep -q "Cannot open 800 x 600 full screen on OpenGL: the window system refused the window; showing an 800 x 600 window on OpenGL instead" \
  "$work/refuse.out" || fail "refused full screen: no word of it: $(cat "$work/refuse.out")"
kill -KILL "$zb_pid"
wait "$zb_pid" 2>/dev/null
zb_pid=""
echo "F refused: a window instead, and a word on standard error"

# No window at all: the program ends with the reason and -1.
start refuseall ZB_REFUSE_WINDOWS=all
for _ in $(seq 200); do
  alive || break
  sleep 0.1
done
alive && fail "no window to be had, and still running after 20 s"
wait "$zb_pid"
rc=$?
zb_pid=""
[ "$rc" -eq 255 ] || fail "no window to be had: exit code $rc, not 255: $(cat "$work/refuseall.out")"
grep -q "Cannot open an 800 x 600 window on OpenGL: the window system refused the window" "$work/refuseall.out" ||
  fail "no window to be had: no reason given: $(cat "$work/refuseall.out")"
echo "no window to be had: exit code 255, with the reason"
echo "PASS"
