#!/usr/bin/env bash
# The image layer beside ImageMagick on a 3840x2160 PNG:
#   (a) our open + Lanczos resize to 1280x800 + RGBA: the time the program
#       pays (measured inside the process), and the whole process as well
#   (b) convert IN -filter Lanczos -resize '1280x800!' rgba:/dev/null, the
#       whole process (its start-up is shown on its own, on a 4x3 picture)
#   (c) our resize of the already opened picture alone (a repaint's cost)
#   (d) resize against resize at equal thread counts (1 and all cores): ours
#       as (c), ImageMagick's as the difference between two whole runs on the
#       picture in its own memory-mapped format (MPC, read without decoding),
#       one that resizes and one that does not; both sides are held to the
#       same cores by taskset, and ImageMagick to as many threads by -limit.
# Prints the median of several runs of each and the ratios.
# Targets: (a) at most half of (b), (c) at most a tenth of (b).
#
#   bench/image_resize.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}

# build/release, as the other scripts: build/bench is where an ordinary
# build of the project puts its benchmark programs.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j 3 --target image_resize_bench >/dev/null
program=build/release/bench/image_resize_bench

. bench/wallpaper.sh
mpc=${picture%.png}.mpc
[ -f "$mpc" ] || convert "$picture" "$mpc"

# Wall-clock seconds of one run of a command.
wall() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$end $start" | awk '{ printf "%.4f\n", $1 - $2 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

tiny=tests/fixtures/pictures/rgba.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# (a), (b) and the start-up take turns run by run, each round starting with
# the next of them.
one_run() {
  case $1 in
    a) "$program" open "$picture" 1280 800 ;;
    a_process) wall "$program" open "$picture" 1280 800 ;;
    b) wall convert "$picture" -filter Lanczos -resize '1280x800!' rgba:/dev/null ;;
    b_start) wall convert "$tiny" -filter Lanczos -resize '2x2!' rgba:/dev/null ;;
  esac
}
record() { one_run "$1" >>"$work/$1"; }
. bench/turns.sh
in_turns "$runs" record a a_process b b_start
a=$(median <"$work/a")
a_process=$(median <"$work/a_process")
b=$(median <"$work/b")
b_start=$(median <"$work/b_start")
c=$("$program" resize "$picture" 1280 800 "$((runs * 3))")

echo "picture: $picture (3840x2160), median of $runs runs, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$a" -v ap="$a_process" -v b="$b" -v bs="$b_start" -v c="$c" 'BEGIN {
  printf "(a) open + Lanczos resize + RGBA:            %7.1f ms  (%.2f of b; target <= 0.50)\n", a * 1000, a / b
  printf "    the same as a whole process:             %7.1f ms  (%.2f of b)\n", ap * 1000, ap / b
  printf "(b) ImageMagick convert, whole process:      %7.1f ms  (of which start-up %.1f ms)\n", b * 1000, bs * 1000
  printf "(c) resize of the opened picture:            %7.1f ms  (%.3f of b; target <= 0.10)\n", c * 1000, c / b
}'

for threads in 1 "$(nproc)"; do
  cores=0-$((threads - 1))
  # Ours (three resizes a run, its median) and ImageMagick's two runs take turns.
  : >"$work/ours"; : >"$work/with"; : >"$work/without"
  for _ in $(seq "$runs"); do
    taskset -c "$cores" "$program" resize "$picture" 1280 800 3 >>"$work/ours"
    wall taskset -c "$cores" convert -limit thread "$threads" "$mpc" -filter Lanczos -resize '1280x800!' null: >>"$work/with"
    wall taskset -c "$cores" convert -limit thread "$threads" "$mpc" null: >>"$work/without"
  done
  ours=$(median <"$work/ours")
  with=$(median <"$work/with")
  without=$(median <"$work/without")
  awk -v t="$threads" -v o="$ours" -v w="$with" -v wo="$without" 'BEGIN {
    printf "(d) %d thread(s): our resize %7.1f ms, ImageMagick resize %7.1f ms (%.1f - %.1f), ratio %.2f\n",
      t, o * 1000, (w - wo) * 1000, w * 1000, wo * 1000, o / (w - wo)
  }'
done
