#!/usr/bin/env bash
# Builds the front end, then the native programs (the front end is embedded in lumaro).
# `build.sh --program` builds only what ./run.sh starts (the program and the cloud service), so a
# first run does not wait for every test and benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${LUMARO_BUILD_DIR:-build}
targets=()
[ "${1:-}" = "--program" ] && targets=(--target lumaro lumaro-cloud)
mkdir -p "$build_dir"

# A rebuilt front end rewrites every file of web/dist, which re-embeds it and relinks the program
# and the tests that carry it: build it only when what it is made from has changed.
web_inputs() {
  (
    cd web
    find . \( -path ./node_modules -o -path ./dist -o -path ./public/demo-audio \) -prune -o \
      -type f -print | LC_ALL=C sort | xargs -d '\n' sha256sum
  )
  sha256sum tests/e2e-browser/support/wav.mjs
  env | grep '^VITE_' | LC_ALL=C sort || true
}
stamp=$build_dir/web-inputs.sha256
digest=$(web_inputs | sha256sum | cut -d' ' -f1)
if [ ! -f web/dist/index.html ] || [ "$(cat "$stamp" 2>/dev/null)" != "$digest" ]; then
  rm -f "$stamp"
  (cd web && npm run --silent build)
  echo "$digest" >"$stamp"
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
