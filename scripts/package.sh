#!/usr/bin/env bash
# Builds the Debian package of the three programs into build/package/
# (CPack over the Release build in build/: only the programs and the data
# they install are built here) and prints its path on the last line.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --no-build

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target keld keldconv keldview keld_install_data
rm -f build/package/*.deb
cpack --config build/CPackConfig.cmake -B build/package
package=$(ls build/package/*.deb)
echo "$package"
