#!/usr/bin/env bash
# Sets up the machine, builds, starts the local cloud service and opens the workbench.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/build.sh --program
build_dir=${LUMARO_BUILD_DIR:-build}
cloud_pid=
if [ -x "$build_dir/cloud/lumaro-cloud" ]; then
  "$build_dir/cloud/lumaro-cloud" serve &
  cloud_pid=$!
  trap 'kill "$cloud_pid" 2>/dev/null || true' EXIT
fi
"$build_dir/src/lumaro" "$@"
