# Sourced by the benchmark scripts.

# cpu_ns PID: CPU time of all a process's threads in nanoseconds, from the scheduler's own
# account (clock ticks of 10 ms would make a 15 s window of a 1 ms/frame program +-7%);
# the tick counts of /proc/PID/stat where the kernel keeps no such account.
cpu_ns() {
  if [ -r "/proc/$1/schedstat" ]; then
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'
  else
    awk -v t="$(getconf CLK_TCK)" '{ printf "%.0f\n", ($14 + $15) * 1e9 / t }' "/proc/$1/stat"
  fi
}
