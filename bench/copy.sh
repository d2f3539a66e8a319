#!/usr/bin/env bash
# The copy job core beside `cp -r` on seeded trees: about 200,000 small files
# (0 to 4 KiB) in 64 top folders; 64 files of 16 MiB in 8 top folders; a mix
# of 100,000 small files and 32 large ones. Source and copies are on the same
# file system (a folder below build/). Every run starts with no copy: the
# old copy is removed and `sync` is run before the clock starts, for both
# tools alike. The core runs with its default thread limit (the processor
# count), as the program runs it, and on one thread, as cp copies. Each copy of the first round is checked
# with `diff -r`. Prints the median and the worst of RUNS runs and the ratio
# core / cp. Targets: at most 0.5 on the small files, at most 1.1 on the
# large ones.
#
#   bench/copy.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target copy_bench >/dev/null
program=build/release/bench/copy_bench

mkdir -p build/release
work=$(mktemp -d build/release/copy-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

wall() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$end $start" | awk '{ printf "%.4f\n", $1 - $2 }'
}
# Median (the mean of the two middle runs for an even count) and worst.
stats() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.4f %.4f\n", m, v[NR] }'; }
fresh() { rm -rf "$work/copy"; sync; }

echo "processors: $(nproc); core thread limit: $(nproc); file system: $(stat -f -c %T "$work")"
for kind in small large mix; do
  src="$work/$kind"
  "$program" make "$kind" "$src" 1216
  files=$(find "$src" -type f | wc -l)
  bytes=$(du -sb "$src" | cut -f1)
  sync
  : >"$work/t.core"; : >"$work/t.core1"; : >"$work/t.cp"
  for round in $(seq "$runs"); do
    fresh; mkdir "$work/copy"
    read -r seconds failed < <("$program" run "$src" "$work/copy" 0 2>&1 >/dev/null)
    [ "$failed" = 0 ] || { echo "$kind: $failed copies failed" >&2; exit 1; }
    echo "$seconds" >>"$work/t.core"
    [ "$round" = 1 ] && { diff -r "$src" "$work/copy" >/dev/null || { echo "$kind: the core's copy differs" >&2; exit 1; }; }
    fresh; mkdir "$work/copy"
    read -r seconds failed < <("$program" run "$src" "$work/copy" 1 2>&1 >/dev/null)
    [ "$failed" = 0 ] || { echo "$kind: $failed copies failed on one thread" >&2; exit 1; }
    echo "$seconds" >>"$work/t.core1"
    fresh
    wall cp -r "$src" "$work/copy" >>"$work/t.cp"
    [ "$round" = 1 ] && { diff -r "$src" "$work/copy" >/dev/null || { echo "$kind: cp's copy differs" >&2; exit 1; }; }
  done
  fresh
  read -r c cw < <(stats <"$work/t.core")
  read -r c1 c1w < <(stats <"$work/t.core1")
  read -r p pw < <(stats <"$work/t.cp")
  echo
  echo "$kind tree: $files files, $((bytes / 1048576)) MiB; seconds, median and worst of $runs; copies equal (diff -r)"
  printf '  %-28s %8s %8s\n' "job core, $(nproc) threads" "$c" "$cw"
  printf '  %-28s %8s %8s\n' "job core, 1 thread" "$c1" "$c1w"
  printf '  %-28s %8s %8s\n' "cp -r" "$p" "$pw"
  awk -v c="$c" -v c1="$c1" -v p="$p" 'BEGIN { printf "  ratio core / cp: %.2f (1 thread against 1: %.2f)\n", c / p, c1 / p }'
  rm -rf "$src"
done
