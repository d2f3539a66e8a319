#!/usr/bin/env bash
# The copy job core beside `cp -r` on seeded trees: about 200,000 small files
# (0 to 4 KiB) in 64 top folders; 64 files of 16 MiB in 8 top folders; a mix
# of 100,000 small files and 32 large ones. Source and copies are on the same
# file system (a folder below build/). The core runs with its default thread
# limit (the processor count), as the program runs it, and on one thread, as
# cp copies. The three take turns run by run, each round starting with the
# next of them, and every run starts on a file system at rest: each copy goes
# into a folder of its own and is removed right after its run, and then the
# script syncs and waits until the disk has ended its discards (a file
# system mounted with discard frees the blocks of a large delete for some
# seconds after it, and the next copy would pay for that). Each copy of the
# first round is checked with `diff -r`. Prints the median and the worst of
# RUNS runs and the ratio core / cp, with the load average. Targets: at most
# 0.5 on the small files, at most 1.1 on the large ones.
#
# KINDS names other trees: small20k (20,000 small files in 16 top folders)
# and large20 (20 files of 100 MiB in 4 top folders) too. COPY_BENCH_BEFORE
# names a copy_bench built from an earlier version of the core, which then
# takes its turns as one more contestant ("before", default thread limit) on
# the same trees.
#
#   [KINDS="small large mix"] [COPY_BENCH_BEFORE=PATH] bench/copy.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
kinds=${KINDS:-small large mix}
before=${COPY_BENCH_BEFORE:-}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j 3 --target copy_bench >/dev/null
program=build/release/bench/copy_bench

. bench/turns.sh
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
# The disk under the work folder, for settle().
device=/sys/class/block/$(basename "$(findmnt -n -o SOURCE -T "$work")")
# Syncs, then waits until the disk has ended no discard for half a second
# (30 s at most; a second when the disk is unknown). Other work's writes on
# the same disk are not waited for.
settle() {
  sync
  if [ ! -r "$device/stat" ]; then
    sleep 1
    return
  fi
  local quiet=0 last="" now
  for _ in $(seq 600); do
    now=$(awk '{ print $12, $14 }' "$device/stat")
    if [ "$now" = "$last" ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 10 ] && return
    else
      quiet=0
    fi
    last=$now
    sleep 0.05
  done
}
# One timed run of a tool, copying $src into a new folder that is removed
# after it; the first round's copies are compared with the source.
timed() {
  local copy="$work/copy.$1.$round" seconds failed
  case $1 in
    core | core1 | before)
      mkdir "$copy"
      local binary=$program
      [ "$1" = before ] && binary=$before
      read -r seconds failed < <("$binary" run "$src" "$copy" "$([ "$1" = core1 ] && echo 1 || echo 0)" 2>&1 >/dev/null)
      [ "$failed" = 0 ] || { echo "$kind: $failed copies failed ($1)" >&2; exit 1; }
      echo "$seconds" >>"$work/t.$1"
      ;;
    cp) wall cp -r "$src" "$copy" >>"$work/t.cp" ;;
  esac
  [ "$round" = 1 ] && { diff -r "$src" "$copy" >/dev/null || { echo "$kind: the copy of $1 differs" >&2; exit 1; }; }
  rm -rf "$copy"
  settle
}

echo "processors: $(nproc); core thread limit: $(nproc); file system: $(stat -f -c %T "$work")"
contestants=(core core1 cp)
[ -n "$before" ] && contestants+=(before)
for kind in $kinds; do
  src="$work/$kind"
  "$program" make "$kind" "$src" 1216
  files=$(find "$src" -type f | wc -l)
  bytes=$(du -sb "$src" | cut -f1)
  settle
  : >"$work/t.core"; : >"$work/t.core1"; : >"$work/t.cp"; : >"$work/t.before"
  in_turns "$runs" timed "${contestants[@]}"
  read -r c cw < <(stats <"$work/t.core")
  read -r c1 c1w < <(stats <"$work/t.core1")
  read -r p pw < <(stats <"$work/t.cp")
  echo
  echo "$kind tree: $files files, $((bytes / 1048576)) MiB; seconds, median and worst of $runs; copies equal (diff -r);" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '  %-28s %8s %8s\n' "job core, $(nproc) threads" "$c" "$cw"
  printf '  %-28s %8s %8s\n' "job core, 1 thread" "$c1" "$c1w"
  printf '  %-28s %8s %8s\n' "cp -r" "$p" "$pw"
  awk -v c="$c" -v c1="$c1" -v p="$p" 'BEGIN { printf "  ratio core / cp: %.2f (1 thread against 1: %.2f)\n", c / p, c1 / p }'
  if [ -n "$before" ]; then
    read -r b bw < <(stats <"$work/t.before")
    printf '  %-28s %8s %8s\n' "earlier core, $(nproc) threads" "$b" "$bw"
    awk -v c="$c" -v b="$b" 'BEGIN { printf "  ratio core / earlier core: %.2f\n", c / b }'
  fi
  rm -rf "$src"
done
