#!/usr/bin/env bash
# Builds everything, makes a sample KELD file and shows its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
mkdir -p build/demo
build/bin/keld make-sample build/demo/sample.wav --field "Remarks=デモ用のサンプル素材"
build/bin/keld info build/demo/sample.wav
