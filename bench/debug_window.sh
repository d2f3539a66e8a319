#!/usr/bin/env bash
# The debug window under a burst of 100,000 log lines written from a worker
# thread, beside two references run in the same script:
#   - a bare wish that appends the same lines, read from a pipe, to a plain
#     Tk text widget (one insert per readable event, same 5 ms heartbeat)
#   - cat writing the same lines to /dev/null (the floor for moving them)
# Prints the median of several runs: the time until the last line is shown
# and the longest gap the UI thread went without serving events.
# Targets: all lines shown within 2 s; no gap over 100 ms.
#
#   bench/debug_window.sh [RUNS] [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
lines=${2:-100000}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target debug_window_bench >/dev/null
program=build/release/bench/debug_window_bench

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
produce() {
  awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; i++) printf "[bench] log line %d of a burst from a worker thread\n", i }'
}

ours=() reference=()
for _ in $(seq "$runs"); do
  ours+=("$(tests/with_display "$program" "$PWD" "$lines")")
  reference+=("$(produce | tests/with_display wish bench/debug_window_reference.tcl "$lines")")
done
file=$(mktemp)
trap 'rm -f "$file"' EXIT
produce >"$file"
cat_ms=$(for _ in $(seq "$runs"); do
  start=$EPOCHREALTIME
  cat "$file" >/dev/null
  end=$EPOCHREALTIME
  echo "$end $start" | awk '{ printf "%.2f\n", ($1 - $2) * 1000 }'
done | median)

our_shown=$(printf '%s\n' "${ours[@]}" | awk '{ print $1 }' | median)
our_gap=$(printf '%s\n' "${ours[@]}" | awk '{ print $2 }' | median)
ref_shown=$(printf '%s\n' "${reference[@]}" | awk '{ print $1 }' | median)
ref_gap=$(printf '%s\n' "${reference[@]}" | awk '{ print $2 }' | median)

echo "$lines log lines, median of $runs runs, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
awk -v os="$our_shown" -v og="$our_gap" -v rs="$ref_shown" -v rg="$ref_gap" -v c="$cat_ms" 'BEGIN {
  printf "debug window, worker thread:       last line shown after %7.1f ms (target <= 2000), longest gap %6.1f ms (target <= 100)\n", os, og
  printf "bare wish, plain text widget (ref): last line shown after %7.1f ms (ours: %.2fx),      longest gap %6.1f ms\n", rs, os / rs, rg
  printf "cat to /dev/null (ref):             %7.2f ms\n", c
}'
