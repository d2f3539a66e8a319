#!/usr/bin/env bash
# The command port of the running release build, in two cases, each beside
# a reference server on the same port:
# - ROUND_TRIPS sequential "show_window" round trips (peer check, log line and
#   hand-over to the UI thread included), beside a minimal server that only
#   accepts, receives once, replies and closes;
# - the reply time of one request made behind SILENT connections that say
#   nothing (the port's receive time-out is 3 s each), beside a server that
#   waits for the first bytes of all its connections at once and does nothing
#   else.
# Each side runs RUNS times, the two sides by turns; every run follows its
# server's cold start.
#   bench/command_port.sh [ROUND_TRIPS] [RUNS] [SILENT]
# Where it may (as root), it runs in a network namespace of its own, so port
# 1216 is free whatever else runs on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
trips=${1:-10000}
runs=${2:-5}
silent=${3:-500}

if [ "${FOLIO_BENCH_INNER:-}" = "" ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
  cmake --build build/release -j "$(nproc)" --target folioware assets_info command_port_bench >/dev/null
  export FOLIO_BENCH_INNER=1
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
    FOLIO_BENCH_NETNS=1 exec tests/with_display unshare -n -- "$0" "$trips" "$runs" "$silent"
  fi
  echo "(not isolated: port 1216 must be free on this machine)"
  exec tests/with_display "$0" "$trips" "$runs" "$silent"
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

# One run: starts the server $1 (program, or the reference mode of the
# client), runs the client in mode $2 with argument $3, ends the server.
run_once() {
  if [ "$1" = program ]; then
    "$folder/folioware" --background >"$folder/log" 2>&1 &
  else
    "$client" "$1" &
  fi
  server=$!
  "$client" "$2" "$3"
  stop_server
}
stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}

median_of() { sort -n -k1 "$1" | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}'; }
ratio() {
  awk -v a="$(median_of "$1")" -v b="$(median_of "$2")" -v what="$3" \
    'BEGIN { printf "ratio (median runs): %.2f times the %s\n", a / b, what }'
}
. bench/turns.sh
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The two sides of a case run by turns, run by run, the side that goes first
# taking turns too, so that neither meets the machine in another state.
: >"$folder/program.txt"
: >"$folder/serve.txt"
round_trips() { run_once "$1" client "$trips" >>"$folder/$1.txt"; }
in_turns "$runs" round_trips program serve
echo "round trips: $runs runs of each side, interleaved; load average $(cut -d' ' -f1-3 /proc/loadavg)"
summary_trips() {
  sort -n -k1 "$2" | awk -v label="$1" -v trips="$trips" '
    { total[NR]=$1; med[NR]=$2; p99[NR]=$3; if ($4 > w) w = $4 }
    END {
      m = int((NR+1)/2)
      printf "%s: %d round trips x %d runs: median run %.0f ms (%.1f us per round trip), worst run %.0f ms; in the median run each round trip: median %.1f us, 99th percentile %.1f us; slowest of all %.0f us\n",
        label, trips, NR, total[m], total[m]*1000/trips, total[NR], med[m], p99[m], w
    }'
}
summary_trips "folioware command port" "$folder/program.txt"
summary_trips "minimal accept-receive-send-close server (reference)" "$folder/serve.txt"
ratio "$folder/program.txt" "$folder/serve.txt" "minimal server (target: at most 1.5)"

: >"$folder/program.txt"
: >"$folder/poll-serve.txt"
behind_silent() { run_once "$1" silent-client "$silent" >>"$folder/$1.txt"; }
in_turns "$runs" behind_silent program poll-serve
echo "behind silent connections: $runs runs of each side, interleaved; load average $(cut -d' ' -f1-3 /proc/loadavg)"
summary_silent() {
  sort -n -k1 "$2" | awk -v label="$1" -v silent="$silent" '
    { ms[NR]=$1; closed[NR]=$2 }
    END {
      m = int((NR+1)/2)
      printf "%s: reply behind %d silent connections, %d runs: median %.2f ms, worst %.2f ms (silent connections closed by then in the median run: %d)\n",
        label, silent, NR, ms[m], ms[NR], closed[m]
    }'
}
summary_silent "folioware command port" "$folder/program.txt"
summary_silent "poll-only reference server" "$folder/poll-serve.txt"
ratio "$folder/program.txt" "$folder/poll-serve.txt" "poll-only server"
