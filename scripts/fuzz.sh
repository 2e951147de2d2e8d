#!/usr/bin/env bash
# Fuzzes the load path and the save with libFuzzer for SECONDS (default 600).
# Usage: scripts/fuzz.sh [SECONDS] [extra libFuzzer flags...]
#
# Builds keld_load_fuzzer with clang (ASan + UBSan) in build-fuzz/, copies the
# seed corpus into fuzz/findings/corpus/ (kept between runs, git-ignored) and
# fuzzes it there. Crashes, leaks and timeouts land in fuzz/findings/artifacts/;
# the whole log is fuzz/findings/fuzz.log. Exits with libFuzzer's status.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELD_FUZZ=ON -DKELD_BUILD_TESTS=OFF -DKELD_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target keld_load_fuzzer

findings=fuzz/findings
mkdir -p "$findings/corpus" "$findings/artifacts"
cp -n fuzz/corpus/* "$findings/corpus/"

echo "Fuzzing for ${seconds} s; log in $findings/fuzz.log"
status=0
build-fuzz/bin/keld_load_fuzzer "$findings/corpus" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/keld.dict -artifact_prefix="$findings/artifacts/" -print_final_stats=1 "$@" \
  >"$findings/fuzz.log" 2>&1 || status=$?

# The last status line (executions, coverage, features, corpus) and the totals.
grep -E '^#[0-9]+' "$findings/fuzz.log" | tail -n 1 || true
grep -E '^(Done|stat::)' "$findings/fuzz.log" || true
if ((status != 0)); then
  grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz check failed|artifact_prefix|Test unit written)' "$findings/fuzz.log" || true
  echo "libFuzzer stopped with status $status: see $findings/fuzz.log and $findings/artifacts/" >&2
fi
exit "$status"
