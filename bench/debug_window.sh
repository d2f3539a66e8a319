#!/usr/bin/env bash
# The debug window under a burst of 100,000 log lines written from a worker
# thread through the program's log (one unit per line, as the program logs),
# beside two references run in the same script:
#   - a bare wish that appends the same lines, read from a pipe that awk
#     writes in blocks, to a plain Tk text widget (one insert per readable
#     event, same 5 ms heartbeat)
#   - cat writing the same lines to /dev/null (the floor for moving them)
# Prints, over several runs, the median and the worst of the time until the
# last line is shown, and of the longest gap the UI thread went without
# serving events in a run, up to the last line shown (the worst is the
# longest gap of any run).
# Targets: all lines shown within 2 s and within 1.5x the bare wish; no gap
# over 100 ms in any run.
#
#   bench/debug_window.sh [RUNS] [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
lines=${2:-100000}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target debug_window_bench >/dev/null
program=build/release/bench/debug_window_bench

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
worst() { sort -g | tail -n 1; }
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

column() { printf '%s\n' "${@:2}" | awk -v c="$1" '{ print $c }'; }
our_shown=$(column 1 "${ours[@]}" | median) our_shown_worst=$(column 1 "${ours[@]}" | worst)
our_gap=$(column 2 "${ours[@]}" | median) our_gap_worst=$(column 2 "${ours[@]}" | worst)
ref_shown=$(column 1 "${reference[@]}" | median) ref_shown_worst=$(column 1 "${reference[@]}" | worst)
ref_gap=$(column 2 "${reference[@]}" | median) ref_gap_worst=$(column 2 "${reference[@]}" | worst)

echo "$lines log lines, $runs runs each (median / worst), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "every run, ours (last line ms, longest gap ms): $(printf '%s, ' "${ours[@]}")"
echo "every run, bare wish:                           $(printf '%s, ' "${reference[@]}")"
awk -v os="$our_shown" -v osw="$our_shown_worst" -v og="$our_gap" -v ogw="$our_gap_worst" \
    -v rs="$ref_shown" -v rsw="$ref_shown_worst" -v rg="$ref_gap" -v rgw="$ref_gap_worst" -v c="$cat_ms" 'BEGIN {
  printf "debug window, worker thread:        last line %7.1f / %7.1f ms (%.2fx the reference; target <= 1.5x, 2000 ms)\n", os, osw, os / rs
  printf "                                    longest gap %6.1f / %6.1f ms (target: worst < 100)\n", og, ogw
  printf "bare wish, plain text widget (ref): last line %7.1f / %7.1f ms, longest gap %6.1f / %6.1f ms\n", rs, rsw, rg, rgw
  printf "cat to /dev/null (ref):             %7.2f ms\n", c
}'
