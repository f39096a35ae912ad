#!/usr/bin/env bash
# Runs zelbench where no window system can be reached: with DISPLAY unset, and with DISPLAY naming
# a display where no X server runs. Each time it must end at once, with exit code 255 and a message
# that says what is missing and how to run it under a virtual X server.
#   run_no_display.sh <path to zelbench>
# Exit codes: 0 passed, 1 failed.
set -u

prog="${1:?usage: run_no_display.sh <zelbench>}"
[ -x "$prog" ] || { echo "FAIL: $prog is not an executable"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/../lsan.supp:print_suppressions=0"

# A display number no server holds: neither its socket nor its lock file exists.
free=""
for n in $(seq 170 260); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    free=":$n"
    break
  fi
done
[ -n "$free" ] || fail "no free display number"

run() {  # what DISPLAY-or-empty
  local what=$1
  local -a unset=(-u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u DISPLAY)
  local -a set=()
  [ -n "$2" ] && set=(DISPLAY="$2")
  # A program that runs on unseen never ends by itself: the timeout stops it.
  timeout -k 5 30 env "${unset[@]}" "${set[@]}" "$prog" >"$work/out" 2>"$work/err" </dev/null
  local rc=$?
  [ "$rc" -eq 255 ] || fail "$what: exit code $rc, not 255 (stderr: $(cat "$work/err"))"
  [ -s "$work/out" ] && fail "$what: wrote to standard output: $(cat "$work/out")"
  grep -q "no window system could be reached" "$work/err" || fail "$what: the message does not name the problem: $(cat "$work/err")"
  grep -q 'xvfb-run -s "-screen 0 1024x768x24" ' "$work/err" || fail "$what: the message does not tell the xvfb-run way: $(cat "$work/err")"
  grep -q "$3" "$work/err" || fail "$what: the message does not say '$3': $(cat "$work/err")"
  echo "$what: exit code 255: $(grep -v XDG_RUNTIME_DIR "$work/err")"
}

run "DISPLAY unset" "" "DISPLAY is not set"
run "DISPLAY $free, no server there" "$free" "DISPLAY is \"$free\""
echo "PASS"
