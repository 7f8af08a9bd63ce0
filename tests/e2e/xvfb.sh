# Sourced by the end-to-end scripts: a private Xvfb per case, on whichever display is free.

# start_xvfb [SCREEN_ARGS...]: a fresh server (default one screen of 1920x1080 at 24 bits);
# exports DISPLAY and sets XVFB to its process.
start_xvfb() {
  local fdfile; fdfile="$(mktemp)"
  exec 3>"$fdfile"
  [ $# -gt 0 ] || set -- -screen 0 1920x1080x24
  Xvfb -displayfd 3 "$@" -nolisten tcp >/dev/null 2>&1 &
  XVFB=$!
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$fdfile")"
  exec 3>&-
  rm -f "$fdfile"
}
stop_xvfb() { kill "$XVFB" 2>/dev/null; wait "$XVFB" 2>/dev/null; }
