#!/usr/bin/env bash
# Large wallpapers, the release build: a 16000x16000 PNG file and a 16 KB
# TIFF file whose header claims 30000x30000 pixels, each as config.ini's
# wallpaper at start and chosen in the settings window, beside the program
# at rest without a wallpaper. For each: the longest UI freeze (an outside
# pinger through Tk's send every 5 ms, bench/large_wallpaper.tcl; at start
# from the program's first answer on, in the settings window from the file
# dialog's Open button on), the time until the picture is shown (or
# refused; at start from the program's start, in the settings window from
# the Open button), and peak (VmHWM) and resident memory (VmRSS) a second
# later. Median / worst of RUNS runs each, the cases
# interleaved, under a fresh Xvfb, with the load average.
# Targets: no freeze above 100 ms; peak and resident memory within some tens
# of megabytes of the program at rest.
#   bench/large_wallpaper.sh [RUNS] [PROGRAM_BUILD] [CASES]
# PROGRAM_BUILD is a release build folder of another version to measure the
# same way (build/release by default); CASES the cases to run, of "none
# png-start png-settings tiff-start tiff-settings" (all by default).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
program_build=${2:-build/release}
cases=${3:-none png-start png-settings tiff-start tiff-settings}

if [ "${FOLIO_BENCH_INNER:-}" = "" ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
  nice cmake --build build/release -j 3 --target folioware assets_info >/dev/null
  export FOLIO_BENCH_INNER=1
  exec tests/with_display "$0" "$runs" "$program_build" "$cases"
fi

. bench/wallpaper.sh
large_pictures
folder=$(mktemp -d /tmp/folio-wallpaper-XXXXXX)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/build"
install -m 0755 "$program_build/folioware" "$folder/folioware"
install -m 0644 "$program_build/build/assets_info.json" "$folder/build/assets_info.json"

# One run of a case; prints the driver's line.
run_case() {
  local mode=${1#*-} picture=""
  case "$1" in
    none) mode=none ;;
    png-*) picture=$(realpath "$large_png") ;;
    tiff-*) picture=$(realpath "$claiming_tiff") ;;
  esac
  rm -f "$folder/config.ini"
  if [ "$mode" = start ]; then printf 'SetBackground>{"%s"}\r\n' "$picture" >"$folder/config.ini"; fi
  local spawned
  spawned=$(date +%s%6N)
  "$folder/folioware" --no-background >"$folder/out.log" 2>&1 &
  local pid=$!
  wish bench/large_wallpaper.tcl folioware "$pid" "$mode" "$picture" "$folder/out.log" "$spawned" || echo "failed"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unregistered
}

echo "large wallpapers: $large_png, $claiming_tiff; $program_build; $runs runs, $(nproc) cores"
run_cases
for c in $cases; do
  awk -v name="$c" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
    $1 == "failed" { failed++; next }
    NF == 0 { next }
    { n++; for (c = 1; c <= 4; c++) v[c, n] = $c }
    function stat(c,   i, j, t) {
      for (i = 1; i <= n; i++) s[i] = v[c, i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (s[j] < s[i]) { t = s[i]; s[i] = s[j]; s[j] = t }
      return sprintf("%8.1f / %8.1f", s[int((n + 1) / 2)], s[n])
    }
    END {
      printf "%-14s (load %s)%s\n", name, load, failed ? "  " failed " runs failed" : ""
      if (!n) exit
      printf "  longest UI freeze        %s ms\n", stat(1)
      printf "  to shown or refused      %s ms%s\n", stat(2), name ~ /start/ ? " (from the start)" : ""
      printf "  peak memory              %s MiB\n", stat(3)
      printf "  resident a second later  %s MiB\n", stat(4)
    }' <<<"${lines[$c]}"
done
