#!/usr/bin/env bash
# Warm start (a new process, its files in the page cache) to the mapped main
# window and peak memory of the release build,
# beside a bare wish window started the same way, and beside the same
# window's content built by a plain Tk script (bench/startup_floor.tcl), on a
# fresh Xvfb.
#   bench/startup.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j 3 --target folioware assets_info startup_bench >/dev/null

# A program folder whose assets were extracted by an earlier start.
folder=$(mktemp -d /tmp/folio-bench-XXXXXX)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/build"
install -m 0755 build/release/folioware "$folder/folioware"
install -m 0644 build/release/build/assets_info.json "$folder/build/assets_info.json"
FOLIO_BENCH_ASSETS="$folder/assets" \
  tests/with_display build/release/bench/startup_bench "$folder/folioware" "$runs" bench/startup_floor.tcl
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
