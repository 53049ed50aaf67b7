#!/usr/bin/env bash
# A headless sway session for the Wayland tests: sway (wlroots headless backend, no real input
# devices) run by an ordinary test user (created when missing) when started by root, since sway
# refuses root; a private session bus with the
# accessibility bus switched on. The tests and the apps they start connect from root (Wayland and
# sway IPC do not look at the peer's user).
#   scripts/test-sway.sh start   — starts everything (idempotent), writes $DIR/env and prints it
#   scripts/test-sway.sh stop    — stops what start started
# The dictation key of the test session is Pause, bound the way the README tells sway users to,
# and so is Return (the optional release binding).
set -euo pipefail
DIR=${MURMURLY_TEST_SWAY_DIR:-/tmp/murmurly-test-sway}
TEST_USER=${MURMURLY_TEST_SWAY_USER:-murmurly-sway}
RUNTIME=$DIR/runtime
export DBUS_SESSION_BUS_ADDRESS=unix:path=$DIR/bus
# shellcheck source=test-session-bus.sh
. "$(dirname "$0")/test-session-bus.sh"

alive() { [ -f "$DIR/$1.pid" ] && running "$(cat "$DIR/$1.pid")"; }

stop() {
  for name in sway dbus; do
    if alive "$name"; then
      pid=$(cat "$DIR/$name.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do running "$pid" || break; sleep 0.02; done
    fi
    rm -f "$DIR/$name.pid"
  done
  rm -f "$DIR/bus" "$DIR/env"
  rm -rf "$RUNTIME" "$DIR/bus-run"
}

ensure_user() {
  id -u "$TEST_USER" >/dev/null 2>&1 && return
  useradd --system --no-create-home --shell /usr/sbin/nologin "$TEST_USER"
}

# As root, sway runs as the test user; an ordinary user runs it as itself.
as_sway_user() {
  # setpriv execs in place: the pid recorded is sway's own, for stop.
  if [ "$(id -u)" -eq 0 ]; then
    exec setpriv --reuid="$TEST_USER" --regid="$(id -g "$TEST_USER")" --clear-groups -- "$@"
  else
    exec "$@"
  fi
}

start() {
  command -v sway >/dev/null || { echo "test-sway.sh: sway is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  mkdir -p "$DIR"
  chmod 755 "$DIR"
  start_session_bus
  if ! alive sway; then
    if [ "$(id -u)" -eq 0 ]; then ensure_user; fi
    rm -rf "$RUNTIME"
    mkdir -p "$RUNTIME"
    cat >"$RUNTIME/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x800
default_border none
bindsym --no-repeat Pause nop murmurly-press
bindsym --release Pause nop murmurly-release
bindsym --release Return nop murmurly-return
for_window [app_id="^(com\.hushnote\.app|murmurly)$"] floating enable, sticky enable
no_focus [app_id="^(com\.hushnote\.app|murmurly)$"]
CONF
    if [ "$(id -u)" -eq 0 ]; then chown -R "$TEST_USER" "$RUNTIME"; fi
    chmod 700 "$RUNTIME"
    as_sway_user env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$RUNTIME" \
      XDG_CONFIG_HOME="$RUNTIME/c" XDG_STATE_HOME="$RUNTIME/s" XDG_DATA_HOME="$RUNTIME/d" HOME="$RUNTIME" \
      WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
      sway -c "$RUNTIME/sway.conf" >"$DIR/sway.log" 2>&1 &
    echo $! >"$DIR/sway.pid"
  fi
  local sock="" display=""
  for _ in $(seq 1 200); do
    sock=$(ls "$RUNTIME"/sway-ipc.*.sock 2>/dev/null | head -n1 || true)
    display=$(ls "$RUNTIME"/wayland-* 2>/dev/null | grep -v '\.lock$' | head -n1 || true)
    if [ -n "$sock" ] && [ -n "$display" ] && SWAYSOCK=$sock swaymsg -t get_version >/dev/null 2>&1; then break; fi
    sleep 0.02
  done
  SWAYSOCK=$sock swaymsg -t get_version >/dev/null 2>&1 || { echo "sway did not start (see $DIR/sway.log)" >&2; exit 1; }
  {
    echo "WAYLAND_DISPLAY=$display"
    echo "SWAYSOCK=$sock"
    echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  } >"$DIR/env"
  cat "$DIR/env"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
