#!/usr/bin/env bash
# Builds everything, checks the house style, runs the whole test suite and
# then the package checks. The playback tests play into a private null sink
# (scripts/with-null-sink.sh). scripts/sanitize.sh runs the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --with-tests

# The house style (.clang-format), as Debian's clang-format applies it.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

started=$SECONDS
scripts/with-null-sink.sh ctest --test-dir build --output-on-failure -j"$(nproc)"
normal=$((SECONDS - started))

# The Debian package of this build: its files, lintian, and (as root) an
# install and purge with apt-get.
started=$SECONDS
scripts/package-test.sh
packaged=$((SECONDS - started))
echo "Times: test run ${normal} s; package checks ${packaged} s"
