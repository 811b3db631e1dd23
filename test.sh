#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test suite. The last line sums
# all suites as "N passed, N failed". `./test.sh --lint` checks formatting only.
set -uo pipefail
cd "$(dirname "$0")"
root=$PWD

./scripts/setup.sh || { echo "0 passed, 1 failed"; exit 1; }

if [ "${1:-}" = "--lint" ]; then
  rc=0
  git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run -Werror || rc=1
  (cd web && npx --no-install prettier --check .) || rc=1
  exit $rc
fi

export LUMARO_BUILD_DIR=${LUMARO_BUILD_DIR:-$root/build}
mkdir -p "$LUMARO_BUILD_DIR"
log_dir=$LUMARO_BUILD_DIR/test-logs
mkdir -p "$log_dir"

passed=0
failed=0
count() { # suite passed failed
  echo "== $1: $2 passed, $3 failed"
  passed=$((passed + $2))
  failed=$((failed + $3))
}

if ! ./scripts/build.sh >"$log_dir/build.log" 2>&1; then
  tail -50 "$log_dir/build.log"
  echo "0 passed, 1 failed"
  exit 1
fi

# Native and cloud tests (GoogleTest through CTest).
ctest_summary() { # log file -> "passed failed"
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -1)
  if [ -z "$line" ]; then echo "0 1"; return; fi
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$line")
  echo "$((total - bad)) $bad"
}
(cd "$LUMARO_BUILD_DIR" && ctest --output-on-failure --timeout 300 -j"$(nproc)" -LE 'fuzz|serial') \
  >"$log_dir/ctest.log" 2>&1
grep -E '\*\*\*|\(Failed\)' "$log_dir/ctest.log" | head -40
read -r p f < <(ctest_summary "$log_dir/ctest.log")
count native "$p" "$f"
# No `producer | grep -q` in these checks: under pipefail, grep leaving at the first match
# fails the producer with SIGPIPE, and the whole suite was skipped without a word.
serial_list=$(cd "$LUMARO_BUILD_DIR" && ctest -N -L serial)
if grep -q 'Total Tests: [1-9]' <<<"$serial_list"; then
  (cd "$LUMARO_BUILD_DIR" && ctest --output-on-failure --timeout 300 -L serial) >"$log_dir/ctest-serial.log" 2>&1
  grep -E '\*\*\*|\(Failed\)' "$log_dir/ctest-serial.log" | head -40
  read -r p f < <(ctest_summary "$log_dir/ctest-serial.log")
  count native-serial "$p" "$f"
fi

# Fuzz targets: a clang build of the fuzzed libraries, each target run for a bounded time.
if [ -n "$(find src -name '*_fuzz.cpp' -print -quit)" ]; then
  fuzz_dir=$LUMARO_BUILD_DIR-fuzz
  if cmake -S . -B "$fuzz_dir" -G Ninja -DLUMARO_FUZZ=ON -DCMAKE_C_COMPILER=clang \
       -DCMAKE_CXX_COMPILER=clang++ >"$log_dir/fuzz-build.log" 2>&1 &&
     cmake --build "$fuzz_dir" --parallel "$(nproc)" >>"$log_dir/fuzz-build.log" 2>&1; then
    (cd "$fuzz_dir" && ctest --output-on-failure -L fuzz) >"$log_dir/fuzz.log" 2>&1
    read -r p f < <(ctest_summary "$log_dir/fuzz.log")
    count fuzz "$p" "$f"
  else
    tail -30 "$log_dir/fuzz-build.log"
    count fuzz 0 1
  fi
fi

# Front-end unit tests (Vitest).
if [ -n "$(find web/src -name '*.test.ts*' -print -quit)" ]; then
  (cd web && npx --no-install vitest run --reporter=default --reporter=json \
     --outputFile.json="$log_dir/vitest.json") >"$log_dir/vitest.log" 2>&1
  vitest_rc=$?
  if [ -s "$log_dir/vitest.json" ]; then
    read -r p f < <(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests, r.numFailedTests + (r.numFailedTestSuites||0))' "$log_dir/vitest.json")
  else
    p=0 f=1
  fi
  # Errors thrown outside any test (a timer left running after its file ended) fail the run
  # without failing a test: each counts as a failure, named by the file it came from.
  plain_log=$(sed -E 's/\x1b\[[0-9;]*m//g' "$log_dir/vitest.log")
  unhandled=$(grep -oE 'Vitest caught [0-9]+ unhandled error' <<<"$plain_log" | grep -oE '[0-9]+' | tail -1)
  if [ -n "$unhandled" ]; then
    echo "web-unit: $unhandled unhandled errors, from:"
    grep -oE 'This error originated in "[^"]+"' <<<"$plain_log" | sort | uniq -c
    f=$((f + unhandled))
  elif [ "$vitest_rc" != 0 ] && [ "$f" = 0 ]; then
    echo "web-unit: vitest exited $vitest_rc with no failed test"
    f=1
  fi
  [ "$f" = 0 ] || grep -E '(FAIL|✗|×|Error)' <<<"$plain_log" | head -40
  count web-unit "$p" "$f"
fi

# Each failed test of a TAP log with its error text and where it was raised, so that a failure
# in CI can be read without the log.
failure_blocks() { # tap log
  awk '
    /^not ok/ { print; failed = 1; body = 0; next }
    failed && /^  (location|failureType|signal):/ { print; body = 0; next }
    failed && /^  (error|message): / { print; body = 12; next }
    failed && /^  stack: / { print; body = 3; next }
    failed && /^  [A-Za-z_]+:/ { body = 0; next }
    failed && /^  \.\.\.$/ { failed = 0; body = 0; next }
    failed && body > 0 && /^    / { print; body--; next }
  ' "$1"
}

# End-to-end suites: node's test runner, one file at a time.
node_suite() { # name dir [wrapper...]
  local name=$1 dir=$2
  shift 2
  ls "$dir"/*.test.mjs >/dev/null 2>&1 || return 0
  "$@" node --test --test-reporter=tap --test-concurrency=1 "$dir"/*.test.mjs >"$log_dir/$name.log" 2>&1
  local p f
  p=$(grep -E '^# pass [0-9]+' "$log_dir/$name.log" | tail -1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$log_dir/$name.log" | tail -1 | awk '{print $3}')
  [ -n "$p" ] || { p=0; f=1; }
  [ "$f" = 0 ] || failure_blocks "$log_dir/$name.log" | head -150
  count "$name" "$p" "$f"
}
node_suite e2e-browser tests/e2e-browser
# One session bus for the suite: without it GLib autolaunches one per program under X11, and
# two threads of one program doing so at once can hang its start-up. The suite needs the
# cloud's fixed port; the lock keeps it to one run at a time.
node_suite e2e-desktop tests/e2e-desktop flock /tmp/lumaro-desktop-e2e.lock xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session --

echo "logs: $log_dir"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
