#!/usr/bin/env bash
# The function-button canvas's repaint with a 3840x2160 wallpaper at the
# canvas sizes 1280x800 and 1920x1080, beside the resize of the opened
# picture to the same size alone (the reference: the part of a repaint that
# the picture library does). Median of several runs each, under a fresh Xvfb.
# Target: a repaint costs at most 1.2 times the resize.
#
#   bench/main_window_repaint.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target main_window_repaint >/dev/null
program=build/release/bench/main_window_repaint

. bench/wallpaper.sh

echo "wallpaper: $picture (3840x2160), median of $runs runs, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
for size in 1280x800 1920x1080; do
  out=$(tests/with_display "$program" "$picture" "${size%x*}" "${size#*x}" "$runs")
  awk -v size="$size" '
    $1 == "repaint" { r = $2 } $1 == "resize" { s = $2 }
    END { printf "%-9s repaint %7.1f ms   resize alone %7.1f ms   ratio %.2f (target <= 1.20)\n", size, r * 1000, s * 1000, r / s }' <<<"$out"
done
