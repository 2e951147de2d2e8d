#!/usr/bin/env bash
# Runs the benchmarks once and shows the speed targets as ratios against
# baselines measured in the same run, with PASS or FAIL:
#   1. the energy data of a 60 s stereo file costs at most 1.5 x a plain read
#      of the file into memory;
#   2. loading a file's summary costs under 1 ms (median);
#   3. saving a 60 s stereo file as keld set does costs at most 2 x copying it
#      as cp does and flushing the copy to disk as sync FILE does;
#   4. the converter's load of a 60 s stereo file (read, parse, energy data on
#      its worker, end on the GUI thread) costs at most 2 x a plain read of the
#      file on a worker thread;
#   5. a full redraw of the 731 x 155 waveform panel of a 60 s file takes under
#      2 ms (median);
# and reports the intervals of the 30 ms position timer during playback.
# Usage: bench/compare.sh [--build-dir DIR] [benchmark options...]
#   DIR defaults to build (where scripts/setup.sh builds); further options go
#   to keld_bench, e.g. --benchmark_repetitions=30.
# Exit code: 0 all targets met, 1 a target missed or a benchmark failed,
# 2 the benchmark program is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
if [[ "${1:-}" == "--build-dir" ]]; then
  build_dir=${2:?--build-dir needs a folder}
  shift 2
fi
bench="$build_dir/bin/keld_bench"
audio_bench="$build_dir/bin/keld_audio_bench"
for program in "$bench" "$audio_bench"; do
  if [[ ! -x "$program" ]]; then
    echo "error: $program not found; build the project first (scripts/setup.sh)" >&2
    exit 2
  fi
done

csv=$(mktemp)
audio_csv=$(mktemp)
audio_out=$(mktemp)
trap 'rm -f "$csv" "$audio_csv" "$audio_out"' EXIT
"$bench" --benchmark_report_aggregates_only=true --benchmark_out="$csv" --benchmark_out_format=csv "$@"
echo
"$audio_bench" --benchmark_report_aggregates_only=true --benchmark_out="$audio_csv" --benchmark_out_format=csv "$@" \
  | tee "$audio_out"
echo

# Median wall-clock time of each benchmark of a CSV report in microseconds,
# one "NAME TIME" per line; a benchmark that reported an error gets "NAME error".
medians_of() {
  awk -F, '
  /^"BM_/ {
    name = $1; gsub(/"/, "", name)
    base = name; sub(/\/.*/, "", base)
    if ($9 == "true") { print base, "error"; next }
    if (name !~ /_median$/) next
    scale = ($5 == "ns") ? 0.001 : ($5 == "ms") ? 1000 : ($5 == "s") ? 1000000 : 1
    printf "%s %.3f\n", base, $3 * scale
  }' "$1"
}
medians=$(medians_of "$csv")
audio_medians=$(medians_of "$audio_csv")

median_of() {
  awk -v want="$1" '$1 == want { print $2; exit }' <<<"${2:-$medians}"
}

read_us=$(median_of BM_ReadFile)
build_us=$(median_of BM_BuildEnergyFromFile)
whole_us=$(median_of BM_ReadAndBuildEnergy)
command_us=$(median_of BM_EnergyFromFile)
memory_us=$(median_of BM_BuildEnergyInMemory)
stat_us=$(median_of BM_StatOpenClose)
first4k_us=$(median_of BM_ReadFirst4K)
load_us=$(median_of BM_LoadSummary)
copy_us=$(median_of BM_CopyAndSync)
save_us=$(median_of BM_SaveKeldFile)
plain_us=$(median_of BM_ReadFile "$audio_medians")
worker_read_us=$(median_of BM_ReadFileOnWorker "$audio_medians")
load_worker_us=$(median_of BM_LoadOnWorker "$audio_medians")
fill_us=$(median_of BM_FillStrips "$audio_medians")
redraw_us=$(median_of BM_RedrawPanel "$audio_medians")

for value in "$read_us" "$build_us" "$whole_us" "$command_us" "$memory_us" "$stat_us" "$first4k_us" "$load_us" \
             "$copy_us" "$save_us" "$plain_us" "$worker_read_us" "$load_worker_us" "$fill_us" "$redraw_us"; do
  if [[ -z "$value" || "$value" == error ]]; then
    echo "FAIL: a benchmark did not run or reported an error (median missing); see the output above" >&2
    exit 1
  fi
