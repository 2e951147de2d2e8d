#!/usr/bin/env bash
# Builds everything, makes a sample KELD file, shows its summary and opens the
# converter on it (on the user's display; without one the summary is all).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
mkdir -p build/demo
build/bin/keld make-sample build/demo/sample.wav --field "Remarks=デモ用のサンプル素材"
build/bin/keld info build/demo/sample.wav
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec build/bin/keldconv build/demo/sample.wav
fi
echo "No display: start build/bin/keldconv build/demo/sample.wav on one (scripts/screenshots.sh renders the windows to docs/screenshots/)."
