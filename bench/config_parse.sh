#!/usr/bin/env bash
# The configuration reader of the release build on a generated config.ini of
# 100,000 Add lines (7 MB), beside two reference tools that only count those
# lines in the same file (grep and awk), as a floor for reading it.
#   cold:  the first parse of a fresh process, as the program pays it at start
#          (median and worst of RUNS processes; timed inside the process, by
#          the wall clock and by the CPU time of the parsing thread, and its
#          page faults counted)
#   warm:  the median of RUNS later parses in one process, of the unchanged
#          file (as opening the picker does), and of the file with one book
#          changed before each parse (as after an edit)
#   whole: a fresh process that parses once, from exec to exit, timed the
#          same way as grep and awk (bash's clock around the command, no
#          process of the harness inside the measured span)
#   cpu:   user + system CPU time of the whole process, for the program
#          parsing once and for each reference (GNU time's %U + %S)
# On a machine shared with other work the wall clock mostly counts the wait
# for a core: compare the CPU times there.
# Target: cold parse at most 50 ms.
#   bench/config_parse.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release --target config_parse -j 3 >/dev/null
program=build/release/bench/config_parse

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$program" write "$dir"
file="$dir/config.ini"
cat "$file" >/dev/null  # in the page cache for every contestant

# Wall milliseconds of one run of a command, from bash's own clock.
wall_ms() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$end $start" | awk '{ printf "%.2f\n", ($1 - $2) * 1000 }'
}
# CPU milliseconds (user + system) of one run of a command.
cpu_ms() {
  local out
  out=$({ /usr/bin/time -f '%U %S' "$@" >/dev/null; } 2>&1 | tail -n 1)
  echo "$out" | awk '{ printf "%.1f\n", ($1 + $2) * 1000 }'
}
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "median %7.1f ms, worst %7.1f ms", v[int((NR + 1) / 2)], v[NR] }'; }

# The fresh processes of the program and the reference tools take turns run
# by run, each round starting with the next of them.
: >"$dir/cold"; : >"$dir/whole"; : >"$dir/grep"; : >"$dir/awk"
: >"$dir/whole_cpu"; : >"$dir/grep_cpu"; : >"$dir/awk_cpu"
one_run() {
  case $1 in
    cold) "$program" cold "$dir" ;;
    whole) wall_ms "$program" cold "$dir" ;;
    grep) wall_ms grep -c '^Add>' "$file" ;;
    awk) wall_ms awk '/^Add>/{n++} END{print n}' "$file" ;;
    whole_cpu) cpu_ms "$program" cold "$dir" ;;
    grep_cpu) cpu_ms grep -c '^Add>' "$file" ;;
    awk_cpu) cpu_ms awk '/^Add>/{n++} END{print n}' "$file" ;;
  esac
}
record() { one_run "$1" >>"$dir/$1"; }
. bench/turns.sh
in_turns "$runs" record cold whole grep awk whole_cpu grep_cpu awk_cpu
cold_runs=$(cat "$dir/cold")
cold=$(awk '{ print $1 }' <<<"$cold_runs" | stats)
cold_cpu=$(awk '{ print $2 }' <<<"$cold_runs" | stats)
cold_faults=$(awk '{ print $3 }' <<<"$cold_runs" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
whole=$(stats <"$dir/whole")
grep_ms=$(stats <"$dir/grep")
awk_ms=$(stats <"$dir/awk")
whole_cpu=$(stats <"$dir/whole_cpu")
grep_cpu=$(stats <"$dir/grep_cpu")
awk_cpu=$(stats <"$dir/awk_cpu")
read -r warm warm_cpu warm_faults < <("$program" warm "$dir" "$runs")
read -r edited edited_cpu edited_faults < <("$program" edited "$dir" "$runs")
"$program" write "$dir"

echo "config.ini of 100,000 Add lines ($(stat -c %s "$file") bytes), $runs runs each, release build,"
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wall clock:"
echo "  parse, cold (first of a fresh process):   $cold   (target <= 50 ms)"
printf '  parse, warm (later parses):              median %7.1f ms\n' "$warm"
printf '  parse, warm, one book changed before:    median %7.1f ms\n' "$edited"
echo "  fresh process parsing once, exec to exit: $whole"
echo "  grep -c '^Add>' (reference, whole):       $grep_ms"
echo "  awk counting Add lines (reference, whole): $awk_ms"
echo "CPU time:"
echo "  parse, cold (the parsing thread):         $cold_cpu"
printf '  parse, warm (the parsing thread):        median %7.1f ms\n' "$warm_cpu"
printf '  parse, warm, one book changed before:    median %7.1f ms\n' "$edited_cpu"
echo "  fresh process parsing once, whole:        $whole_cpu"
echo "  grep -c '^Add>' (reference, whole):       $grep_cpu"
echo "  awk counting Add lines (reference, whole): $awk_cpu"
echo "page faults of the parsing thread: cold $cold_faults, warm $warm_faults, one book changed $edited_faults (medians)"
