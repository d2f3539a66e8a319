#!/usr/bin/env bash
# Peak memory of the program started with a wallpaper whose full decoding
# would take far more than the program may use (bench/heavy_pictures.py
# writes them, a few bytes to a few megabytes each), with the largest file
# of each such kind that the program opens (*-limit.*), and with files whose
# loaders would keep much beside the pixels (metadata, a file read whole) or
# work long for a small picture, beside the program started without one,
# with an ordinary photo (a 3840x2160 PNG file) and with a 16000x16000 PNG
# file.
# The peak is the maximum resident set that /usr/bin/time reports for the
# whole process, which runs until a second after its wallpaper was shown or
# refused (bench/large_wallpaper.tcl drives it); whether it was shown or
# refused is printed too, and the processor time the whole process took
# (user and system). Median / worst of RUNS runs each, the cases
# interleaved, under a fresh Xvfb, with the load average.
# Target: no peak above 400 MB (381 MiB), and a picture shown or refused
# within seconds.
#   bench/wallpaper_memory.sh [RUNS] [PROGRAM_BUILD] [CASES]
# PROGRAM_BUILD is a release build folder of another version to measure the
# same way (build/release by default); CASES names files of
# bench/heavy_pictures.py, "none" and "photo" (all by default).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
program_build=${2:-build/release}
heavy=build/bench/heavy
default_cases="none photo png16000 webp-lossless-16383.webp gif-16384.gif png-interlaced-16384.png
  jpeg-progressive-16384.jpg bmp-rle-7000.bmp tiff-pages-100000.tif tiff-tiles-16384.tif pdf-16384.png
  webp-lossless-limit.webp gif-limit.gif png-interlaced-limit.png jpeg-progressive-limit.jpg bmp-rle-limit.bmp
  tiff-tiles-limit.tif icon-png-7500.ico icon-png-7500-padded.ico icon-png-8000-bad-entry.ico jpeg-app1-3000.jpg
  jpeg-app1-7000.jpg webp-metadata-90m.webp jpeg-scans-20000.jpg jpeg-scans-limit.jpg"
cases=${3:-$default_cases}

if [ "${FOLIO_BENCH_INNER:-}" = "" ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
  nice cmake --build build/release -j 3 --target folioware assets_info >/dev/null
  export FOLIO_BENCH_INNER=1
  exec tests/with_display "$0" "$runs" "$program_build" "$cases"
fi

. bench/wallpaper.sh
large_pictures
python3 bench/heavy_pictures.py "$heavy"
folder=$(mktemp -d /tmp/folio-memory-XXXXXX)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/build"
install -m 0755 "$program_build/folioware" "$folder/folioware"
install -m 0644 "$program_build/build/assets_info.json" "$folder/build/assets_info.json"

# One run of a case; prints "PEAK_MIB CPU_SECONDS shown|refused|none", or
# "failed".
run_case() {
  local mode=start file=""
  case "$1" in
    none) mode=none ;;
    photo) file=$(realpath "$picture") ;;
    png16000) file=$(realpath "$large_png") ;;
    *) file=$(realpath "$heavy/$1") ;;
  esac
  rm -f "$folder/config.ini" "$folder/time"
  if [ -n "$file" ]; then printf 'SetBackground>{"%s"}\r\n' "$file" >"$folder/config.ini"; fi
  /usr/bin/time -o "$folder/time" -f "%M %U %S" "$folder/folioware" --no-background >"$folder/out.log" 2>&1 &
  local timer=$!
  local spawned
  spawned=$(date +%s%6N)
  local program=""
  for _ in $(seq 200); do
    program=$(pgrep -P "$timer" || true)
    [ -n "$program" ] && break
    sleep 0.01
  done
  local result=failed
  if [ -n "$program" ] && wish bench/large_wallpaper.tcl folioware "$program" "$mode" "$file" "$folder/out.log" \
    "$spawned" >/dev/null; then
    result=shown
    [ "$mode" = none ] && result=none
    grep -q "無法載入桌布" "$folder/out.log" && result=refused
  fi
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  wait "$timer" 2>/dev/null || true
  if [ "$result" = failed ] || [ ! -s "$folder/time" ]; then
    echo failed
  else
    echo "$(awk 'NF == 3 && $1 ~ /^[0-9]+$/ { printf "%.1f %.2f", $1 / 1024, $2 + $3 }' "$folder/time") $result"
  fi
  unregistered
}

echo "peak memory and processor time at start with each wallpaper (/usr/bin/time: maximum resident set, user + system); $program_build; $runs runs," \
  "$(nproc) cores"
run_cases
for c in $cases; do
  awk -v name="$c" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
    $1 == "failed" { failed++; next }
    NF == 0 { next }
    { n++; v[n] = $1; c[n] = $2; how[$3]++ }
    END {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) {
        if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        if (c[j] < c[i]) { t = c[i]; c[i] = c[j]; c[j] = t }
      }
      outcome = ""
      for (h in how) outcome = outcome (outcome == "" ? "" : ", ") h
      if (n) printf "%-28s %8.1f / %8.1f MiB  %7.2f / %7.2f s CPU  %-8s", name, v[int((n + 1) / 2)], v[n],
        c[int((n + 1) / 2)], c[n], outcome
      else printf "%-28s %50s", name, ""
      printf "  (load %s)%s\n", load, failed ? "  " failed " runs failed" : ""
    }' <<<"${lines[$c]}"
done
