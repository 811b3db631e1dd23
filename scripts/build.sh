#!/usr/bin/env bash
# Builds the front end, then the native programs (the front end is embedded in lumaro).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${LUMARO_BUILD_DIR:-build}
(cd web && npm run --silent build)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
