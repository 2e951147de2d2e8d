#!/usr/bin/env bash
# Installs what the build needs (only what is missing), configures and builds
# into build/. Usage: scripts/setup.sh [--with-tests|--no-build]
# (--no-build: only the packages that building and packaging need)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config libcli11-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libicu-dev libebur128-dev libsqlite3-dev qt6-base-dev qt6-multimedia-dev qt6-translations-l10n fonts-noto-cjk
  librsvg2-bin dpkg-dev file)
if [[ "${1:-}" == "--with-tests" ]]; then
  # Peer tools whose files the tests read; a virtual display for the windows;
  # a sound server with a null sink and its recorder for the playback tests;
  # a message bus daemon for the eject test.
  packages+=(sox ffmpeg mediainfo xvfb xauth pulseaudio pulseaudio-utils dbus-daemon)
  # The package's checks (scripts/package-test.sh).
  packages+=(desktop-file-utils appstream lintian man-db xdg-utils)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[[ "${1:-}" == "--no-build" ]] && exit 0
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
