#!/usr/bin/env bash
# The search job core beside find and fd on seeded trees of about 200,000
# files: balanced (64 top folders), skewed (90% of the files in one top
# folder) and wide (5,000 top folders). Matches are setup*.exe; near-misses
# differ in case, in extension or have the upper-case .EXE.
#
# Each tool gets the same tree and filter: the core (executable rule on,
# filter name "setup": the files setup*.exe), `find -name 'setup*.exe'`,
# `fdfind -j1` and `fdfind` with its default threads (both --no-ignore
# --hidden --case-sensitive --type f --glob 'setup*.exe'). The core runs with
# its default thread limit (the processor count) and with one thread. All
# runs are warm: one untimed run of each tool first, then RUNS timed rounds
# in turns. The script checks that every tool found the same files, then
# prints the median and the worst run of each, and the ratio of the core to
# the faster fd run. Target: at most 0.8 on the balanced tree, at most 1.0 on
# the other two.
#
#   bench/search.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target search_bench >/dev/null
program=build/release/bench/search_bench
command -v fdfind >/dev/null || { echo "fdfind is missing: run scripts/setup" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wall() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$end $start" | awk '{ printf "%.4f\n", $1 - $2 }'
}
# The core's own figure: start of the job to its finished found list.
core() { "$program" run "$1" setup "$2" "$work/core.txt" 2>&1 >/dev/null; }
# Median (the mean of the two middle runs for an even count) and worst.
stats() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.4f %.4f\n", m, v[NR] }'; }

echo "processors: $(nproc); core thread limit: $(nproc) (default) and 1; fd default threads: $(nproc)"
for kind in balanced skewed wide; do
  tree="$work/$kind"
  "$program" make "$kind" "$tree" 1216 >/dev/null
  files=$(find "$tree" -type f | wc -l)

  core "$tree" 0 >/dev/null
  sort "$work/core.txt" >"$work/core.sorted"
  find "$tree" -name 'setup*.exe' | sort >"$work/find.sorted"
  fdfind -j1 --no-ignore --hidden --case-sensitive --type f --glob 'setup*.exe' . "$tree" | sort >"$work/fd1.sorted"
  fdfind --no-ignore --hidden --case-sensitive --type f --glob 'setup*.exe' . "$tree" | sort >"$work/fd.sorted"
  for other in find fd1 fd; do
    cmp -s "$work/core.sorted" "$work/$other.sorted" || { echo "$kind: the core and $other found different files" >&2; exit 1; }
  done
  found=$(wc -l <"$work/core.sorted")

  : >"$work/t.core"; : >"$work/t.core1"; : >"$work/t.find"; : >"$work/t.fd1"; : >"$work/t.fd"
  for _ in $(seq "$runs"); do
    core "$tree" 0 >>"$work/t.core"
    core "$tree" 1 >>"$work/t.core1"
    wall find "$tree" -name 'setup*.exe' >>"$work/t.find"
    wall fdfind -j1 --no-ignore --hidden --case-sensitive --type f --glob 'setup*.exe' . "$tree" >>"$work/t.fd1"
    wall fdfind --no-ignore --hidden --case-sensitive --type f --glob 'setup*.exe' . "$tree" >>"$work/t.fd"
  done
  read -r c cw < <(stats <"$work/t.core")
  read -r c1 c1w < <(stats <"$work/t.core1")
  read -r f fw < <(stats <"$work/t.find")
  read -r d1 d1w < <(stats <"$work/t.fd1")
  read -r d dw < <(stats <"$work/t.fd")
  echo
  echo "$kind tree: $files files, $found found by every tool; seconds, median and worst of $runs"
  printf '  %-32s %8s %8s\n' "job core, $(nproc) threads" "$c" "$cw"
  printf '  %-32s %8s %8s\n' "job core, 1 thread" "$c1" "$c1w"
  printf '  %-32s %8s %8s\n' "find -name" "$f" "$fw"
  printf '  %-32s %8s %8s\n' "fdfind -j1" "$d1" "$d1w"
  printf '  %-32s %8s %8s\n' "fdfind ($(nproc) threads)" "$d" "$dw"
  awk -v c="$c" -v c1="$c1" -v d="$d" -v d1="$d1" 'BEGIN {
    best = d < d1 ? d : d1
    printf "  ratio core / faster fd: %.2f (core 1 thread / fdfind -j1: %.2f)\n", c / best, c1 / d1 }'
  rm -rf "$tree"
done
