#!/usr/bin/env bash
# The schedule thread with 10,000 schedules:
#   (a) one hour of passes in virtual time: CPU time per pass (median and
#       worst run, worst single pass) beside the CPU time of one
#       clock_gettime + localtime_r, the clock reading every pass makes (the
#       two in runs that take turns).
#       Target: under 1 ms per pass.
#   (b) the idle thread for 10 s of real time: its wake-ups beside a thread
#       that sleeps one second at a time. Target: one a second, no more.
#
#   bench/schedules.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFOLIOWARE_TESTS=OFF -DFOLIOWARE_BENCH=ON >/dev/null
cmake --build build/release -j 3 --target schedules_bench >/dev/null
program=build/release/bench/schedules_bench

echo "release build, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$program" passes "$runs"
"$program" idle 10