done

grep -A1 '^Position timer' "$audio_out" || echo "Position timer: no report"
awk -v read="$read_us" -v build="$build_us" -v whole="$whole_us" -v command="$command_us" -v memory="$memory_us" \
    -v stat="$stat_us" -v first4k="$first4k_us" -v load="$load_us" -v copy="$copy_us" -v save="$save_us" \
    -v plain="$plain_us" -v wread="$worker_read_us" -v wload="$load_worker_us" -v fill="$fill_us" -v redraw="$redraw_us" '
  function verdict(ok) { return ok ? "PASS" : "FAIL" }
  BEGIN {
    ratio1 = build / read
    ratio1full = command / read
    ok1 = ratio1 <= 1.5
    ok2 = load < 1000
    ratio3 = save / copy
    ok3 = ratio3 <= 2
    printf "Target 1: energy data of a 60 s stereo 48 kHz 16-bit file at most 1.5 x a plain read (medians)\n"
    printf "  plain read of the file into memory (baseline)   %9.1f us\n", read
    printf "  energy data built while the file is read        %9.1f us  = %.2f x the read  %s\n", build, ratio1, verdict(ok1)
    printf "  with the summary load first, as keld energy     %9.1f us  = %.2f x the read  (%s at 1.5 x)\n", command, ratio1full, verdict(ratio1full <= 1.5)
    printf "  whole file read first, then BuildEnergyData     %9.1f us  = %.2f x the read\n", whole, whole / read
    printf "  BuildEnergyData alone, samples in memory        %9.1f us\n", memory
    printf "Target 2: loading the summary of a 60 s file under 1 ms (median)\n"
    printf "  stat() + open() + close() (baseline)            %9.1f us\n", stat
    printf "  open() + read of the first 4 KB + close()       %9.1f us\n", first4k
    printf "  LoadKeldFile                                    %9.1f us  = %.1f x stat+open+close, %.1f x the 4 KB read  %s\n", load, load / stat, load / first4k, verdict(ok2)
    printf "Target 3: saving a 60 s stereo 48 kHz 16-bit file at most 2 x cp + sync of the file (medians)\n"
    printf "  cp FILE COPY, then sync COPY (baseline)         %9.1f us\n", copy
    printf "  keld set FILE -o SAVED over the last SAVED      %9.1f us  = %.2f x cp + sync  %s\n", save, ratio3, verdict(ok3)
    ratio4 = wload / wread
    ok4 = ratio4 <= 2
    ok5 = redraw < 2000
    printf "Target 4: the converter load of a 60 s stereo file at most 2 x a plain read on a worker thread (medians)\n"
    printf "  plain read of the file into memory              %9.1f us\n", plain
    printf "  the same read on a worker thread (baseline)     %9.1f us\n", wread
    printf "  StartLoading until the load-finished event      %9.1f us  = %.2f x the worker read  %s  (%.2f x the plain read)\n", wload, ratio4, verdict(ok4), wload / plain
    printf "Target 5: a full redraw of the 731 x 155 waveform panel of a 60 s file under 2 ms (median)\n"
    printf "  filling both strips, nothing drawn (baseline)   %9.1f us\n", fill
    printf "  TWavPanel::DrawWaveform at zoom 1               %9.1f us  = %.0f x the fill  %s\n", redraw, redraw / fill, verdict(ok5)
    printf "In words: building the energy data costs %.2f times a plain read of the file (target at most 1.5); ", ratio1
    printf "loading a summary takes %.1f us, %.1f times a stat+open+close of the file (target under 1000 us); ", load, load / stat
    printf "saving a file costs %.2f times copying it and flushing the copy to disk (target at most 2); ", ratio3
    printf "the converter loads a file in %.2f times a plain read on a worker (target at most 2); ", ratio4
    printf "a waveform redraw takes %.0f us (target under 2000 us).\n", redraw
    printf "Result: %s\n", verdict(ok1 && ok2 && ok3 && ok4 && ok5)
    exit (ok1 && ok2 && ok3 && ok4 && ok5) ? 0 : 1
  }'
