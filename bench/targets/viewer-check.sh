# The delivery check never delays the viewer's list, and costs little once
# the files are in the check cache: inside one process (keld_viewer_check_probe,
# the viewer's session without a window, runs interleaved), for the folder of
# 256 files,
#   - a new session's scan and list with a cache that holds none of the files,
#     up to the list shown (the check runs behind it), costs at most 1.1 x the
#     scan alone, as the list was made before the check came in;
#   - a new session's scan and list with every file in the cache, up to every
#     file's result shown, and the rescan of a session that has them, each
#     cost at most 20 ms more than the scan alone.
source "$(dirname "$0")/common.sh"
folder="$BENCH_FILES/list256"

report=$("$BENCH_BIN/keld_viewer_check_probe" "$folder" "$runs") || {
  echo "$report"
  echo "FAIL: keld_viewer_check_probe failed (see above)" >&2
  exit 1
}
# line NAME LABEL: a measurement's median and spread in ms.
line() {
  awk -v name="$1" -v label="$2" '$1 == name {
    printf "  %-62s %8.2f ms  (%.2f .. %.2f)\n", label, $2 / 1000, $3 / 1000, $4 / 1000
  }' <<<"$report"
}
echo "The viewer's list of 256 files with the delivery check ($runs runs in one process, page cache warm)"
line first-check "first check of every file, cache empty (once)"
line scan "drive and folder scan alone (baseline: the list before the check)"
line list "new session: scan and list shown, none of the files cached"
line cached "new session: scan, list and every result shown, all cached"
line rescan "rescan of a session with every result"

scan=$(field scan 2)
status=0
verdict "list shown with the check / scan alone, 256 files" "$(ratio "$(field list 2)" "$scan")" 1.1 || status=1
verdict "every result shown from the cache - scan alone, 256 files" \
  "$(awk -v a="$(field cached 2)" -v b="$scan" 'BEGIN { printf "%.2f", (a - b) / 1000 }')" 20 ms || status=1
verdict "rescan with every result - scan alone, 256 files" \
  "$(awk -v a="$(field rescan 2)" -v b="$scan" 'BEGIN { printf "%.2f", (a - b) / 1000 }')" 20 ms || status=1
exit $status
