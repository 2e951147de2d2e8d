#!/usr/bin/env bash
# Runs the benchmarks once and shows every speed and memory target as a ratio
# against a baseline measured in the same run, with PASS or FAIL.
#
# In-process micro-benchmarks (Google Benchmark, medians of repetitions):
#   - the energy data of a 60 s stereo file costs at most 1.5 x a plain read
#     of the file into memory;
#   - loading a file's summary costs under 1 ms;
#   - a full redraw of the 731 x 155 waveform panel of a 60 s file takes
#     under 2 ms;
#   and, shown without a target, the delivery check's measurement of a 60 s
#   file on one and two threads and the intervals of the 30 ms position timer during playback.
# Whole fresh processes, as a user pays for them (bench/targets/*.sh, each
# against its baseline, interleaved; median and the spread of the runs):
#   the converter's load, the folder listing, keld's start-up, the save,
#   the GUI start-up.
#
# Usage: bench/compare.sh [--build-dir DIR] [--runs N] [benchmark options...]
#   DIR defaults to build (where scripts/setup.sh builds); N is the number of
#   runs of each whole-process measurement (default 15); further options go to
#   the micro-benchmark programs, e.g. --benchmark_repetitions=30.
# Exit code: 0 all targets met, 1 a target missed or a benchmark failed,
# 2 a benchmark program is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
runs=15
while (($# > 0)); do
  case "$1" in
    --build-dir) build_dir=${2:?--build-dir needs a folder}; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    *) break ;;
  esac
done
bin="$build_dir/bin"
for program in keld_bench keld_audio_bench keld_proctime keld_bench_files keld_header_floor keld; do
  if [[ ! -x "$bin/$program" ]]; then
    echo "error: $bin/$program not found; build the project first (scripts/setup.sh)" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
csv="$work/bench.csv"
audio_csv="$work/audio.csv"
audio_out="$work/audio.out"
files="$work/files"
mkdir "$files"
"$bin/keld_bench_files" "$files"

"$bin/keld_bench" --benchmark_display_aggregates_only=true --benchmark_out="$csv" --benchmark_out_format=csv "$@"
echo
"$bin/keld_audio_bench" --benchmark_display_aggregates_only=true --benchmark_out="$audio_csv" \
  --benchmark_out_format=csv "$@" | tee "$audio_out"
echo

# Median and spread (fastest .. slowest repetition) of each benchmark of a
# CSV report in microseconds: "NAME MEDIAN MIN MAX" per line; a benchmark
# that reported an error gets "NAME error".
summaries_of() {
  awk -F, '
  /^"BM_/ {
    name = $1; gsub(/"/, "", name)
    base = name; sub(/\/.*/, "", base)
    if ($9 == "true") { error[base] = 1; next }
    scale = ($5 == "ns") ? 0.001 : ($5 == "ms") ? 1000 : ($5 == "s") ? 1000000 : 1
    value = $3 * scale
    if (name ~ /_median$/) median[base] = value
    else if (name !~ /_(mean|stddev|cv)$/) {
      if (!(base in low) || value < low[base]) low[base] = value
      if (!(base in high) || value > high[base]) high[base] = value
    }
  }
  END {
    for (b in error) print b, "error"
    for (b in median) printf "%s %.3f %.3f %.3f\n", b, median[b], (b in low) ? low[b] : median[b], (b in high) ? high[b] : median[b]
  }' "$1"
}
summaries="$(summaries_of "$csv"; summaries_of "$audio_csv")"
for name in BM_ReadFile BM_BuildEnergyFromFile BM_EnergyFromFile BM_StatOpenClose BM_ReadFirst4K BM_LoadSummary \
            BM_MeasureSpan1Thread BM_MeasureSpan2Threads BM_FillStrips BM_RedrawPanel; do
  if ! awk -v want="$name" '$1 == want && $2 != "error" { found = 1 } END { exit !found }' <<<"$summaries"; then
    echo "FAIL: $name did not run or reported an error; see the output above" >&2
    exit 1
  fi
done

grep -q '^Position timer' "$audio_out" || echo "Position timer: no report"
target_lines="$work/targets"
failed=0
awk -v summaries="$summaries" '
  function verdict(ok) { return ok ? "PASS" : "FAIL" }
  function line(name, label) {
    printf "  %-52s %9.1f us  (%.1f .. %.1f)\n", label, median[name], low[name], high[name]
  }
  BEGIN {
    n = split(summaries, rows, "\n")
    for (i = 1; i <= n; ++i) {
      split(rows[i], f, " ")
      median[f[1]] = f[2]; low[f[1]] = f[3]; high[f[1]] = f[4]
    }
    print "Energy data of a 60 s stereo file (in-process, medians of repetitions)"
    line("BM_ReadFile", "plain read of the file into memory (baseline)")
    line("BM_BuildEnergyFromFile", "energy data built while the file is read")
    line("BM_EnergyFromFile", "with the summary load first, as keld energy")
    ratio = median["BM_BuildEnergyFromFile"] / median["BM_ReadFile"]
    printf "Target: energy data / plain read  %.2f x (limit 1.5)  %s\n", ratio, verdict(ratio <= 1.5)
    bad += ratio > 1.5
    print "Summary of a 60 s file (in-process)"
    line("BM_StatOpenClose", "stat() + open() + close() (baseline)")
    line("BM_ReadFirst4K", "open() + read of the first 4 KB + close()")
    line("BM_LoadSummary", "LoadKeldFile")
    load = median["BM_LoadSummary"]
    printf "Target: summary load  %.1f us (limit 1000 us; %.1f x stat+open+close)  %s\n", load,
           load / median["BM_StatOpenClose"], verdict(load < 1000)
    bad += load >= 1000
    print "The delivery check'"'"'s measurement of a 60 s stereo file in memory (in-process)"
    line("BM_MeasureSpan1Thread", "loudness, true peak, silence and curve, one thread")
    line("BM_MeasureSpan2Threads", "the same on two threads")
    print "Waveform panel of a 60 s file, 731 x 155 (in-process)"
    line("BM_FillStrips", "filling both strips, nothing drawn (baseline)")
    line("BM_RedrawPanel", "WaveformPanel::DrawWaveform at zoom 1")
    redraw = median["BM_RedrawPanel"]
    printf "Target: waveform redraw  %.0f us (limit 2000 us; %.0f x the fill)  %s\n", redraw,
           redraw / median["BM_FillStrips"], verdict(redraw < 2000)
    bad += redraw >= 2000
    exit bad > 0
  }' | tee "$target_lines" || failed=1
echo

for script in bench/targets/*.sh; do
  [[ "$(basename "$script")" == common.sh ]] && continue
  BENCH_BIN="$bin" BENCH_FILES="$files" BENCH_RUNS="$runs" bash "$script" | tee -a "$target_lines" || failed=1
  echo
done

echo "Targets:"
grep '^Target:' "$target_lines" | sed 's/^Target: /  /'
if ((failed)); then
  echo "Result: FAIL"
  exit 1
fi
echo "Result: PASS"
