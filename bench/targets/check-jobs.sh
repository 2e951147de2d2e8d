# keld check of a folder of 256 two-second commercials uses both cores:
# --jobs 2 takes at most 1 / 1.7 of the time of --jobs 1 (whole processes).
source "$(dirname "$0")/common.sh"
folder="$BENCH_FILES/list256"
check='"$1" check --jobs "$3" "$2" >/dev/null; test $? -le 1'

measure --runs "${BENCH_RUNS:-7}" \
  --cmd jobs1 sh -c "$check" sh "$BENCH_BIN/keld" "$folder" 1 \
  --cmd jobs2 sh -c "$check" sh "$BENCH_BIN/keld" "$folder" 2 || exit 1
echo "Delivery check of a folder of 256 two-second files (fresh processes, page cache warm)"
show jobs1 "keld check --jobs 1 FOLDER (baseline)"
show jobs2 "keld check --jobs 2 FOLDER"
verdict "keld check --jobs 2 / --jobs 1 (256 files; 1/1.7 = 0.588)" \
  "$(ratio "$(field jobs2 2)" "$(field jobs1 2)")" 0.588
