#!/usr/bin/env bash
# A headless GNOME session for the Wayland tests: mutter (headless, one virtual monitor, no
# XWayland), a private system bus (mutter aborts without one) and a private session bus with the
# accessibility bus switched on. mutter runs as the caller, root included.
# With MURMURLY_TEST_GNOME_SHELL=1 the compositor is gnome-shell instead, with the desktop portal
# (xdg-desktop-portal-gnome) on the session bus, screenshots allowed in its permission store (the
# answer a user gives once) and a Pictures folder the portal's screenshots land in.
#   scripts/test-gnome.sh start   — starts everything (idempotent), writes $DIR/env and prints it
#   scripts/test-gnome.sh stop    — stops what start started
set -euo pipefail
DIR=${MURMURLY_TEST_GNOME_DIR:-/tmp/murmurly-test-gnome}
DISPLAY_NAME=${MURMURLY_TEST_GNOME_DISPLAY:-wl-murmurly-gnome}
SHELL_MODE=${MURMURLY_TEST_GNOME_SHELL:-0}
RUNTIME=$DIR/runtime
export DBUS_SESSION_BUS_ADDRESS=unix:path=$DIR/bus
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$DIR/sysbus

# shellcheck source=test-session-bus.sh
. "$(dirname "$0")/test-session-bus.sh"

alive() { [ -f "$DIR/$1.pid" ] && running "$(cat "$DIR/$1.pid")"; }

stop() {
  local pids=()
  for name in mutter gnome-shell dbus sysbus; do
    if alive "$name"; then
      pids+=("$(cat "$DIR/$name.pid")")
      kill "${pids[-1]}" 2>/dev/null || true
    fi
    rm -f "$DIR/$name.pid"
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 100); do running "$pid" || break; sleep 0.02; done
  done
  rm -f "$DIR/bus" "$DIR/sysbus" "$DIR/env"
  # The document portal's folder stays mounted until its process has noticed the bus is gone.
  for _ in $(seq 1 100); do mountpoint -q "$RUNTIME/doc" 2>/dev/null || break; sleep 0.02; done
  fusermount3 -u "$RUNTIME/doc" 2>/dev/null || true
  rm -rf "$RUNTIME" "$DIR/bus-run"
}

# The system bus is a second session-type bus: mutter only needs one to be there.
start_system_bus() {
  if alive sysbus; then return; fi
  rm -f "$DIR/sysbus"
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="$DBUS_SYSTEM_BUS_ADDRESS" --nofork \
    --nopidfile >"$DIR/sysbus.log" 2>&1 &
  echo $! >"$DIR/sysbus.pid"
  for _ in $(seq 1 200); do [ -S "$DIR/sysbus" ] && break; sleep 0.02; done
}

# The portals the bus starts see the session's display and folders; screenshots are allowed for
# programs outside a sandbox (app id ""), as after the user's first "Allow".
start_portal_environment() {
  command -v gnome-shell >/dev/null && [ -x /usr/libexec/xdg-desktop-portal-gnome ] ||
    { echo "test-gnome.sh: gnome-shell or xdg-desktop-portal-gnome is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  mkdir -p "$RUNTIME/c" "$RUNTIME/Pictures"
  echo 'XDG_PICTURES_DIR="$HOME/Pictures"' >"$RUNTIME/c/user-dirs.dirs"
  dbus-update-activation-environment XDG_CURRENT_DESKTOP=GNOME WAYLAND_DISPLAY="$RUNTIME/$DISPLAY_NAME" \
    XDG_RUNTIME_DIR="$RUNTIME" HOME="$RUNTIME" XDG_CONFIG_HOME="$RUNTIME/c" XDG_STATE_HOME="$RUNTIME/s" \
    XDG_DATA_HOME="$RUNTIME/d" XDG_CACHE_HOME="$RUNTIME/k" GSETTINGS_BACKEND=memory
  dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
    /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.SetPermission \
    string:screenshot boolean:true string:screenshot string: array:string:yes >/dev/null
}

start() {
  command -v mutter >/dev/null || { echo "test-gnome.sh: mutter is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  mkdir -p "$DIR" "$RUNTIME"
  chmod 700 "$RUNTIME"
  start_system_bus
  start_session_bus
  local compositor=mutter
  if [ "$SHELL_MODE" = 1 ]; then
    compositor=gnome-shell
    start_portal_environment
  fi
  if ! alive "$compositor"; then
    env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$RUNTIME" HOME="$RUNTIME" \
      XDG_CONFIG_HOME="$RUNTIME/c" XDG_STATE_HOME="$RUNTIME/s" XDG_DATA_HOME="$RUNTIME/d" XDG_CACHE_HOME="$RUNTIME/k" \
      DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" \
      GSETTINGS_BACKEND=memory XDG_CURRENT_DESKTOP=GNOME \
      "$compositor" --headless --wayland --no-x11 --wayland-display="$DISPLAY_NAME" --virtual-monitor 1280x800 \
      >"$DIR/$compositor.log" 2>&1 &
    echo $! >"$DIR/$compositor.pid"
  fi
  for _ in $(seq 1 250); do
    [ -S "$RUNTIME/$DISPLAY_NAME" ] && dbus-send --session --print-reply --dest=org.gnome.Mutter.RemoteDesktop \
      /org/gnome/Mutter/RemoteDesktop org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && break
    sleep 0.02
  done
  [ -S "$RUNTIME/$DISPLAY_NAME" ] || { echo "$compositor did not start (see $DIR/$compositor.log)" >&2; exit 1; }
  {
    echo "WAYLAND_DISPLAY=$RUNTIME/$DISPLAY_NAME"
    echo "XDG_CURRENT_DESKTOP=GNOME"
    echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  } >"$DIR/env"
  cat "$DIR/env"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
