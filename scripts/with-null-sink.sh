#!/usr/bin/env bash
# Runs COMMAND... with a private PulseAudio server whose only output is a null
# sink (the playback tests play into it and record its monitor); the server
# is stopped on the way out, whatever happens. Exits with COMMAND's code.
# Usage: scripts/with-null-sink.sh COMMAND [ARGUMENT...]
set -euo pipefail

runtime=$(mktemp -d)  # mode 700: the server's socket, pid file and log
stop_audio() {
  local pid
  pid=$(cat "$runtime/pulse/pid" 2>/dev/null || true)
  if [[ -n "$pid" ]] && kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$runtime"
}
trap stop_audio EXIT

audio_ready() { [[ "$(pactl get-default-sink 2>/dev/null)" == nullsink ]]; }
audio_failed() {
  echo "PulseAudio with the null sink did not start:" >&2
  cat "$runtime/pulse.log" >&2 || true
  exit 1
}
# norewinds: a sink that rewinds when a stream starts garbles what its monitor
# has already recorded; auth-anonymous: no cookie needed.
XDG_RUNTIME_DIR="$runtime" pulseaudio --daemonize=yes --system=no -n --exit-idle-time=-1 --disallow-exit=yes \
  --use-pid-file=yes --log-target="file:$runtime/pulse.log" \
  --load="module-native-protocol-unix auth-anonymous=1" \
  --load="module-null-sink sink_name=nullsink rate=48000 channels=2 norewinds=1" || audio_failed
export PULSE_SERVER="unix:$runtime/pulse/native" KELD_REQUIRE_AUDIO=1
for _ in $(seq 100); do audio_ready && break; sleep 0.1; done
audio_ready || audio_failed

"$@"
