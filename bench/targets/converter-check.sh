# The converter's open of a 60-second file with its delivery check
# (keld_load_probe --check FILE: start-up, open, audio load and the check's
# result) costs at most 1.3 x the same open without the check
# (keld_load_probe --no-check FILE). Fresh processes, page cache warm.
source "$(dirname "$0")/common.sh"
probe="$BENCH_BIN/keld_load_probe"
file="$BENCH_FILES/sample60.wav"

measure \
  --cmd plain "$probe" --no-check "$file" \
  --cmd check "$probe" --check "$file" || exit 1
echo "Opening the 60-second file $(basename "$file") in the converter (fresh processes, page cache warm)"
show plain "keld_load_probe --no-check FILE (baseline)"
show check "keld_load_probe --check FILE (until the check's result)"
verdict "open with the check / open without it (60 s file)" "$(ratio "$(field check 2)" "$(field plain 2)")" 1.3
