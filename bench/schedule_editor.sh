#!/usr/bin/env bash
# Opening the schedule editor on a config.ini of 10,000 schedules over 1,000
# books, release build, each run a fresh process on a fresh Xvfb: from the
# button's call until the window is mapped with both lists filled and drawn
# (the editor parses the file again itself), beside the bare parse of the
# same file, the second parse of a fresh process as the editor's is.
# Target: the editor open and filled in under 1 s.
#   bench/schedule_editor.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release --target schedule_editor_bench -j 3 >/dev/null
program=build/release/bench/schedule_editor_bench

dir=$(mktemp -d) results=$(mktemp -d)
trap 'rm -rf "$dir" "$results"' EXIT
"$program" write "$dir"
cat "$dir/config.ini" >/dev/null  # in the page cache for both

stats() { sort -g | awk '{ v[NR] = $1 } END { printf "median %7.1f ms, worst %7.1f ms", v[int((NR + 1) / 2)], v[NR] }'; }

# The editor and the bare parse take turns run by run, the one that goes
# first taking turns too.
one_run() {
  case $1 in
    open) tests/with_display "$program" open "$dir" "$PWD/assets/clock.ico" >>"$results/open" ;;
    parse) "$program" parse "$dir" >>"$results/parse" ;;
  esac
}
. bench/turns.sh
in_turns "$runs" one_run open parse
open_runs=$(cat "$results/open") parse_runs=$(cat "$results/parse")

echo "config.ini of 10,000 schedules over 1,000 books ($(stat -c %s "$dir/config.ini") bytes), $runs fresh processes each,"
echo "release build, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wall clock:"
echo "  editor opened, filled and drawn:   $(awk '{ print $1 }' <<<"$open_runs" | stats)   (target < 1000 ms)"
echo "  bare parse (reference):            $(awk '{ print $1 }' <<<"$parse_runs" | stats)"
echo "CPU time of the UI thread:"
echo "  editor opened, filled and drawn:   $(awk '{ print $2 }' <<<"$open_runs" | stats)"
echo "  bare parse (reference):            $(awk '{ print $2 }' <<<"$parse_runs" | stats)"
