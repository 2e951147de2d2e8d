#!/usr/bin/env bash
# Renders the converter's splash, main window (its MAIN and SUB pages with a
# sample open, its CHECK page with a demo file open) and progress window, and
# the viewer listing the demo folder, to PNG files in docs/screenshots/, on a
# virtual X display with private settings.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v xvfb-run >/dev/null; then
  echo "error: xvfb-run is missing (Debian package xvfb)" >&2
  exit 1
fi
ninja -C build keld keld_screenshots keld_viewer_screenshot >/dev/null
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
scripts/demo-folder.sh "$runtime/demo" >/dev/null
export XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/config" XDG_CACHE_HOME="$runtime/cache"
# The CHECK page with the demo commercial that is too loud.
xvfb-run -a -s "-screen 0 1280x800x24" build/bin/keld_screenshots docs/screenshots "$runtime/demo/CM08 音量過大.wav"
xvfb-run -a -s "-screen 0 1280x800x24" build/bin/keld_viewer_screenshot "$runtime/demo" docs/screenshots/viewer.png
