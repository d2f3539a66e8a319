#!/usr/bin/env bash
# Builds the config.ini parse benchmark and runs it on a generated file of
# 100,000 Add lines, beside two reference tools that only count those lines
# in the same file (grep and awk), as a floor for reading it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
runs=${RUNS:-15}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target config_parse -j "$(nproc)" >/dev/null

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench/config_parse" "$dir" "$runs"
file="$dir/config.ini"

# Median wall time in milliseconds of a command run $runs times.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

echo "grep -c '^Add>' (reference): median $(median_ms grep -c '^Add>' "$file") ms over $runs runs"
echo "awk counting Add lines (reference): median $(median_ms awk '/^Add>/{n++} END{print n}' "$file") ms over $runs runs"
