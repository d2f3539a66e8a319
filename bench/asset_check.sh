#!/usr/bin/env bash
# The asset check of the release build on a program folder whose assets were
# extracted from the packed store (1.5 MB), beside a reference that does the
# same reading and hashing with the system's tools (cat of the store, then
# sha1sum of every asset, each timed as a whole process like the check's
# second figure; start-up pays the check's first, inside a running process),
# and beside the two readers of the store's digest
# map alone: simdjson's, which the check uses for the store's usual form, and
# nlohmann's, the general reader it falls back to. Every run is a fresh
# process (the cold case, as start-up pays it), its files in the page cache;
# the contestants take turns run by run. Prints the median and the worst run
# of each, wall clock and CPU time, with the load average.
#   bench/asset_check.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-31}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release --target asset_check assets_info -j 3 >/dev/null
program=build/release/bench/asset_check

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/folder/build"
cp build/release/build/assets_info.json "$dir/folder/build/"
"$program" extract "$dir/folder" >/dev/null
cat "$dir/folder/build/assets_info.json" "$dir"/folder/assets/* >/dev/null  # in the page cache for all

# Wall milliseconds of one command, started without a shell, from bash's
# clock, and its CPU milliseconds (user + system) from GNU time.
timed() {
  local start=$EPOCHREALTIME cpu
  cpu=$({ /usr/bin/time -f '%U %S' "$@" >/dev/null; } 2>&1 | tail -n 1)
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v c="$cpu" 'BEGIN { split(c, t, " "); printf "%.2f %.2f\n", (e - s) * 1000, (t[1] + t[2]) * 1000 }'
}
# The reference's two commands, their times added.
reference() {
  { timed cat "$dir/folder/build/assets_info.json"; timed sha1sum "$dir"/folder/assets/*; } |
    awk '{ wall += $1; cpu += $2 } END { printf "%.2f %.2f\n", wall, cpu }'
}
one_run() {
  case $1 in
    check) "$program" check "$dir/folder" ;;
    check_process) timed "$program" check "$dir/folder" ;;
    reference) reference ;;
    simdjson | nlohmann) "$program" parse "$dir/folder" "$1" ;;
  esac
}
record() { one_run "$1" >>"$dir/$1"; }
. bench/turns.sh
in_turns "$runs" record check check_process reference simdjson nlohmann

stats() { sort -g | awk '{ v[NR] = $1 } END { printf "median %6.2f ms, worst %6.2f ms", v[int((NR + 1) / 2)], v[NR] }'; }
echo "asset check, $runs fresh processes each, release build, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "                                          wall clock                       CPU time"
for name in check check_process reference simdjson nlohmann; do
  case $name in
    check) label="the check (store, map, every digest)" ;;
    check_process) label="the same, timed as a whole process" ;;
    reference) label="cat store + sha1sum assets (reference)" ;;
    simdjson) label="the digest map by simdjson alone" ;;
    nlohmann) label="the digest map by nlohmann alone" ;;
  esac
  printf '  %-40s %s   %s\n' "$label" "$(awk '{ print $1 }' "$dir/$name" | stats)" \
    "$(awk '{ print $2 }' "$dir/$name" | stats)"
done
echo "(a whole process's wall clock includes its starting; the reference starts two, cat and sha1sum; GNU time counts CPU in 10 ms steps)"
