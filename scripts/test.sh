#!/usr/bin/env bash
# Builds everything and runs the whole test suite. The playback tests get a
# private PulseAudio server whose only output is a null sink (they record its
# monitor); it is stopped on the way out, whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --with-tests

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

started=$SECONDS
ctest --test-dir build --output-on-failure -j"$(nproc)"
normal=$((SECONDS - started))

# The Debian package of this build: its files, lintian, and (as root) an
# install and purge with apt-get.
started=$SECONDS
scripts/package-test.sh
packaged=$((SECONDS - started))

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (gcc): every test, the programs the tests start included. Any report fails the
# run. Leaks are reported too, except those of the system libraries below ours
# (fonts, sound server, message bus, Qt's plugins), which free nothing at exit.
# KELD_SKIP_SANITIZERS=1 leaves this part out.
if [[ "${KELD_SKIP_SANITIZERS:-0}" != 1 ]]; then
  started=$SECONDS
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELD_SANITIZE=ON -DKELD_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan
  built=$((SECONDS - started))
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  started=$SECONDS
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600
  echo "Times: normal test run ${normal} s; package checks ${packaged} s; sanitizer build ${built} s, sanitizer test run $((SECONDS - started)) s"
fi
