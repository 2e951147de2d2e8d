#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
# (gcc) into build-asan/ and runs every test there, the programs the tests
# start included; the playback tests play into a private null sink. Any report
# fails the run. Leaks are reported too, except those of the system libraries
# below ours (fonts, sound server, message bus, Qt's plugins), which free
# nothing at exit. Takes about half an hour on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --with-tests --no-build

started=$SECONDS
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELD_SANITIZE=ON -DKELD_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan
built=$((SECONDS - started))

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
started=$SECONDS
scripts/with-null-sink.sh ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600
echo "Times: sanitizer build ${built} s, sanitizer test run $((SECONDS - started)) s"
