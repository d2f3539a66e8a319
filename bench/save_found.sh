#!/usr/bin/env bash
# Saving 12,000 found rows (or ROWS) as books into a config.ini that holds
# the header, release build: the search window's "保存找到的書籍" pressed in a
# fresh process on a fresh Xvfb (from the press until its last box, every box
# answered at once: the notice's own 200 ms pause is not counted), the same
# save without the window (names, one
# rewrite of config.ini for every book, the parse after it), and, as the
# reference, the same save with one rewrite per book as each book's own add
# makes it, interleaved run by run.
# Target: the press well under 1 s.
#   bench/save_found.sh [RUNS] [ROWS] [PER_ROW_RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
rows=${2:-12000}
per_row_runs=${3:-3}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release --target save_found_bench -j "$(nproc)" >/dev/null
program=build/release/bench/save_found_bench

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

stats() { sort -g | awk '{ v[NR] = $1 } END { printf "median %8.1f ms, worst %8.1f ms", v[int((NR + 1) / 2)], v[NR] }'; }

press_runs=""
rows_runs=""
per_row=""
for i in $(seq "$runs"); do
  press_runs+="$(tests/with_display "$program" press "$dir" "$PWD/assets/search.ico" "$rows")"$'\n'
  rows_runs+="$("$program" rows "$dir" "$rows")"$'\n'
  if ((i <= per_row_runs)); then per_row+="$("$program" per_row "$dir" "$rows")"$'\n'; fi
done
press_runs=${press_runs%$'\n'}
rows_runs=${rows_runs%$'\n'}
per_row=${per_row%$'\n'}

echo "$rows found rows saved into a config.ini of the header alone, release build, $(nproc) cores,"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg); $runs runs ($per_row_runs of the reference), interleaved"
echo "books registered afterwards: press $(awk 'NR == 1 { print $3 }' <<<"$press_runs"), without the window $(awk 'NR == 1 { print $3 }' <<<"$rows_runs"), reference $(awk 'NR == 1 { print $3 }' <<<"$per_row")"
echo "wall clock:"
echo "  the button pressed, to its last box:        $(awk '{ print $1 }' <<<"$press_runs" | stats)   (+ the notice's 200 ms; target well under 1000 ms)"
echo "  the save without the window:                $(awk '{ print $1 }' <<<"$rows_runs" | stats)"
echo "  one rewrite per book (reference):           $(awk '{ print $1 }' <<<"$per_row" | stats)"
echo "CPU time of the UI thread:"
echo "  the button pressed, to its last box:        $(awk '{ print $2 }' <<<"$press_runs" | stats)"
echo "  the save without the window:                $(awk '{ print $2 }' <<<"$rows_runs" | stats)"
echo "  one rewrite per book (reference):           $(awk '{ print $2 }' <<<"$per_row" | stats)"
