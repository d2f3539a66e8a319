#!/usr/bin/env bash
# The release build with 0, 10,000 and 100,000 books in config.ini: start to
# the mapped main window, a click on "OpenBook" to the mapped picker, a click
# on "管理書籍" to the mapped management window, each also to the moment the
# program has done the idle work that followed (the window drawn, its list
# measured), the longest UI freeze after the main window mapped (an outside
# pinger: an empty Tk send every 5 ms), and peak memory after start-up and at
# the end. Prints the median and the worst of several runs each, on a fresh
# Xvfb, with the load average.
# Targets at 100,000 books: start to map <= 300 ms, click to picker <= 100 ms,
# no freeze over 100 ms.
# Where it may (as root), it runs in a network namespace of its own, so the
# program's port 1216 is free whatever else runs on this machine.
#   bench/scale.sh [RUNS] [PROGRAM_BUILD]
# PROGRAM_BUILD is a release build folder of another version to measure with
# this benchmark (build/release by default).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
program_build=${2:-build/release}

if [ "${FOLIO_BENCH_INNER:-}" = "" ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
  cmake --build build/release -j 3 --target folioware assets_info scale_bench config_parse >/dev/null
  export FOLIO_BENCH_INNER=1
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
    FOLIO_BENCH_NETNS=1 exec tests/with_display unshare -n -- "$0" "$runs" "$program_build"
  fi
  echo "(not isolated: port 1216 must be free on this machine)"
  exec tests/with_display "$0" "$runs" "$program_build"
fi
# In a network namespace of its own, the loopback device starts down.
if [ "${FOLIO_BENCH_NETNS:-}" = 1 ]; then ip link set lo up; fi

folder=$(mktemp -d /tmp/folio-scale-XXXXXX)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/build"
install -m 0755 "$program_build/folioware" "$folder/folioware"
install -m 0644 "$program_build/build/assets_info.json" "$folder/build/assets_info.json"

echo "median / worst of $runs runs each, release build, $(nproc) cores"
for books in 0 10000 100000; do
  build/release/bench/config_parse write "$folder" "$books"
  out=$(build/release/bench/scale_bench "$folder/folioware" "$runs" bench/ui_pinger.tcl)
  awk -v books="$books" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
    { for (c = 1; c <= NF; c++) v[c, NR] = $c }
    function stat(c,   i, j, t, n) {
      n = NR
      for (i = 1; i <= n; i++) s[i] = v[c, i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (s[j] < s[i]) { t = s[i]; s[i] = s[j]; s[j] = t }
      return sprintf("%7.1f / %7.1f", s[int((n + 1) / 2)], s[n])
    }
    END {
      printf "%6d books (load %s):\n", books, load
      printf "  start to mapped main window      %s ms\n", stat(1)
      printf "    to idle after the map          %s ms\n", stat(2)
      printf "  click OpenBook to mapped picker  %s ms\n", stat(3)
      printf "    to idle (list drawn)           %s ms\n", stat(4)
      printf "  click 管理書籍 to its window      %s ms\n", stat(5)
      printf "    to idle (list drawn)           %s ms\n", stat(6)
      printf "  longest UI freeze after map      %s ms\n", stat(7)
      printf "    after the map, before clicks   %s ms\n", stat(8)
      printf "    after the click on OpenBook    %s ms\n", stat(9)
      printf "    after the click on 管理書籍     %s ms\n", stat(10)
      printf "  peak memory after start-up       %s MiB\n", stat(11)
      printf "  peak memory at the end           %s MiB\n", stat(12)
    }' <<<"$out"
done
