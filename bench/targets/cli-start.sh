# Asking keld for a file's summary costs at most 2 x asking sox for it: both
# are fresh processes, so what is measured is mostly what each program loads
# before it reads the file. keld waveform of the 10-minute file is shown
# alongside (no limit) to see what drawing and PNG encoding cost.
source "$(dirname "$0")/common.sh"
sample="$BENCH_FILES/sample60.wav"
long="$BENCH_FILES/sample600.wav"
picture="$BENCH_FILES/cli-start-waveform.png"
trap 'rm -f "$picture"' EXIT

measure --warmup 3 \
  --cmd sox sox --i "$sample" \
  --cmd info "$BENCH_BIN/keld" info --json "$sample" \
  --cmd waveform "$BENCH_BIN/keld" waveform "$long" -o "$picture" || exit 1
echo "Starting the keld command (fresh processes, page cache warm)"
show sox "sox --i sample60.wav (baseline)"
show info "keld info --json sample60.wav"
show waveform "keld waveform sample600.wav -o PNG"
verdict "keld info / sox --i of a 60-s file" "$(ratio "$(field info 2)" "$(field sox 2)")" 2
