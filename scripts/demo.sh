#!/usr/bin/env bash
# Builds everything, makes a folder of sample KELD files, lists it as the
# viewer does, and starts the viewer on it (on the user's display), from which
# a row opens its file in the converter. The demo keeps its own settings in
# build/demo/config, so the user's own settings are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
folder="$PWD/build/demo/files"
scripts/demo-folder.sh "$folder" >/dev/null
build/bin/keld list "$folder"
config="$PWD/build/demo/config"
mkdir -p "$config/NORVA"
printf '[General]\nWorkValue100=%s/\n' "$folder" > "$config/NORVA/KELDSPOT.conf"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  XDG_CONFIG_HOME="$config" exec build/bin/keldview
fi
echo "No display: on one, run XDG_CONFIG_HOME=$config build/bin/keldview (or build/bin/keldconv \"$folder/CM01 おでん 15秒.wav\");"
echo "scripts/screenshots.sh renders the windows to docs/screenshots/."
