# Shared by the whole-process target scripts, which bench/compare.sh runs with
#   BENCH_BIN    the folder of the built programs (keld, keldconv, keld_proctime, ...)
#   BENCH_FILES  the folder that keld_bench_files filled (sample60.wav,
#                sample600.wav, sample1380.wav, list256/)
#   BENCH_RUNS   runs per command (default 15)
# A target script prints its measurements, then one line
#   "Target: WHAT ... RATIO x (limit LIMIT)  PASS|FAIL"
# and exits 0 when the target is met, 1 when it is not or a measurement failed.

proctime="$BENCH_BIN/keld_proctime"
runs=${BENCH_RUNS:-15}

# measure [keld_proctime options] --cmd NAME PROGRAM ARGS... : runs
# keld_proctime and stores its report in $report; fails when a command failed.
measure() {
  report=$("$proctime" --runs "$runs" "$@") || {
    echo "$report"
    echo "FAIL: a measured command failed (see above)" >&2
    return 1
  }
}

# field NAME COLUMN: one column of the report's line NAME
# (2 median us, 3 fastest us, 4 slowest us, 5 median peak memory KiB).
field() {
  awk -v name="$1" -v column="$2" '$1 == name { print $column }' <<<"$report"
}

# show NAME LABEL: prints a measured command's median and spread in ms, and
# its peak resident memory.
show() {
  awk -v name="$1" -v label="$2" '$1 == name {
    printf "  %-52s %8.2f ms  (%.2f .. %.2f)  peak %6.1f MiB\n", label, $2 / 1000, $3 / 1000, $4 / 1000, $5 / 1024
  }' <<<"$report"
}

# verdict WHAT VALUE LIMIT [UNIT]: prints the target line, VALUE against
# LIMIT (met when VALUE <= LIMIT), and returns 0 when met.
verdict() {
  awk -v what="$1" -v value="$2" -v limit="$3" -v unit="${4:-x}" 'BEGIN {
    ok = value <= limit
    printf "Target: %s  %.2f %s (limit %s)  %s\n", what, value, unit, limit, ok ? "PASS" : "FAIL"
    exit ok ? 0 : 1
  }'
}

# ratio A B: A / B
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'
}
