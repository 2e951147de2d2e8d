# The delivery check of a 60-second stereo file (loudness with true peak,
# silence, every rule) as `keld check` does it takes less time than
# ffmpeg's ebur128 meter with true peak on the same file (both whole
# processes); the aim is half its time. keld check's peak memory for a file
# of 60 s and one of 23 minutes is shown beside: it stays flat with length.
source "$(dirname "$0")/common.sh"
file="$BENCH_FILES/sample60.wav"
long="$BENCH_FILES/sample1380.wav"
# keld check ends with 1 when the file breaks a rule: that still is a measurement.
check='"$1" check "$2" >/dev/null; test $? -le 1'

measure \
  --cmd ffmpeg ffmpeg -nostdin -nostats -loglevel error -i "$file" -af ebur128=peak=true -f null - \
  --cmd check sh -c "$check" sh "$BENCH_BIN/keld" "$file" || exit 1
long_report=$("$proctime" --runs 3 --cmd long sh -c "$check" sh "$BENCH_BIN/keld" "$long") || exit 1
echo "Delivery check of a 60-second stereo file (fresh processes, page cache warm)"
show ffmpeg "ffmpeg -i FILE -af ebur128=peak=true -f null - (baseline)"
show check "keld check FILE"
report=$long_report show long "keld check of a 23-minute file (memory: flat)"
verdict "keld check / ffmpeg ebur128 (60 s file)" "$(ratio "$(field check 2)" "$(field ffmpeg 2)")" 1.0
