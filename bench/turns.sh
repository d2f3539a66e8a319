# Sourced by the benchmark scripts: contestants run by turns.
#
#   in_turns RUNS RUN_ONE NAME...
#
# Calls `RUN_ONE NAME` for every NAME, in RUNS rounds, each round starting
# with the next name, so that a busy machine weighs on all alike and none
# always runs right after the same other one. RUN_ONE sees the round's
# number (from 1) in $round.
in_turns() {
  local runs=$1 run_one=$2 round i
  shift 2
  local names=("$@")
  for round in $(seq "$runs"); do
    for i in "${!names[@]}"; do
      "$run_one" "${names[$(((i + round) % ${#names[@]}))]}"
    done
  done
}
