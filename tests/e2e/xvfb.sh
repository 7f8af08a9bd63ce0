# Sourced by the end-to-end scripts and the benchmarks: a private Xvfb per case, on
# whichever display is free.

# start_xvfb [SCREEN_ARGS...]: a fresh server (default one screen of 1920x1080 at 24 bits);
# exports DISPLAY and sets XVFB to its process. Returns 1, with a word on stderr, when the
# server has not started within 10 s.
start_xvfb() {
  local fdfile; fdfile="$(mktemp)"
  exec 3>"$fdfile"
  [ $# -gt 0 ] || set -- -screen 0 1920x1080x24
  Xvfb -displayfd 3 "$@" -nolisten tcp >/dev/null 2>&1 &
  XVFB=$!
  for _ in $(seq 200); do [ -s "$fdfile" ] && break; sleep 0.05; done
  exec 3>&-
  if [ ! -s "$fdfile" ]; then
    rm -f "$fdfile"
    echo "Xvfb did not start ($*)" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
}
stop_xvfb() {
  [ -n "${XVFB:-}" ] || return 0
  kill "$XVFB" 2>/dev/null || true
  wait "$XVFB" 2>/dev/null || true
  XVFB=""
}
