#!/usr/bin/env bash
# The function-button canvas's repaint with a 3840x2160 wallpaper at the
# canvas sizes 1280x800 and 1920x1080, beside the resize of the opened
# picture to the same size alone (the reference: the part of a repaint that
# the picture library does), and beside the toolkit's floor: the same resized
# pixels put into the canvas's photo and redrawn, which a repaint cannot go
# below. Median of several runs each, under a fresh Xvfb; every step runs on
# all cores (the resize's threads) in the same process.
# Target: a repaint costs at most 1.3 times the resize, or at most the resize
# plus the toolkit's floor.
#
#   bench/main_window_repaint.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target main_window_repaint >/dev/null
program=build/release/bench/main_window_repaint

. bench/wallpaper.sh

echo "wallpaper: $picture (3840x2160), median of $runs runs, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for size in 1280x800 1920x1080; do
  out=$(tests/with_display "$program" "$picture" "${size%x*}" "${size#*x}" "$runs")
  awk -v size="$size" '
    $1 == "repaint" { r = $2 } $1 == "resize" { s = $2 } $1 == "floor" { f = $2 }
    END {
      printf "%-9s repaint %6.1f ms, resize alone %6.1f ms (ratio %.2f; target <= 1.30),\n", size, r * 1000, s * 1000, r / s
      printf "          toolkit floor %6.1f ms: repaint / (resize + floor) %.2f (target <= 1.00)\n", f * 1000, r / (s + f)
    }' <<<"$out"
done
