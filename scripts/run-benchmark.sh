#!/usr/bin/env bash
# Builds the benchmark program and runs it. It needs a display: without one, run it as
#   xvfb-run -s "-screen 0 1024x768x24" bash scripts/run-benchmark.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/scripts/deps.sh"
zb_install_deps
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja
cmake --build "$build" -j"$(nproc)" --target zelbench
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (DISPLAY is not set). Run it under a virtual display:" >&2
  echo "  xvfb-run -s \"-screen 0 1024x768x24\" bash scripts/run-benchmark.sh" >&2
  exit 1
fi
exec "$build/bench/zelbench"
