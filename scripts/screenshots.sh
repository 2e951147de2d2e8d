#!/usr/bin/env bash
# Renders the converter's splash, main window (both pages) and progress window
# to PNG files in docs/screenshots/, on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v xvfb-run >/dev/null; then
  echo "error: xvfb-run is missing (Debian package xvfb)" >&2
  exit 1
fi
ninja -C build keld_screenshots >/dev/null
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/config" xvfb-run -a -s "-screen 0 1280x800x24" build/bin/keld_screenshots docs/screenshots
