#!/usr/bin/env bash
# The function-button canvas's repaint with a 3840x2160 wallpaper at the
# canvas sizes 1280x800 and 1920x1080, each run after a size change as when
# the user drags the window edge, beside the resize of the opened picture to
# the same size alone on the same number of threads (the part of a repaint
# that the picture library does), and beside the toolkit's floor: plain Tk
# putting the same resized pixels into a photo on a plain canvas of the same
# size that went through the same size change, redrawn, until the display
# server has drawn it. Median and worst run of each, under a fresh Xvfb, all
# in one process, the release build.
# Target: a repaint costs at most 1.3 times the resize, or at most the resize
# plus the toolkit's floor.
#
#   bench/main_window_repaint.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j 3 --target main_window_repaint >/dev/null
program=build/release/bench/main_window_repaint

. bench/wallpaper.sh

echo "wallpaper: $picture (3840x2160), $runs runs (median, worst), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for size in 1280x800 1920x1080; do
  # Wide enough for the program's window and the floor's side by side.
  out=$(FOLIO_SCREEN_SIZE=3900x1100 tests/with_display "$program" "$picture" "${size%x*}" "${size#*x}" "$runs")
  awk -v size="$size" '
    $1 == "repaint" { r = $2; rw = $3 } $1 == "resize" { s = $2; sw = $3 } $1 == "floor" { f = $2; fw = $3 }
    END {
      printf "%-9s repaint %6.1f ms (worst %6.1f), resize alone %6.1f ms (worst %6.1f): ratio %.2f (target <= 1.30)\n", size, r * 1000, rw * 1000, s * 1000, sw * 1000, r / s
      printf "          toolkit floor %6.1f ms (worst %6.1f): repaint / (resize + floor) %.2f (target <= 1.00)\n", f * 1000, fw * 1000, r / (s + f)
    }' <<<"$out"
done
