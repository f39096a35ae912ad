#!/usr/bin/env bash
# Builds everything and runs every test. Usage: bash scripts/run-tests.sh [build-dir] [extra cmake args...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/scripts/deps.sh"
zb_install_deps
build="${1:-$here/build}"
shift || true
cmake -S "$here" -B "$build" -G Ninja "$@"
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
