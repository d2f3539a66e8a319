# Sourced by the scripts that start an X server of their own.
#
# end_process PID LIMIT: ends the child PID (SIGTERM) and reaps it. Xvfb looks
# for a signal that came and then sleeps in its next wait, for minutes: one
# that comes between the two is seen only when that sleep ends. The signal is
# sent again until the process has gone; after LIMIT seconds it is killed.
end_process() {
  local pid=$1 tries=$(($2 * 10))
  while [ "$tries" -gt 0 ] && kill "$pid" 2>/dev/null; do
    # Gone, but for being reaped.
    grep -qs '^State:[[:space:]]*[^Z]' "/proc/$pid/status" || break
    sleep 0.1
    tries=$((tries - 1))
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
