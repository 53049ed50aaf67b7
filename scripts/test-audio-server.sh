#!/usr/bin/env bash
# A private PulseAudio server for the audio tests: one process, no D-Bus, in a fixed directory so
# that the tests can be pointed at it (PULSE_SERVER=unix:/tmp/murmurly-test-audio/run/native).
#   vmic      the default source: the monitor of the null sink vmic_sink, remapped - a virtual
#             microphone; play into it with  paplay --device=vmic_sink FILE
#   btmic     the same monitor, presented as a Bluetooth source (device.bus=bluetooth)
#   pipemic   16 kHz mono s16le samples written to run/mic.fifo, bit for bit; with no writer it
#             delivers nothing (a stalled microphone)
# Usage: test-audio-server.sh start|stop|status|env
set -euo pipefail
D=${MURMURLY_TEST_AUDIO_DIR:-/tmp/murmurly-test-audio}
export XDG_RUNTIME_DIR=$D/run HOME=$D/home PULSE_SERVER=unix:$D/run/native

stop() {
  if [ -f "$D/keepalive.pid" ]; then kill "$(cat "$D/keepalive.pid")" 2>/dev/null || true; fi
  if [ -d "$D/run" ]; then
    pulseaudio --kill 2>/dev/null || true   # reads $XDG_RUNTIME_DIR/pulse/pid
    for _ in $(seq 1 300); do [ -S "$D/run/native" ] || break; sleep 0.01; done
  fi
  rm -rf "$D"
}

case "${1:-}" in
start)
  stop  # a server left over from an interrupted run
  mkdir -p "$D/run" "$D/home"
  chmod 700 "$D/run"
  cat > "$D/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$D/run/native
load-module module-null-sink sink_name=vmic_sink rate=48000 channels=2 format=float32le sink_properties=device.description=VirtualMicSink
load-module module-remap-source master=vmic_sink.monitor source_name=vmic source_properties=device.description=VirtualMic
load-module module-remap-source master=vmic_sink.monitor source_name=btmic source_properties="device.description=VirtualHeadset device.bus=bluetooth"
load-module module-pipe-source source_name=pipemic file=$D/run/mic.fifo format=s16le rate=16000 channels=1
set-default-sink vmic_sink
set-default-source vmic
PA
  pulseaudio -D -n -F "$D/server.pa" --exit-idle-time=-1 --realtime=no --high-priority=no \
             --log-target=file:"$D/pulse.log" --use-pid-file=yes 2>>"$D/pulse.err"
  for _ in $(seq 1 500); do pactl info >/dev/null 2>&1 && break; sleep 0.01; done
  pactl info >/dev/null
  # Keep the null sink rendering in small blocks (else its monitor can go silent for up to 2 s).
  nohup pacat --playback --device=vmic_sink --latency-msec=20 --raw --format=s16le --rate=48000 \
        --channels=2 /dev/zero >/dev/null 2>&1 &
  echo $! > "$D/keepalive.pid"
  for _ in $(seq 1 500); do [ -n "$(pactl list short sink-inputs)" ] && break; sleep 0.01; done
  # The null sink is still inside its first 2 s block: a suspend/resume cycle restarts its clock.
  pactl suspend-sink vmic_sink 1
  pactl suspend-sink vmic_sink 0
  echo "export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR HOME=$HOME PULSE_SERVER=$PULSE_SERVER"
  ;;
stop) stop ;;
status) pulseaudio --check && pactl info | grep -E 'Server Name|Default Source' ;;
env) echo "export XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR HOME=$HOME PULSE_SERVER=$PULSE_SERVER" ;;
*) echo "usage: $0 start|stop|status|env" >&2; exit 2 ;;
esac
