#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes each for a fixed time on a copy of its seed
# corpus. Fails on any finding (crash, sanitizer report, leak, out-of-memory, timeout).
# Usage: bash tests/fuzz/run-fuzzers.sh [build-dir] [seconds-per-target]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build-fuzz}"
seconds="${2:-60}"
targets=(fuzz_zel_load fuzz_png fuzz_font)

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DZB_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Seeds kept elsewhere in the tree.
declare -A extra=([fuzz_zel_load]="$here/assets/zelone.zel" [fuzz_png]="$here/assets/zelone.png"
                  [fuzz_font]="$here/assets/consolab.ttf")

failed=0
summary=()
for t in "${targets[@]}"; do
  corpus="$work/$t/corpus"
  artifacts="$work/$t/artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp "$here/tests/fuzz/corpus/$t/"* "$corpus/"
  cp "${extra[$t]}" "$corpus/asset_$(basename "${extra[$t]}")"
  seeds=$(ls "$corpus" | wc -l)
  log="$work/$t/log"
  echo "=== $t: ${seconds}s on $seeds seeds"
  rc=0
  "$build/tests/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
    -dict="$here/tests/fuzz/$t.dict" -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 || true
  found=$(ls "$artifacts" | wc -l)
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "--- $t: FINDING (exit $rc); the end of its log:"
    tail -n 60 "$log"
    for a in "$artifacts"/*; do
      [ -e "$a" ] && echo "input $(basename "$a"), base64: $(base64 -w0 "$a" | head -c 4000)"
    done
  fi
  summary+=("$t: ${execs:-?} executions (${rate:-?}/s), corpus $seeds seeds + ${added:-?} new, peak RSS ${rss:-?} MB, findings: $([ "$found" -eq 0 ] && [ "$rc" -eq 0 ] && echo none || echo "$found (exit $rc)")")
done
echo "=== fuzzing summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
