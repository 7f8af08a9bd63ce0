#!/usr/bin/env bash
# CPU time and peak memory of Umbrex.scr over 10 s of playback at 1920x1080 under Xvfb,
# side by side with mpv playing the same GIF full screen, each on its own X server.
# The X server's own CPU is read from /proc. Usage: bench/cpu_vs_mpv.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${UMBREX_SECONDS:-10}"
command -v mpv >/dev/null || { apt-get install -y -qq mpv >/dev/null; }
command -v /usr/bin/time >/dev/null || apt-get install -y -qq time >/dev/null
tick=$(getconf CLK_TCK)

measure() {  # name, command...
  local name=$1; shift
  local fdfile; fdfile=$(mktemp)
  exec 3>"$fdfile"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  local xv=$!
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
  exec 3>&-
  export DISPLAY=":$(head -n1 "$fdfile")"
  sleep 0.5
  local x0; x0=$(awk '{print $14 + $15}' "/proc/$xv/stat")
  local report; report=$(mktemp)
  /usr/bin/time -f "%U %S %M" -o "$report" timeout -s INT "$seconds" "$@" >/dev/null 2>&1 || true
  local x1; x1=$(awk '{print $14 + $15}' "/proc/$xv/stat")
  kill "$xv"; wait "$xv" 2>/dev/null || true
  read -r user sys rss < <(tail -n 1 "$report")
  awk -v n="$name" -v u="$user" -v s="$sys" -v r="$rss" -v x=$(( x1 - x0 )) -v t="$tick" -v sec="$seconds" \
    'BEGIN { c = u + s; xs = x / t; printf "%-12s client %5.2f s (%4.1f%% of a core)  X server %5.2f s  total %5.2f s (%4.1f%%)  peak RSS %6.1f MB\n", n, c, 100 * c / sec, xs, c + xs, 100 * (c + xs) / sec, r / 1024 }'
  rm -f "$fdfile" "$report"
}

measure "Umbrex.scr" "$build/Umbrex.scr"
measure "mpv" mpv --no-config --fs --loop-file=inf --no-audio --vo=x11 assets/scene.gif
