# A private PulseAudio server with a null sink, for the playback tests. Sourced by test.sh:
#   tessaly_pulse_start   starts it, points PULSE_SERVER (and XDG_RUNTIME_DIR, HOME) at it, and
#                         keeps a low-latency recorder on the sink's monitor, so that new
#                         streams start at once instead of up to 2 s late
#   tessaly_pulse_stop    ends both
TESSALY_PULSE_DIR=""
TESSALY_PULSE_PID=""
TESSALY_PAREC_PID=""

tessaly_pulse_start() {
  if ! command -v pulseaudio >/dev/null || ! command -v parec >/dev/null; then
    echo "no pulseaudio here: the playback tests skip"
    return 0
  fi
  TESSALY_PULSE_DIR="$(mktemp -d /tmp/tessaly-pulse.XXXXXX)"
  mkdir -p "$TESSALY_PULSE_DIR/runtime" "$TESSALY_PULSE_DIR/home"
  chmod 700 "$TESSALY_PULSE_DIR/runtime"
  cat >"$TESSALY_PULSE_DIR/default.pa" <<PA
load-module module-null-sink sink_name=tessaly_null rate=44100 channels=2
set-default-sink tessaly_null
load-module module-native-protocol-unix auth-anonymous=1 socket=$TESSALY_PULSE_DIR/native
PA
  export XDG_RUNTIME_DIR="$TESSALY_PULSE_DIR/runtime" HOME="$TESSALY_PULSE_DIR/home"
  export PULSE_SERVER="unix:$TESSALY_PULSE_DIR/native"
  pulseaudio -n -F "$TESSALY_PULSE_DIR/default.pa" --exit-idle-time=-1 --daemonize=no \
    --use-pid-file=no --log-target=file:"$TESSALY_PULSE_DIR/pulse.log" </dev/null >/dev/null 2>&1 &
  TESSALY_PULSE_PID=$!
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  pactl info >/dev/null 2>&1 || { echo "the test sound server did not start"; return 1; }
  parec --latency-msec=10 -d tessaly_null.monitor >/dev/null 2>&1 </dev/null &
  TESSALY_PAREC_PID=$!
  # The idle sink rendered ahead before the recorder came; wait until real time catches up.
  for _ in $(seq 1 60); do
    latency=$(pactl list sinks | sed -n 's/^\s*Latency: \([0-9]*\) usec.*/\1/p' | head -n 1)
    [ -n "$latency" ] && [ "$latency" -lt 50000 ] && break
    sleep 0.05
  done
  export TESSALY_TEST_SINK=tessaly_null
}

tessaly_pulse_stop() {
  [ -n "$TESSALY_PAREC_PID" ] && kill "$TESSALY_PAREC_PID" 2>/dev/null && wait "$TESSALY_PAREC_PID" 2>/dev/null
  [ -n "$TESSALY_PULSE_PID" ] && kill "$TESSALY_PULSE_PID" 2>/dev/null && wait "$TESSALY_PULSE_PID" 2>/dev/null
  [ -n "$TESSALY_PULSE_DIR" ] && rm -rf "$TESSALY_PULSE_DIR"
  TESSALY_PULSE_PID="" TESSALY_PAREC_PID="" TESSALY_PULSE_DIR=""
  return 0
}
