#!/usr/bin/env bash
# Runs ./test.sh several times in a row while stress-ng keeps every core busy, to show the suite
# holds on a loaded machine. `scripts/test-under-load.sh [RUNS]` (default 3); prints each run's
# summary line and wall time, keeps each run's logs, and exits non-zero when any run failed.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

./scripts/setup.sh >/dev/null || exit 1
stress-ng --cpu "$(nproc)" --timeout 0 >/dev/null 2>&1 &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT

bad=0
for run in $(seq 1 "$runs"); do
  start=$(date +%s)
  summary=$(./test.sh 2>&1 | tee "${LUMARO_BUILD_DIR:-build}-under-load-$run.log" | tail -1)
  rc=${PIPESTATUS[0]}
  # Each run's suite logs are kept beside its summary; the next run would overwrite them.
  rm -rf "${LUMARO_BUILD_DIR:-build}-under-load-$run-logs"
  cp -r "${LUMARO_BUILD_DIR:-build}/test-logs" "${LUMARO_BUILD_DIR:-build}-under-load-$run-logs" 2>/dev/null
  echo "run $run: $summary ($(($(date +%s) - start)) s, load $(cut -d' ' -f1-3 /proc/loadavg))"
  [ "$rc" -eq 0 ] || bad=$((bad + 1))
done
echo "$((runs - bad)) of $runs runs passed under load"
[ "$bad" -eq 0 ]
