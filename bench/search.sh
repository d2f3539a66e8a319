#!/usr/bin/env bash
# The search job core beside find and fd on seeded trees of about 200,000
# files: balanced (64 top folders), skewed (90% of the files in one top
# folder), wide (5,000 top folders of 40 files) and wide25 (8,000 top folders
# of 25 files: more folders per file, where a cost per folder shows).
# Matches are setup*.exe; near-misses differ in case, in extension or have the
# upper-case .EXE.
#
# Each tool gets the same tree, as its only search path, and the same filter:
# the core (executable rule on, filter name "setup": the files setup*.exe;
# its log lines written to /dev/null; timed from the job's start to its found
# list, as the program pays it, and as a whole process, as the others are),
# `find TREE -name 'setup*.exe'`,
# `fdfind -j1` and `fdfind` with its default threads (both --no-ignore
# --hidden --case-sensitive --type f --glob 'setup*.exe' TREE). The core runs
# with its default thread limit (the processor count) and with one thread.
# All runs are warm: one untimed run of each tool first, then RUNS timed
# rounds in turns, each round starting with the next tool. The script checks
# that every tool found the same files, then prints the median and the worst
# run of each, and the ratio of the core to the faster fd run, with the load
# average. Target: at most 0.8 on the balanced tree, at most 1.0 on the
# others.
#
#   bench/search.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j 3 --target search_bench >/dev/null
program=build/release/bench/search_bench
command -v fdfind >/dev/null || { echo "fdfind is missing: run scripts/setup" >&2; exit 1; }

. bench/turns.sh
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
# fd with one thread and with its default threads, the tree its only path.
fd1() { fdfind -j1 --no-ignore --hidden --case-sensitive --type f --glob 'setup*.exe' "$1"; }
fd() { fdfind --no-ignore --hidden --case-sensitive --type f --glob 'setup*.exe' "$1"; }
# One timed run of a tool into its file of times.
timed() {
  case $1 in
    core | core1)
      # The job's own figure, and the whole process as fd is timed.
      local start=$EPOCHREALTIME inner
      inner=$(core "$tree" "$([ "$1" = core ] && echo 0 || echo 1)")
      local end=$EPOCHREALTIME
      echo "$inner" >>"$work/t.$1"
      echo "$end $start" | awk '{ printf "%.4f\n", $1 - $2 }' >>"$work/t.$1.whole"
      ;;
    find) wall find "$tree" -name 'setup*.exe' >>"$work/t.find" ;;
    fd1) wall fd1 "$tree" >>"$work/t.fd1" ;;
    fd) wall fd "$tree" >>"$work/t.fd" ;;
  esac
}
# Median (the mean of the two middle runs for an even count) and worst.
stats() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.4f %.4f\n", m, v[NR] }'; }

echo "processors: $(nproc); core thread limit: $(nproc) (default) and 1; fd default threads: $(nproc)"
for kind in balanced skewed wide wide25; do
  tree="$work/$kind"
  "$program" make "$kind" "$tree" 1216 >/dev/null
  files=$(find "$tree" -type f | wc -l)

  core "$tree" 0 >/dev/null
  sort "$work/core.txt" >"$work/core.sorted"
  find "$tree" -name 'setup*.exe' | sort >"$work/find.sorted"
  fd1 "$tree" | sort >"$work/fd1.sorted"
  fd "$tree" | sort >"$work/fd.sorted"
  for other in find fd1 fd; do
    cmp -s "$work/core.sorted" "$work/$other.sorted" || { echo "$kind: the core and $other found different files" >&2; exit 1; }
  done
  found=$(wc -l <"$work/core.sorted")

  : >"$work/t.core"; : >"$work/t.core1"; : >"$work/t.core.whole"; : >"$work/t.core1.whole"
  : >"$work/t.find"; : >"$work/t.fd1"; : >"$work/t.fd"
  in_turns "$runs" timed core core1 find fd1 fd
  read -r c cw < <(stats <"$work/t.core")
  read -r c1 c1w < <(stats <"$work/t.core1")
  read -r cp cpw < <(stats <"$work/t.core.whole")
  read -r c1p c1pw < <(stats <"$work/t.core1.whole")
  read -r f fw < <(stats <"$work/t.find")
  read -r d1 d1w < <(stats <"$work/t.fd1")
  read -r d dw < <(stats <"$work/t.fd")
  echo
  folders=$(find "$tree" -mindepth 1 -type d | wc -l)
  echo "$kind tree: $files files in $folders folders, $found found by every tool; seconds, median and worst of $runs;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '  %-32s %8s %8s\n' "job core, $(nproc) threads" "$c" "$cw"
  printf '  %-32s %8s %8s\n' "  the same, whole process" "$cp" "$cpw"
  printf '  %-32s %8s %8s\n' "job core, 1 thread" "$c1" "$c1w"
  printf '  %-32s %8s %8s\n' "  the same, whole process" "$c1p" "$c1pw"
  printf '  %-32s %8s %8s\n' "find -name" "$f" "$fw"
  printf '  %-32s %8s %8s\n' "fdfind -j1" "$d1" "$d1w"
  printf '  %-32s %8s %8s\n' "fdfind ($(nproc) threads)" "$d" "$dw"
  awk -v c="$c" -v c1="$c1" -v cp="$cp" -v c1p="$c1p" -v d="$d" -v d1="$d1" 'BEGIN {
    best = d < d1 ? d : d1
    printf "  ratio core / faster fd: %.2f (core 1 thread / fdfind -j1: %.2f)\n", c / best, c1 / d1
    printf "  as whole processes:     %.2f (%.2f)\n", cp / best, c1p / d1 }'
  rm -rf "$tree"
done
