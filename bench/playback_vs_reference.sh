#!/usr/bin/env bash
# CPU per frame shown of Umbrex.scr against a minimal SDL2 player of the same GIF, which
# composites every frame once and stretches it over the screen with SDL's software
# bilinear renderer at 10 frames a second. For each screen size, on a fresh Xvfb, the two
# run in turn for a number of rounds; each run is measured for a window after a warm-up:
# client CPU, X server CPU, frames shown (changes of a one-row band across the screen at
# 90% of its height, away from the clock, read back with XGetImage by `xshot --watch`),
# CPU per frame shown, peak RSS. The summary gives the
# means over the rounds and the ratio of Umbrex.scr's client CPU per frame to the
# reference's.
#
# Usage: bench/playback_vs_reference.sh [BUILD_DIR]
# Environment: UMBREX_SIZES ("1280x720 1920x1080 3840x2160"), UMBREX_ROUNDS (3),
#   UMBREX_WARMUP (3 s), UMBREX_SECONDS (15 s), REFERENCE_PLAYER_SRC (the player's C
#   source, ../shared/bench/reference_player.c beside the checkout).
# CPU times are the scheduler's account of each process's threads (bench/cpu.sh, in
# nanoseconds); other load on the machine shows in them.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
sizes="${UMBREX_SIZES:-1280x720 1920x1080 3840x2160}"
rounds="${UMBREX_ROUNDS:-3}"
warmup="${UMBREX_WARMUP:-3}"
seconds="${UMBREX_SECONDS:-15}"
source_c="${REFERENCE_PLAYER_SRC:-../shared/bench/reference_player.c}"
gif="$PWD/assets/scene.gif"
scr="$build/Umbrex.scr"
xshot="$build/tools/xshot"
reference="$build/bench/reference_player"

for f in "$scr" "$xshot"; do
  [ -x "$f" ] || { echo "missing $f: build the project first (cmake --build $build)" >&2; exit 1; }
done
[ -f "$source_c" ] || { echo "missing the reference player's source ($source_c)" >&2; exit 1; }
mkdir -p "$(dirname "$reference")"
if [ ! -x "$reference" ] || [ "$source_c" -nt "$reference" ]; then
  cc -O2 "$source_c" -o "$reference" -lSDL2 -lgif
fi
source tests/e2e/xvfb.sh
source bench/cpu.sh

APP=""
stop_app() {  # SIGTERM, then SIGKILL after 2 s
  [ -n "$APP" ] || return 0
  kill "$APP" 2>/dev/null || true
  for _ in $(seq 40); do kill -0 "$APP" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$APP" 2>/dev/null || true
  wait "$APP" 2>/dev/null || true
  APP=""
}
trap 'stop_app; stop_xvfb' EXIT

# One run: prints "client_s xserver_s frames window_s peak_rss_kb".
measure() {  # WxH command...
  local width=${1%x*} height=${1#*x}
  shift
  "$@" >/dev/null 2>&1 &
  APP=$!
  sleep "$warmup"
  kill -0 "$APP" 2>/dev/null || { echo "$1 ended during the warm-up" >&2; exit 1; }
  local c0 x0 c1 x1 counted rss
  c0=$(cpu_ns "$APP"); x0=$(cpu_ns "$XVFB")
  counted=$("$xshot" --watch "$seconds" 0 $((height * 9 / 10)) "$width" 1)
  c1=$(cpu_ns "$APP"); x1=$(cpu_ns "$XVFB")
  rss=$(awk '/^VmHWM:/ { print $2 }' "/proc/$APP/status")
  stop_app
  [[ "$counted" =~ changes=([0-9]+) ]] || { echo "xshot --watch: $counted" >&2; exit 1; }
  awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v f="${BASH_REMATCH[1]}" -v s="$seconds" -v r="$rss" \
    'BEGIN { printf "%.4f %.4f %d %.2f %d\n", c / 1e9, x / 1e9, f, s, r }'
}

results="$(mktemp)"
trap 'stop_app; stop_xvfb; rm -f "$results"' EXIT
echo "Umbrex.scr against the reference player, $rounds rounds of ${seconds} s after ${warmup} s each"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf "%-10s %-10s %5s %9s %9s %7s %8s %8s %8s\n" size program round client_s xserver_s fps \
  "ms/frame" "X ms/fr" "RSS MB"
for size in $sizes; do
  start_xvfb -screen 0 "${size}x24"
  for round in $(seq "$rounds"); do
    for program in Umbrex.scr reference; do
      if [ "$program" = Umbrex.scr ]; then line=$(measure "$size" "$scr")
      else line=$(measure "$size" "$reference" "$gif" linear 100); fi
      echo "$size $program $round $line" >>"$results"
      awk -v size="$size" -v p="$program" -v n="$round" '{
        fps = $3 / $4
        printf "%-10s %-10s %5d %9.3f %9.3f %7.2f %8.2f %8.2f %8.1f\n", size, p, n, $1, $2, fps,
          ($3 ? 1000 * $1 / $3 : 0), ($3 ? 1000 * $2 / $3 : 0), $5 / 1024 }' <<<"$line"
    done
  done
  stop_xvfb
done

echo
echo "Means over the rounds (CPU per frame shown; ratio = Umbrex.scr / reference):"
printf "%-10s %-10s %7s %10s %10s %8s\n" size program fps "ms/frame" "X ms/fr" "peak MB"
awk '
  { k = $1 " " $2; c[k] += $4; x[k] += $5; f[k] += $6; s[k] += $7; if ($8 > r[k]) r[k] = $8
    if (!(k in seen)) { seen[k] = 1; order[++n] = k } }
  END {
    for (i = 1; i <= n; ++i) {
      k = order[i]; split(k, a, " ")
      per[k] = f[k] ? 1000 * c[k] / f[k] : 0; xper[k] = f[k] ? 1000 * x[k] / f[k] : 0
      printf "%-10s %-10s %7.2f %10.2f %10.2f %8.1f\n", a[1], a[2], f[k] / s[k], per[k], xper[k], r[k] / 1024
      if (a[2] == "reference") {
        u = a[1] " Umbrex.scr"
        if (per[k] > 0)
          printf "%-10s ratio      client %.2f, client + X server %.2f\n", a[1], per[u] / per[k],
            (per[u] + xper[u]) / (per[k] + xper[k])
      }
    }
  }' "$results"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
