# Saving a 10-minute file as `keld set` does costs at most 1.2 x copying it as
# cp does and flushing the copy as sync does (both whole processes; each save
# replaces the previous one's file).
source "$(dirname "$0")/common.sh"
source_file="$BENCH_FILES/sample600.wav"
copy="$BENCH_FILES/save-copy.wav"
saved="$BENCH_FILES/save-keld.wav"
trap 'rm -f "$copy" "$saved"' EXIT

measure --runs 9 \
  --cmd copy sh -c 'cp "$1" "$2" && sync "$2"' sh "$source_file" "$copy" \
  --cmd save sh -c '"$1" set "$2" --code BENCH -o "$3"' sh "$BENCH_BIN/keld" "$source_file" "$saved" || exit 1
# The last save must have written a file the checks accept.
"$BENCH_BIN/keld" info "$saved" >/dev/null || { echo "FAIL: the saved file is not accepted by keld info" >&2; exit 1; }
echo "Saving a 10-minute stereo file (fresh processes, page cache warm)"
show copy "cp FILE COPY && sync COPY (baseline)"
show save "keld set FILE --code BENCH -o SAVED"
verdict "save of a 10-minute file / (cp + sync)" "$(ratio "$(field save 2)" "$(field copy 2)")" 1.2
