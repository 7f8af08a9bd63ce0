# Sourced by the Wayland end-to-end scripts and the benchmarks: a private headless sway per
# case, run by an unprivileged user of its own (the compositor refuses to run as root),
# with its own runtime directory.

SWAY_USER=umbrex-wayland

# start_sway [SIZE[@SCALE]...]: a fresh compositor with one headless output per argument
# (default one of 1920x1080); exports WAYLAND_DISPLAY, SWAYSOCK and XDG_RUNTIME_DIR and
# sets SWAY to its process and SWAY_DIR to its runtime directory. Returns 1, with a word
# on stderr, when it has not started within 10 s.
start_sway() {
  id "$SWAY_USER" >/dev/null 2>&1 || useradd --system --no-create-home --home-dir /nonexistent \
    --shell /usr/sbin/nologin "$SWAY_USER" || return 1
  [ $# -gt 0 ] || set -- 1920x1080
  SWAY_DIR="$(mktemp -d /tmp/umbrex-sway.XXXXXX)"
  chmod 700 "$SWAY_DIR"
  local i=1 size config="$SWAY_DIR/config"
  {
    echo "default_border none"
    echo "xwayland disable"
    for size in "$@"; do
      echo "output HEADLESS-$i resolution ${size%@*} position $(( (i - 1) * 4000 )) 0 scale $([[ $size == *@* ]] && echo "${size#*@}" || echo 1)"
      i=$((i + 1))
    done
  } >"$config"
  chown -R "$SWAY_USER" "$SWAY_DIR"
  setpriv --reuid "$SWAY_USER" --regid "$(id -g "$SWAY_USER")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$SWAY_DIR" XDG_RUNTIME_DIR="$SWAY_DIR" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=$# \
    sway -c "$config" >"$SWAY_DIR/sway.log" 2>&1 &
  SWAY=$!
  local socket=""
  for _ in $(seq 200); do
    socket=$(cd "$SWAY_DIR" && ls sway-ipc.*.sock 2>/dev/null | head -n1)
    [ -n "$socket" ] && [ -S "$SWAY_DIR/wayland-1" ] && break
    sleep 0.05
  done
  if [ -z "$socket" ]; then
    echo "sway did not start ($*): $(tail -n 3 "$SWAY_DIR/sway.log")" >&2
    return 1
  fi
  export XDG_RUNTIME_DIR="$SWAY_DIR" WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$SWAY_DIR/$socket"
  unset DISPLAY
  # "${SWAY_AS[@]}" CMD &: CMD as the compositor's user in its session, started straight
  # from the script, so that $! is CMD itself (a function run in the background is a
  # shell of its own, which a signal would end in CMD's place).
  SWAY_AS=(setpriv --reuid "$SWAY_USER" --regid "$(id -g "$SWAY_USER")" --clear-groups
    env -i PATH=/usr/bin:/bin HOME="$SWAY_DIR" XDG_RUNTIME_DIR="$SWAY_DIR" WAYLAND_DISPLAY="$WAYLAND_DISPLAY"
    SWAYSOCK="$SWAYSOCK")
}

# as_sway_user CMD...: runs CMD as the compositor's user, in its session, and waits for it.
as_sway_user() { "${SWAY_AS[@]}" "$@"; }

stop_sway() {
  [ -n "${SWAY:-}" ] || return 0
  kill "$SWAY" 2>/dev/null || true
  wait "$SWAY" 2>/dev/null || true
  rm -rf "$SWAY_DIR"
  SWAY=""
}
