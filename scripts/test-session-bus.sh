# Sourced by the Wayland test sessions (test-sway.sh, test-kwin.sh, test-gnome.sh): a private session bus at
# $DBUS_SESSION_BUS_ADDRESS (a socket at $DIR/bus), with the accessibility bus switched on.
# Needs DIR and the caller's `alive` (whether the process of $DIR/NAME.pid runs).
# A process that has ended but was not reaped yet (its parent is gone) counts as ended.
running() { kill -0 "$1" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

start_session_bus() {
  if ! alive dbus; then
    rm -f "$DIR/bus"
    # The accessibility bus it starts keeps its socket under the runtime folder (else in ~/.cache,
    # where every other test session's would replace it).
    mkdir -p "$DIR/bus-run"
    chmod 700 "$DIR/bus-run"
    XDG_RUNTIME_DIR="$DIR/bus-run" \
      dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile >"$DIR/dbus.log" 2>&1 &
    echo $! >"$DIR/dbus.pid"
    for _ in $(seq 1 200); do [ -S "$DIR/bus" ] && break; sleep 0.02; done
  fi
  for _ in $(seq 1 200); do
    A=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null) \
      && [ -n "$A" ] && break
    sleep 0.02
  done
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
}
