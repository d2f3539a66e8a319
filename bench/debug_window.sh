#!/usr/bin/env bash
# The debug window under bursts of output, each case beside a reference that
# shows the same lines in a plain Tk text widget of a bare wish (one insert
# per readable event of a pipe, the same 5 ms heartbeat), interleaved run by
# run, the side that goes first taking turns:
#   - a burst of LINES log lines from one worker thread through the program's
#     log (one unit per line, as the program logs); the reference reads the
#     same lines from awk through a pipe. Beside it, cat writing the lines to
#     /dev/null (the floor for moving them).
#   - a search with "向標準輸出流輸出遞歸資訊" on, as in debug mode (the
#     debug window and the quick-search window of one process, the button
#     pressed through the toolkit): the search job and its folder threads
#     write one line per examined file, and the job and its workers their own
#     lines, on trees of FILES empty files (64 top folders, about 60 files a
#     folder); the reference shows the output of `find TREE -type f`, started
#     through a pipe by the wish itself after its window is up. The tree is
#     read once first, so both walk it from the page cache. The program's run
#     checks that the box holds every file once and the search's own lines.
# Prints, over several runs, the median and the worst of the time until the
# last line is shown (its insert done and the box drawn), and of the longest
# gap the UI thread went without serving events in a run, up to the last
# line shown (the worst is the longest gap of any run), with the load average
# before and after.
# Targets: the last line within 1.5x the reference in every case (and the
# burst's within 2 s); no gap over 100 ms in any run.
#
#   bench/debug_window.sh [RUNS] [LINES] [FILES...]     (10, 100000, 100000 200000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
lines=${2:-100000}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 200000)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j 3 --target debug_window_bench >/dev/null
program=build/release/bench/debug_window_bench

. bench/turns.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
worst() { sort -g | tail -n 1; }
column() { printf '%s\n' "${@:2}" | awk -v c="$1" '{ print $c }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
produce() {
  awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; i++) printf "[bench] log line %d of a burst from a worker thread\n", i }'
}
run_ours() { tests/with_display "$program" "$PWD" "$@"; }
run_reference() { tests/with_display wish bench/debug_window_reference.tcl "$@"; }

# Runs `run_ours ARGS` and the command $1 $runs times each, by turns, into
# the arrays ours and reference.
interleave() {
  local reference_command=$1
  shift
  local our_args=("$@")
  ours=() reference=()
  one_side() {
    if [ "$1" = ours ]; then
      ours+=("$(run_ours "${our_args[@]}")")
    else
      reference+=("$($reference_command)")
    fi
  }
  in_turns "$runs" one_side ours reference
}

# Prints a case from the arrays ours and reference: $1 its name, $2 the
# reference's name.
report() {
  local our_shown our_shown_worst our_gap our_gap_worst ref_shown ref_shown_worst ref_gap ref_gap_worst
  our_shown=$(column 1 "${ours[@]}" | median) our_shown_worst=$(column 1 "${ours[@]}" | worst)
  our_gap=$(column 2 "${ours[@]}" | median) our_gap_worst=$(column 2 "${ours[@]}" | worst)
  ref_shown=$(column 1 "${reference[@]}" | median) ref_shown_worst=$(column 1 "${reference[@]}" | worst)
  ref_gap=$(column 2 "${reference[@]}" | median) ref_gap_worst=$(column 2 "${reference[@]}" | worst)
  echo "every run, ours (last line ms, longest gap ms, lines): $(printf '%s, ' "${ours[@]}")"
  echo "every run, $2:  $(printf '%s, ' "${reference[@]}")"
  awk -v name="$1" -v ref="$2" -v os="$our_shown" -v osw="$our_shown_worst" -v og="$our_gap" -v ogw="$our_gap_worst" \
      -v rs="$ref_shown" -v rsw="$ref_shown_worst" -v rg="$ref_gap" -v rgw="$ref_gap_worst" \
      -v ol="$(column 3 "${ours[@]}" | median)" -v rl="$(column 3 "${reference[@]}" | median)" 'BEGIN {
    printf "%s: %d lines shown\n", name, ol
    printf "  last line   %7.1f / %7.1f ms, longest gap %6.1f / %6.1f ms (target: worst < 100)\n", os, osw, og, ogw
    printf "  %s: %d lines shown\n", ref, rl
    printf "  last line   %7.1f / %7.1f ms, longest gap %6.1f / %6.1f ms\n", rs, rsw, rg, rgw
    printf "  ratio, last line: %.2fx the reference (median), %.2fx (worst) (target <= 1.5x)\n", os / rs, osw / rsw
  }'
}

echo "$runs runs of each side, interleaved (median / worst), release build, $(nproc) cores, load average $(load)"

echo
reference_burst() { produce | run_reference "$lines"; }
interleave reference_burst "$lines"
produce >"$work/lines"
cat_ms=$(for _ in $(seq "$runs"); do
  start=$EPOCHREALTIME
  cat "$work/lines" >/dev/null
  end=$EPOCHREALTIME
  echo "$end $start" | awk '{ printf "%.2f\n", ($1 - $2) * 1000 }'
done | median)
report "burst of $lines log lines from one worker thread, one unit per line" "bare wish, awk through a pipe (ref)"
echo "  cat to /dev/null (floor): $cat_ms ms; load average $(load)"

for files in "${sizes[@]}"; do
  tree="$work/tree$files"
  "$program" make "$tree" "$files"
  find "$tree" >/dev/null
  folders=$(find "$tree" -mindepth 1 -type d | wc -l)
  reference_find() { run_reference find "$tree"; }
  interleave reference_find search "$tree"
  echo
  echo "search with its paths written, $files files in $folders folders; writing threads: the search job's" \
    "thread and $(column 4 "${ours[@]}" | median) folder threads (named by the workers' lines; at most $(nproc), the processor count)"
  report "debug window, search of $files files" "bare wish, find -type f through a pipe (ref)"
  echo "  load average $(load)"
  rm -rf "$tree"
done
