#!/usr/bin/env bash
# The reply time of one "show_window" request to the command port of the
# running release build made behind SILENT connections that say nothing (the
# program's own receive time-out is 3 s each), runs interleaved with a
# reference server that waits for the first bytes of all its connections at
# once and does nothing else. Each run starts its server afresh: the request
# follows the cold start and one round trip that shows the port answers.
#   bench/command_port_silent.sh [SILENT] [RUNS]
# Where it may (as root), it runs in a network namespace of its own, so port
# 1216 is free whatever else runs on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
silent=${1:-500}
runs=${2:-7}

if [ "${FOLIO_BENCH_INNER:-}" = "" ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
  cmake --build build/release -j "$(nproc)" --target folioware assets_info command_port_silent_bench >/dev/null
  export FOLIO_BENCH_INNER=1
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
    FOLIO_BENCH_NETNS=1 exec tests/with_display unshare -n -- "$0" "$silent" "$runs"
  fi
  echo "(not isolated: port 1216 must be free on this machine)"
  exec tests/with_display "$0" "$silent" "$runs"
fi
if [ "${FOLIO_BENCH_NETNS:-}" = 1 ]; then ip link set lo up; fi

folder=$(mktemp -d /tmp/folio-bench-XXXXXX)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT
mkdir -p "$folder/build"
install -m 0755 build/release/folioware "$folder/folioware"
install -m 0644 build/release/build/assets_info.json "$folder/build/assets_info.json"
tool=build/release/bench/command_port_silent_bench

# One run: starts the server ($1), measures, ends the server; appends the
# client's line to file $2.
one_run() {
  if [ "$1" = program ]; then
    "$folder/folioware" --background >"$folder/log" 2>&1 &
  else
    "$tool" serve &
  fi
  server=$!
  "$tool" client "$silent" >>"$2"
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}
for _ in $(seq "$runs"); do
  one_run program "$folder/program.txt"
  one_run reference "$folder/reference.txt"
done

# One line of figures from the per-run lines in file $2.
summary() {
  sort -n -k1 "$2" | awk -v label="$1" -v silent="$silent" '
    { ms[NR]=$1; closed[NR]=$2 }
    END {
      m = int((NR+1)/2)
      printf "%s: reply behind %d silent connections, %d runs: median %.2f ms, worst %.2f ms (silent connections closed by then in the median run: %d)\n",
        label, silent, NR, ms[m], ms[NR], closed[m]
    }'
}
median() { sort -n -k1 "$1" | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}'; }
summary "folioware command port" "$folder/program.txt"
summary "poll-only reference server" "$folder/reference.txt"
awk -v a="$(median "$folder/program.txt")" -v b="$(median "$folder/reference.txt")" \
  'BEGIN { printf "ratio (medians): %.2f times the reference\n", a / b }'
echo "load average: $(cat /proc/loadavg)"
