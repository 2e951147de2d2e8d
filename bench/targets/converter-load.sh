# The converter's open of a file (keld_load_probe FILE: start-up, open, audio
# load until the load-finished event) costs, beyond the same start-up without
# a file (keld_load_probe alone), at most 1.5 x reading the file as cat does,
# for a 10-minute and a 23-minute file; and the probe's peak resident memory
# grows by at most 32 MiB from a 60 s file to a 23-minute one (the load keeps
# no copy of the file). All three programs are measured directly as whole
# processes (keld_proctime sends their output to /dev/null), page cache warm.
source "$(dirname "$0")/common.sh"
probe="$BENCH_BIN/keld_load_probe"
status=0

# load_ratio LABEL FILE: measures and shows the open of FILE against cat FILE;
# sets $ratio_value.
load_ratio() {
  measure --runs "$runs" \
    --cmd cat cat "$2" \
    --cmd none "$probe" \
    --cmd open "$probe" "$2" || exit 1
  echo "Opening the $1 file $(basename "$2") in the converter (fresh processes, page cache warm)"
  show cat "cat FILE (baseline)"
  show none "keld_load_probe (start-up alone)"
  show open "keld_load_probe FILE"
  ratio_value=$(awk -v open="$(field open 2)" -v none="$(field none 2)" -v cat="$(field cat 2)" \
    'BEGIN { printf "%.4f", (open - none) / cat }')
  echo "  (probe FILE - probe alone) / cat FILE: $ratio_value"
}

load_ratio 60-second "$BENCH_FILES/sample60.wav"
peak60=$(field open 5)
load_ratio 10-minute "$BENCH_FILES/sample600.wav"
verdict "open of a 10-minute file: (probe FILE - probe alone) / cat FILE" "$ratio_value" 1.5 || status=1
load_ratio 23-minute "$BENCH_FILES/sample1380.wav"
verdict "open of a 23-minute file: (probe FILE - probe alone) / cat FILE" "$ratio_value" 1.5 || status=1
peak1380=$(field open 5)
verdict "peak memory of the open, 23-minute file - 60 s file" \
  "$(awk -v a="$peak1380" -v b="$peak60" 'BEGIN { printf "%.2f", (a - b) / 1024 }')" 32 MiB || status=1
exit "$status"
