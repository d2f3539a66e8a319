#!/usr/bin/env bash
# The release build with 0, 10,000 and 100,000 books in config.ini: start to
# the mapped main window, a click on "OpenBook" to the mapped picker, a click
# on "管理書籍" to the mapped management window, the longest UI freeze after
# the main window mapped (an outside pinger: an empty Tk send every 5 ms), and
# peak memory. Prints the median and the worst of several runs each, on a
# fresh Xvfb, with the load average.
# Targets at 100,000 books: start to map <= 300 ms, click to picker <= 100 ms,
# no freeze over 100 ms.
#   bench/scale.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target folioware assets_info scale_bench config_parse >/dev/null

folder=$(mktemp -d /tmp/folio-scale-XXXXXX)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/build"
install -m 0755 build/release/folioware "$folder/folioware"
install -m 0644 build/release/build/assets_info.json "$folder/build/assets_info.json"

echo "median / worst of $runs runs each, release build, $(nproc) cores"
for books in 0 10000 100000; do
  build/release/bench/config_parse write "$folder" "$books"
  out=$(tests/with_display build/release/bench/scale_bench "$folder/folioware" "$runs" bench/ui_pinger.tcl)
  awk -v books="$books" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
    { for (c = 1; c <= 5; c++) v[c, NR] = $c }
    function stat(c,   i, j, t, n) {
      n = NR
      for (i = 1; i <= n; i++) s[i] = v[c, i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (s[j] < s[i]) { t = s[i]; s[i] = s[j]; s[j] = t }
      return sprintf("%7.1f / %7.1f", s[int((n + 1) / 2)], s[n])
    }
    END {
      printf "%6d books (load %s):\n", books, load
      printf "  start to mapped main window  %s ms\n", stat(1)
      printf "  click OpenBook to picker     %s ms\n", stat(2)
      printf "  click 管理書籍 to its window  %s ms\n", stat(3)
      printf "  longest UI freeze after map  %s ms\n", stat(4)
      printf "  peak memory                  %s MiB\n", stat(5)
    }' <<<"$out"
done
