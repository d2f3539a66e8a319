#!/usr/bin/env bash
# Sequential "show_window" round trips to the command port of the running
# release build (peer check, log line and hand-over to the UI thread
# included), beside the same round trips to a minimal server that only
# accepts, receives once, replies and closes, on the same port. Each side runs
# RUNS times, the two sides by turns; every run of the program follows its
# cold start.
#   bench/command_port.sh [ROUND_TRIPS] [RUNS]
# Where it may (as root), it runs in a network namespace of its own, so port
# 1216 is free whatever else runs on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
trips=${1:-10000}
runs=${2:-5}

if [ "${FOLIO_BENCH_INNER:-}" = "" ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
  cmake --build build/release -j "$(nproc)" --target folioware assets_info command_port_bench >/dev/null
  export FOLIO_BENCH_INNER=1
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
    FOLIO_BENCH_NETNS=1 exec tests/with_display unshare -n -- "$0" "$trips" "$runs"
  fi
  echo "(not isolated: port 1216 must be free on this machine)"
  exec tests/with_display "$0" "$trips" "$runs"
fi
# In a network namespace of its own, the loopback device starts down.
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
client=build/release/bench/command_port_bench

# One run: $1 starts the server, which the run then ends; prints one line:
# total ms, median, 99th percentile and worst round trip in microseconds.
run_once() {
  $1
  "$client" client "$trips"
  stop_server
}
start_program() {
  "$folder/folioware" --background >"$folder/log" 2>&1 &
  server=$!
}
start_minimal() {
  "$client" serve &
  server=$!
}
stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}

# One line of figures from the per-run lines in file $2.
summary() {
  sort -n -k1 "$2" | awk -v label="$1" -v trips="$trips" '
    { total[NR]=$1; med[NR]=$2; p99[NR]=$3; if ($4 > w) w = $4 }
    END {
      m = int((NR+1)/2)
      printf "%s: %d round trips x %d runs: median run %.0f ms (%.1f us per round trip), worst run %.0f ms; in the median run each round trip: median %.1f us, 99th percentile %.1f us; slowest of all %.0f us\n",
        label, trips, NR, total[m], total[m]*1000/trips, total[NR], med[m], p99[m], w
    }'
}
median_total() { sort -n -k1 "$1" | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}'; }

# The two sides run by turns, run by run, the side that goes first taking
# turns too, so that neither meets the machine in another state.
: >"$folder/program.txt"
: >"$folder/minimal.txt"
side() { run_once "start_$1" >>"$folder/$1.txt"; }
. bench/turns.sh
in_turns "$runs" side program minimal
echo "$runs runs of each side, interleaved; load average $(cut -d' ' -f1-3 /proc/loadavg)"
summary "folioware command port" "$folder/program.txt"
summary "minimal accept-receive-send-close server (reference)" "$folder/minimal.txt"
awk -v a="$(median_total "$folder/program.txt")" -v b="$(median_total "$folder/minimal.txt")" \
  'BEGIN { printf "ratio (median runs): %.2f times the minimal server (target: at most 1.5)\n", a / b }'
