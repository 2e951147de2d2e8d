# Listing a folder of 256 files as `keld list` does costs at most 3 x the
# least a listing can cost (keld_header_floor: open, read 4 KB and close each
# file), both whole processes; once with the page cache warm and once with
# the folder's files dropped from it before every run.
# The listing of an empty folder is shown too: the part of the command that
# does not depend on the files (process start-up).
source "$(dirname "$0")/common.sh"
folder="$BENCH_FILES/list256"
empty=$(mktemp -d)
trap 'rmdir "$empty"' EXIT

measure \
  --cmd floor "$BENCH_BIN/keld_header_floor" "$folder" \
  --cmd list "$BENCH_BIN/keld" list "$folder" \
  --cmd empty "$BENCH_BIN/keld" list "$empty" || exit 1
warm_floor=$(field floor 2)
warm_list=$(field list 2)
echo "Listing a folder of 256 files (fresh processes, page cache warm)"
show floor "keld_header_floor FOLDER (baseline)"
show list "keld list FOLDER"
show empty "keld list EMPTY-FOLDER (start-up only)"

measure --cold "$folder" \
  --cmd floor "$BENCH_BIN/keld_header_floor" "$folder" \
  --cmd list "$BENCH_BIN/keld" list "$folder" || exit 1
echo "The same with the folder's files dropped from the page cache before every run"
show floor "keld_header_floor FOLDER (baseline)"
show list "keld list FOLDER"

status=0
verdict "keld list / header floor, 256 files, warm" "$(ratio "$warm_list" "$warm_floor")" 3 || status=1
verdict "keld list / header floor, 256 files, cold" "$(ratio "$(field list 2)" "$(field floor 2)")" 3 || status=1
exit $status
