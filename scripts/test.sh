#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Usage: bash scripts/test.sh
#
# The long waits (the idle shutdowns, the webhook time-outs, the fuzzers)
# run beside the rest: the Linux and the sanitizer black-box tests and the
# fuzzers are started in the background as soon as their build is there,
# with their output in build/logs/, shown when they end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

. scripts/deps.sh
need_packages "${build_packages[@]}" libgtest-dev nodejs chromium faketime \
  clang libclang-rt-dev g++-mingw-w64-x86-64-posix wine wine64
command -v npm >/dev/null || need_packages npm

if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/axe-core ]; then
  echo "== npm ci"
  npm ci --no-audit --no-fund --loglevel=error
fi

jobs=$(nproc)
logs="$root/build/logs"
mkdir -p "$logs"
started=$(date +%s)

# Background jobs, each in a process group of its own so that everything
# it started can be ended by that group's id.
beside_pids=()
beside_names=()
run_beside() {
  local name=$1
  shift
  setsid "$@" >"$logs/$name.log" 2>&1 &
  beside_pids+=($!)
  beside_names+=("$name")
  echo "== $name: running beside the rest (build/logs/$name.log)"
}
WINEPREFIX=
cleanup() {
  for pid in "${beside_pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  if [ -n "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
}
trap cleanup EXIT
# Waits for every background job; shows the closing lines of those that
# passed and the whole log of those that failed.
wait_beside() {
  local failed=0 i
  for i in "${!beside_pids[@]}"; do
    local name=${beside_names[$i]}
    if wait "${beside_pids[$i]}"; then
      echo "== $name: passed"
      # The runners' closing lines and the figures the stress tests report.
      grep -E '(^|: )# (tests|pass|fail|skipped) |kills;|held connections|requests from|tests passed|^fuzz_' \
        "$logs/$name.log" || true
    else
      echo "== $name: FAILED"
      cat "$logs/$name.log"
      failed=1
    fi
  done
  beside_pids=()
  return $failed
}

# The test builds post feedback to the fake webhook of tests/server/webhook.mjs.
# (scripts/start.sh names its own webhook every time, so what it starts never
# carries this one.) The sanitizer build has a webhook of its own, so that
# its tests can run while those of the plain build do. Two checkouts testing
# at once name other addresses in RANKWISE_TEST_WEBHOOK and
# RANKWISE_TEST_WEBHOOK_SANITIZE (files of the same form).
webhook=${RANKWISE_TEST_WEBHOOK:-$root/tests/server/webhook.txt}
webhook_sanitize=${RANKWISE_TEST_WEBHOOK_SANITIZE:-$root/tests/server/webhook-sanitize.txt}
export RANKWISE_TEST_WEBHOOK=$webhook
echo "== Linux build"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DRANKWISE_WEBHOOK_FILE="$webhook" >/dev/null
cmake --build build/linux -j "$jobs"
# Unit tests, then the black-box and stress tests of the real executable.
run_beside "server-tests" ctest --test-dir build/linux --output-on-failure -V

echo "== sanitizer build (clang, AddressSanitizer and UndefinedBehaviorSanitizer, fuzzers)"
CC=clang CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRANKWISE_SANITIZE=ON -DRANKWISE_WEBHOOK_FILE="$webhook_sanitize" >/dev/null
cmake --build build/sanitize -j "$jobs"
run_beside "sanitizer-tests" ctest --test-dir build/sanitize --output-on-failure -V

echo "== engine tests"
node --test tests/engine/

echo "== browser tests"
RANKWISE_BUILD="$root/build/linux" node --test --test-concurrency=1 tests/browser/

# About a minute each, all at once, beside the Windows build.
run_beside "fuzzers" nice -n 10 bash scripts/fuzz.sh 60

echo "== Windows build (mingw-w64)"
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DRANKWISE_WEBHOOK_FILE="$webhook" >/dev/null
cmake --build build/windows -j "$jobs"
echo "rankwise.exe: $(stat -c %s build/windows/rankwise.exe) bytes"

echo "== Windows tests under Wine"
# A fresh prefix for every run; its AppData holds the data directory. The
# prefix's own Wine processes are ended and the prefix removed at exit.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/rankwise-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wineboot -i >/dev/null 2>&1
ctest --test-dir build/windows --output-on-failure
RANKWISE_BIN=build/windows/rankwise.exe node --test --test-concurrency=4 tests/server/

echo "== waiting for the tests beside"
wait_beside
echo "All tests passed in $(( ($(date +%s) - started) / 60 )) min $(( ($(date +%s) - started) % 60 )) s."
