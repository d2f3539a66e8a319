#!/usr/bin/env bash
# The longest freeze of the main window while a wallpaper is opened and
# handed over at start, and while the window is then resized six times,
# measured from outside: bench/wm_ping sends the window a _NET_WM_PING
# every 5 ms and takes the toolkit's answers (a ping waits as long as the
# event loop is not served). Cases, interleaved, each beside the program
# without a wallpaper in the same runs:
#   none      no wallpaper
#   png16000  a 16000x16000 RGB PNG file (opened at the window's size)
#   px2^23    a photo-like 4096x2048 PNG file (2^23 pixels, kept whole)
# Prints the median and the worst of RUNS runs of the longest round trip
# in each phase (bench/wallpaper_freeze.tcl says where the phases begin and
# end), under a fresh Xvfb, with the load average. Target: no freeze above
# 100 ms.
#   bench/wallpaper_freeze.sh [RUNS] [PROGRAM_BUILD] [CASES]
# PROGRAM_BUILD is a release build folder of another version to measure the
# same way (build/release by default). With FOLIO_CORES=N in the
# environment the program runs on the first N cores only (taskset), as on a
# smaller machine; the pinger and the driver run on any.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
program_build=${2:-build/release}
cases=${3:-none png16000 px2^23}

if [ "${FOLIO_BENCH_INNER:-}" = "" ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
  nice cmake --build build/release -j 3 --target folioware assets_info wm_ping >/dev/null
  export FOLIO_BENCH_INNER=1
  exec tests/with_display "$0" "$runs" "$program_build" "$cases"
fi

. bench/wallpaper.sh
large_pictures
photo=build/bench/wallpaper-4096x2048.png
if [ ! -f "$photo" ]; then
  echo "making $photo ..."
  convert -seed 1216 -size 4096x2048 plasma:fractal -blur 0x1 -depth 8 "$photo"
fi
folder=$(mktemp -d /tmp/folio-freeze-XXXXXX)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/build"
install -m 0755 "$program_build/folioware" "$folder/folioware"
install -m 0644 "$program_build/build/assets_info.json" "$folder/build/assets_info.json"

# One run of a case; prints "START_MS RESIZE_MS", the longest round trip of
# each phase (an unanswered ping counts from its sending to the end of the
# phase), or "failed".
run_case() {
  local picture=""
  case "$1" in
    png16000) picture=$(realpath "$large_png") ;;
    px2^23) picture=$(realpath "$photo") ;;
  esac
  rm -f "$folder/config.ini" "$folder/stop" "$folder/phases"
  if [ -n "$picture" ]; then printf 'SetBackground>{"%s"}\r\n' "$picture" >"$folder/config.ini"; fi
  local on_cores=()
  if [ -n "${FOLIO_CORES:-}" ]; then on_cores=(taskset -c "0-$((FOLIO_CORES - 1))"); fi
  "${on_cores[@]}" "$folder/folioware" --no-background >"$folder/out.log" 2>&1 &
  local pid=$!
  build/release/bench/wm_ping 萬卷匣 "$folder/stop" >"$folder/pings" &
  local pinger=$!
  local mode=wallpaper
  [ -z "$picture" ] && mode=none
  if ! wish bench/wallpaper_freeze.tcl folioware "$mode" "$folder/phases" "$folder/stop"; then
    touch "$folder/stop"
    echo failed
  fi
  wait "$pinger" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -f "$folder/phases" ] || return 0
  awk '
    FNR == NR { from[$1] = $2; to[$1] = $3; next }
    /^#/ { next }
    {
      for (p in from) if ($1 >= from[p] && $1 <= to[p]) {
        rt = $2 < 0 ? to[p] - $1 : $2
        if (rt > worst[p]) worst[p] = rt
      }
    }
    END { printf "%.1f %.1f\n", worst["start"] / 1000, worst["resize"] / 1000 }' "$folder/phases" "$folder/pings"
  unregistered
}

echo "main window freezes (_NET_WM_PING round trips): $large_png, $photo; $program_build; $runs runs," \
  "program on ${FOLIO_CORES:-$(nproc)} of $(nproc) cores"
run_cases
for c in $cases; do
  awk -v name="$c" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
    $1 == "failed" { failed++; next }
    NF == 0 { next }
    { n++; for (c = 1; c <= 2; c++) v[c, n] = $c }
    function stat(c,   i, j, t) {
      for (i = 1; i <= n; i++) s[i] = v[c, i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (s[j] < s[i]) { t = s[i]; s[i] = s[j]; s[j] = t }
      return sprintf("%7.1f / %7.1f", s[int((n + 1) / 2)], s[n])
    }
    END {
      printf "%-9s (load %s)%s\n", name, load, failed ? "  " failed " runs failed" : ""
      if (!n) exit
      printf "  longest freeze, start to shown   %s ms\n", stat(1)
      printf "  longest freeze, six resizes      %s ms\n", stat(2)
    }' <<<"${lines[$c]}"
done
