#!/usr/bin/env bash
# Runs zelbench on a private Xvfb display: checks that it shows the overlay and the particles,
# takes S, F, D and V, and exits with 0 after Escape.
#   run_e2e.sh <path to zelbench>
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -u

prog="${1:?usage: run_e2e.sh <zelbench>}"
for tool in Xvfb xdotool import convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found (apt-get install xvfb xdotool imagemagick)"
    exit 77
  fi
done
[ -x "$prog" ] || { echo "FAIL: $prog is not an executable"; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
zb_pid=""
cleanup() {
  [ -n "$zb_pid" ] && kill "$zb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -n "${KEEP_E2E_SHOTS:-}" ] && cp "$work"/*.png "$KEEP_E2E_SHOTS"/ 2>/dev/null
  exit 1
}

# Xvfb picks a display number no other server holds and tells it on fd 3, so two runs at once
# never share a screen.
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

# In a sanitizer build: allocations that system libraries keep for the process are not ours.
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/../lsan.supp:print_suppressions=0"

# The program's own choice of video driver, not the test environment's.
env -u SDL_VIDEODRIVER "$prog" >"$work/out.log" 2>&1 &
zb_pid=$!

window() {
  timeout 20 xdotool search --sync --onlyvisible --pid "$zb_pid" 2>/dev/null | tail -1
}
alive() { kill -0 "$zb_pid" 2>/dev/null; }

win="$(window)"
[ -n "$win" ] || fail "no window appeared (program alive: $(alive && echo yes || echo no))"
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "window $win at $X,$Y size ${WIDTH}x$HEIGHT"
[ "$WIDTH" = 800 ] && [ "$HEIGHT" = 600 ] || fail "window is ${WIDTH}x$HEIGHT, not 800x600"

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

# The particles: coloured (neither grey nor black) pixels within 150 px of the window's (400, 300).
centre_colour() {
  pixels "$1" $((X + 250)) $((Y + 150)) 300 300 |
    awk '{ dx = $1 - 150; dy = $2 - 150; mx = $3; mn = $3
           if ($4 > mx) mx = $4; if ($5 > mx) mx = $5; if ($4 < mn) mn = $4; if ($5 < mn) mn = $5
           if (dx * dx + dy * dy <= 150 * 150 && mx - mn >= 40) n++ } END { print n + 0 }'
}

# The first picture in which the particles show: the frames are not paced, and at one pixel a frame
# the particles reach the window's bottom-right corner (372 pixels out) after 372 frames, which a
# fixed wait lets a fast machine pass.
coloured=0
for _ in $(seq 50); do
  import -window root "$work/start.png" || fail "screenshot failed"
  coloured=$(centre_colour "$work/start.png")
  [ "$coloured" -ge 100 ] && break
  sleep 0.1
done

# The overlay: white text within x 20..300, y 20..140 of the window.
white=$(pixels "$work/start.png" $((X + 20)) $((Y + 20)) 280 120 | awk '$3 >= 250 && $4 >= 250 && $5 >= 250' | wc -l)
echo "white overlay pixels: $white"
[ "$white" -ge 100 ] || fail "no white overlay text at the top left ($white pixels)"

echo "coloured particle pixels near the centre: $coloured"
[ "$coloured" -ge 100 ] || fail "no coloured particles around the centre ($coloured pixels)"

# Outside the centre and the overlay the window's corner stays black.
corner=$(pixels "$work/start.png" $((X + 700)) $((Y + 520)) 100 80 | awk '$3 + $4 + $5 > 0' | wc -l)
[ "$corner" -le 50 ] || fail "the bottom-right corner is not black ($corner lit pixels)"

# The four switches; F and D open a new window, so each key goes to the window open now.
for key in s f d v; do
  win="$(window)"
  [ -n "$win" ] || fail "no window before key $key"
  xdotool keydown --window "$win" "$key" || fail "could not send $key"
  # F and D re-open the display at the press, so the window may be gone before the release.
  xdotool keyup --window "$win" "$key" 2>/dev/null || [ "$key" = f ] || [ "$key" = d ] ||
    fail "could not release $key"
  sleep 1.5
  alive || fail "the program ended after key $key: $(cat "$work/out.log")"
done

# Still drawing: some white and some colour somewhere on the screen.
import -window root "$work/after.png" || fail "screenshot failed"
lit=$(pixels "$work/after.png" 0 0 1024 768 | awk '$3 >= 250 && $4 >= 250 && $5 >= 250 { w++ } $3 + $4 + $5 > 0 && ($3 != $4 || $4 != $5) { c++ } END { print w + 0, c + 0 }')
echo "after the keys: white, coloured pixels: $lit"
set -- $lit
[ "$1" -ge 50 ] && [ "$2" -ge 100 ] || fail "nothing drawn after the keys"

win="$(window)"
[ -n "$win" ] || fail "no window before Escape"
xdotool key --window "$win" Escape || fail "could not send Escape"
for _ in $(seq 100); do
  alive || break
  sleep 0.1
done
alive && fail "still running 10 s after Escape"
wait "$zb_pid"
rc=$?
zb_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after Escape: $(cat "$work/out.log")"
[ -s "$work/out.log" ] && fail "the program wrote output: $(cat "$work/out.log")"
echo "PASS"
