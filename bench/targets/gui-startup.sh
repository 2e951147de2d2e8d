# The converter's start-up against a plain window's (fresh processes, the
# offscreen platform): its splash first paints within 2 x a plain window's
# first paint, and its main window (the splash's stay cut to nothing) within
# 3 x. The viewer's splash is shown beside them.
# Settings and the runtime folder are private to the run (the first of the
# warm-up runs writes the settings every measured run starts with); each
# probe makes its own runtime folder inside, so no run finds another's window.
source "$(dirname "$0")/common.sh"
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export QT_QPA_PLATFORM=offscreen HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home"

measure \
  --cmd trivial "$BENCH_BIN/keld_probe_trivial_window" \
  --cmd splash "$BENCH_BIN/keld_probe_converter_splash" \
  --cmd window "$BENCH_BIN/keld_probe_converter_window" \
  --cmd viewer "$BENCH_BIN/keld_probe_viewer_splash" || exit 1
echo "Start-up to a window's first paint (fresh processes, offscreen)"
show trivial "a plain window (baseline)"
show splash "keldconv: splash"
show window "keldconv: main window (no splash stay)"
show viewer "keldview: splash"
trivial=$(field trivial 2)
verdict "converter splash / plain window" "$(ratio "$(field splash 2)" "$trivial")" 2
splash_met=$?
verdict "converter main window / plain window" "$(ratio "$(field window 2)" "$trivial")" 3 && ((splash_met == 0))
