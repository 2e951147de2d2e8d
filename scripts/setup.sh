#!/usr/bin/env bash
# Installs what the build needs (only what is missing), configures and builds
# into build/. Usage: scripts/setup.sh [--with-tests] [--no-build]
# (--with-tests: also what the tests and their checks need; --no-build: only
# the packages, no build)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config libcli11-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libicu-dev libebur128-dev libsqlite3-dev qt6-base-dev qt6-multimedia-dev qt6-translations-l10n fonts-noto-cjk
  librsvg2-bin dpkg-dev file)
with_tests=0
build=1
for option in "$@"; do
  case "$option" in
    --with-tests) with_tests=1 ;;
    --no-build) build=0 ;;
    *) echo "usage: scripts/setup.sh [--with-tests] [--no-build]" >&2; exit 2 ;;
  esac
done
if ((with_tests)); then
  # Peer tools whose files the tests read; a virtual display for the windows;
  # a sound server with a null sink and its recorder for the playback tests;
  # a message bus daemon for the eject test.
  packages+=(sox ffmpeg mediainfo xvfb xauth pulseaudio pulseaudio-utils dbus-daemon)
  # The package's checks (scripts/package-test.sh); the house style's check.
  packages+=(desktop-file-utils appstream lintian man-db xdg-utils clang-format)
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

((build)) || exit 0
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
