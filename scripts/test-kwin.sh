#!/usr/bin/env bash
# A headless KDE Plasma session for the Wayland tests: kwin_wayland (virtual backend), a private
# session bus with the accessibility bus switched on, and the desktop portal with its KDE backend
# (global shortcuts), which the bus starts on demand. kwin runs as the caller (root is fine).
#   scripts/test-kwin.sh start   — starts everything (idempotent), writes $DIR/env and prints it
#   scripts/test-kwin.sh stop    — stops what start started
# The file capability of /usr/bin/kwin_wayland cannot be used in a container: a copy of the binary
# (it must keep its name) runs instead, with the permission checks switched off, as a real install
# grants them through Murmurly's desktop entry.
set -euo pipefail
DIR=${MURMURLY_TEST_KWIN_DIR:-/tmp/murmurly-test-kwin}
SOCKET=${MURMURLY_TEST_KWIN_SOCKET:-wl-murmurly-kwin}
RUNTIME=$DIR/runtime
export DBUS_SESSION_BUS_ADDRESS=unix:path=$DIR/bus
# shellcheck source=test-session-bus.sh
. "$(dirname "$0")/test-session-bus.sh"

alive() { [ -f "$DIR/$1.pid" ] && running "$(cat "$DIR/$1.pid")"; }

stop() {
  # The portals the bus started go with it.
  for name in portal-kde portal kwin dbus; do
    if alive "$name"; then
      pid=$(cat "$DIR/$name.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do running "$pid" || break; sleep 0.02; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$DIR/$name.pid"
  done
  rm -f "$DIR/bus" "$DIR/env"
  # The document portal's folder stays mounted until its process has noticed the bus is gone.
  for _ in $(seq 1 100); do mountpoint -q "$RUNTIME/doc" 2>/dev/null || break; sleep 0.02; done
  fusermount3 -u "$RUNTIME/doc" 2>/dev/null || true
  rm -rf "$RUNTIME" "$DIR/bus-run"
}

bus_name_pid() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '{print $2}'
}

start() {
  command -v kwin_wayland >/dev/null || { echo "test-kwin.sh: kwin_wayland is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  mkdir -p "$DIR"
  chmod 755 "$DIR"
  start_session_bus
  if ! alive kwin; then
    rm -rf "$RUNTIME"
    mkdir -p "$RUNTIME/bin"
    chmod 700 "$RUNTIME"
    cp /usr/bin/kwin_wayland "$RUNTIME/bin/kwin_wayland"
    # Murmurly's small windows never take the focus when they appear: the window rule the README
    # gives KDE users.
    mkdir -p "$RUNTIME/c"
    cat >"$RUNTIME/c/kwinrulesrc" <<'RULES'
[General]
count=1
rules=murmurly

[murmurly]
Description=Murmurly's pill, messages and transcript
wmclass=com.hushnote.app
wmclassmatch=1
title=^Murmurly (pill|message|transcript)$
titlematch=3
acceptfocus=false
acceptfocusrule=2
RULES
    env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$RUNTIME" HOME="$RUNTIME" \
      XDG_CONFIG_HOME="$RUNTIME/c" XDG_STATE_HOME="$RUNTIME/s" XDG_DATA_HOME="$RUNTIME/d" XDG_CACHE_HOME="$RUNTIME/k" \
      DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland \
      KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
      "$RUNTIME/bin/kwin_wayland" --virtual --width 1280 --height 800 --socket "$SOCKET" --no-lockscreen \
      >"$DIR/kwin.log" 2>&1 &
    echo $! >"$DIR/kwin.pid"
  fi
  for _ in $(seq 1 500); do
    [ -S "$RUNTIME/$SOCKET" ] && bus_name_pid org.kde.KWin >/dev/null && [ -n "$(bus_name_pid org.kde.KWin)" ] && break
    alive kwin || break
    sleep 0.02
  done
  [ -n "$(bus_name_pid org.kde.KWin)" ] || { echo "kwin did not start (see $DIR/kwin.log)" >&2; exit 1; }
  # The portals the bus starts on demand see the compositor.
  dbus-update-activation-environment XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=offscreen \
    WAYLAND_DISPLAY="$SOCKET" XDG_RUNTIME_DIR="$RUNTIME" HOME="$RUNTIME" XDG_CONFIG_HOME="$RUNTIME/c" \
    XDG_DATA_HOME="$RUNTIME/d" XDG_STATE_HOME="$RUNTIME/s" XDG_CACHE_HOME="$RUNTIME/k"
  # Started now rather than by the first caller, whose call would wait for them.
  for _ in $(seq 1 500); do
    dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
      org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.GlobalShortcuts string:version \
      >/dev/null 2>&1 && break
    sleep 0.05
  done
  bus_name_pid org.freedesktop.portal.Desktop >"$DIR/portal.pid" || true
  bus_name_pid org.freedesktop.impl.portal.desktop.kde >"$DIR/portal-kde.pid" || true
  [ -s "$DIR/portal.pid" ] || { echo "the desktop portal did not start (see $DIR/dbus.log)" >&2; exit 1; }
  {
    echo "WAYLAND_DISPLAY=$RUNTIME/$SOCKET"
    echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
    echo "XDG_CURRENT_DESKTOP=KDE"
  } >"$DIR/env"
  cat "$DIR/env"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
