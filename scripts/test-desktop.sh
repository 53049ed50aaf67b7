#!/usr/bin/env bash
# A headless desktop for the desktop tests: Xvfb on a fixed display, a private session bus at a
# fixed address, the accessibility bus (activated through D-Bus and switched on) and a window
# manager, so that _NET_ACTIVE_WINDOW exists.
#   scripts/test-desktop.sh start   — starts everything (idempotent), prints the environment
#   scripts/test-desktop.sh stop    — stops what start started
# Tests point at it with DISPLAY=:97 DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/murmurly-test-desktop/bus
# (another slot: MURMURLY_TEST_DISPLAY_NUMBER and MURMURLY_TEST_DESKTOP_DIR, set by the build).
set -euo pipefail
DIR=${MURMURLY_TEST_DESKTOP_DIR:-/tmp/murmurly-test-desktop}
DISPNUM=${MURMURLY_TEST_DISPLAY_NUMBER:-97}
export DISPLAY=:$DISPNUM
export DBUS_SESSION_BUS_ADDRESS=unix:path=$DIR/bus
export XDG_RUNTIME_DIR=$DIR/runtime

alive() { [ -f "$DIR/$1.pid" ] && kill -0 "$(cat "$DIR/$1.pid")" 2>/dev/null; }

stop() {
  for name in wm dbus xvfb; do
    if alive "$name"; then kill "$(cat "$DIR/$name.pid")" 2>/dev/null || true; fi
    rm -f "$DIR/$name.pid"
  done
  rm -f "$DIR/bus"
}

start() {
  mkdir -p "$DIR" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  if ! alive xvfb; then
    rm -f "/tmp/.X${DISPNUM}-lock" "/tmp/.X11-unix/X${DISPNUM}"
    Xvfb ":$DISPNUM" -screen 0 1280x800x24 -nolisten tcp -noreset >"$DIR/xvfb.log" 2>&1 &
    echo $! >"$DIR/xvfb.pid"
  fi
  for _ in $(seq 1 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start (see $DIR/xvfb.log)" >&2; exit 1; }
  if ! alive dbus; then
    rm -f "$DIR/bus"
    dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile >"$DIR/dbus.log" 2>&1 &
    echo $! >"$DIR/dbus.pid"
    for _ in $(seq 1 200); do [ -S "$DIR/bus" ] && break; sleep 0.02; done
  fi
  # Asking org.a11y.Bus for its address activates at-spi-bus-launcher through D-Bus (starting it by
  # hand races with that activation).
  for _ in $(seq 1 200); do
    A=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null) \
      && [ -n "$A" ] && break
    sleep 0.02
  done
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
  if ! alive wm; then
    matchbox-window-manager -use_titlebar no >"$DIR/wm.log" 2>&1 &
    echo $! >"$DIR/wm.pid"
  fi
  echo "DISPLAY=$DISPLAY"
  echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
