#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Usage: bash scripts/test.sh
#
# The long waits (the idle shutdowns, the webhook time-outs, the fuzzers)
# run beside the rest: the Linux and the sanitizer black-box tests and the
# fuzzers are started in the background as soon as their build is there.
# Every phase keeps its output in build/logs/; a failed phase does not stop
# the others that don't need it, and the run ends with one summary of all
# phases, with the log of each, and a non-zero status if any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

. scripts/deps.sh
need_packages "${build_packages[@]}" libgtest-dev nodejs chromium faketime \
  clang libclang-rt-dev g++-mingw-w64-x86-64-posix wine wine64
command -v npm >/dev/null || need_packages npm

# The one place that knows Node's versions: the tests need 18.19 or later
# (`--test-concurrency`), which Debian 12's own 18.20 is; playwright-core is
# held at 1.61, its last release that runs on Node 18. The builds' CTest
# runs the Node found here, not one an earlier configuration found.
node=$(command -v node)
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 18 || (a === 18 && b >= 19) ? 0 : 1)'; then
  echo "Node $(node --version) is too old for the tests: they need 18.19 or later (Debian 12's nodejs is 18.20)." >&2
  exit 1
fi

# Also when node_modules holds other versions than the lockfile's.
if ! npm ls --depth=0 >/dev/null 2>&1; then
  echo "== npm ci"
  npm ci --no-audit --no-fund --loglevel=error || exit 1
fi

jobs=$(nproc)
logs="$root/build/logs"
mkdir -p "$logs"
started=$(date +%s)

# The phases in the order they start: name, result, log.
phase_names=()
phase_results=()
phase_logs=()
added=0  # the index of the phase added last
add_phase() {
  added=${#phase_names[@]}
  phase_names+=("$1")
  phase_results+=("$2")
  phase_logs+=("${3:-}")
}
passed() { [ "${phase_results[$1]}" = passed ]; }

# Runs a phase in the foreground: its output goes to the console and to
# build/logs/<log>.log. The phase's status is the command's.
run_phase() {
  local name=$1 log="$logs/$2.log"
  shift 2
  echo "== $name"
  if "$@" 2>&1 | tee "$log"; then
    add_phase "$name" passed "$log"
    return 0
  fi
  echo "== $name: FAILED (log: ${log#"$root/"})"
  add_phase "$name" FAILED "$log"
  return 1
}
skip_phase() {
  echo "== $1: skipped, $2"
  add_phase "$1" "skipped, $2"
}

# Background phases, each in a process group of its own so that everything
# it started can be ended by that group's id.
beside_pids=()
beside_phases=()
run_beside() {
  local name=$1 log="$logs/$2.log"
  shift 2
  setsid "$@" >"$log" 2>&1 &
  beside_pids+=($!)
  add_phase "$name" running "$log"
  beside_phases+=("$added")
  echo "== $name: running beside the rest (${log#"$root/"})"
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
# Waits for every background phase; shows the closing lines of those that
# passed and the whole log of those that failed.
wait_beside() {
  local i
  for i in "${!beside_pids[@]}"; do
    local p=${beside_phases[$i]}
    local name=${phase_names[$p]} log=${phase_logs[$p]}
    if wait "${beside_pids[$i]}"; then
      phase_results[$p]=passed
      echo "== $name: passed"
      # The runners' closing lines and the figures the stress tests report.
      grep -E '(^|: )# (tests|pass|fail|skipped) |kills;|held connections|requests from|tests passed|^fuzz_' \
        "$log" || true
    else
      phase_results[$p]=FAILED
      echo "== $name: FAILED"
      cat "$log"
    fi
  done
  beside_pids=()
}

# The last thing on the console: every phase and its result, the first
# failures of those that failed, and the log to read.
summary() {
  local elapsed=$(( $(date +%s) - started )) failed=0 i
  echo
  echo "== Summary"
  for i in "${!phase_names[@]}"; do
    local result=${phase_results[$i]} log=${phase_logs[$i]}
    case $result in
      skipped*) printf '  %-8s %s (%s)\n' skipped "${phase_names[$i]}" "${result#skipped, }" ;;
      *) printf '  %-8s %-40s %s\n' "$result" "${phase_names[$i]}" "${log#"$root/"}" ;;
    esac
    if [ "$result" = FAILED ]; then
      failed=$((failed + 1))
      # What Node's test runner, GoogleTest, CTest, the fuzzers and the
      # compilers name a failure by (CTest puts "N: " before a test's lines).
      grep -E '(^|: ) *not ok |\[  FAILED  \] [^0-9]|\*\*\*Failed|FINDING|:[0-9]+:[0-9]+: (fatal )?error:|CMake Error' "$log" 2>/dev/null |
        sed -E 's/^ *([0-9]+: )? */      /' | awk '!seen[$0]++' | head -8 || true
    fi
  done
  local took="$((elapsed / 60)) min $((elapsed % 60)) s"
  if [ "$failed" -gt 0 ]; then
    echo "FAILED: $failed of ${#phase_names[@]} phases, in $took."
    return 1
  fi
  echo "All tests passed in $took."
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

linux_build() {
  cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DRANKWISE_WEBHOOK_FILE="$webhook" -DNODE="$node" >/dev/null &&
    cmake --build build/linux -j "$jobs"
}
sanitizer_build() {
  CC=clang CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRANKWISE_SANITIZE=ON -DRANKWISE_WEBHOOK_FILE="$webhook_sanitize" -DNODE="$node" >/dev/null &&
    cmake --build build/sanitize -j "$jobs"
}
windows_build() {
  cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DRANKWISE_WEBHOOK_FILE="$webhook" >/dev/null &&
    cmake --build build/windows -j "$jobs" &&
    echo "rankwise.exe: $(stat -c %s build/windows/rankwise.exe) bytes"
}

# Unit tests, then the black-box and stress tests of the real executable.
run_phase "Linux build" linux-build linux_build
linux=$added
if passed "$linux"; then
  run_beside "Linux tests" server-tests \
    ctest --test-dir build/linux --output-on-failure -V
else
  skip_phase "Linux tests" "the Linux build failed"
fi

# clang, AddressSanitizer and UndefinedBehaviorSanitizer; it also builds
# the fuzzers.
run_phase "sanitizer build" sanitize-build sanitizer_build
sanitize=$added
if passed "$sanitize"; then
  run_beside "sanitizer tests" sanitizer-tests \
    ctest --test-dir build/sanitize --output-on-failure -V
else
  skip_phase "sanitizer tests" "the sanitizer build failed"
fi

run_phase "engine tests" engine-tests node --test tests/engine/

if passed "$linux"; then
  run_phase "browser tests" browser-tests \
    env RANKWISE_BUILD="$root/build/linux" node --test --test-concurrency=1 tests/browser/
else
  skip_phase "browser tests" "the Linux build failed"
fi

# About a minute each, all at once, beside the Windows build.
if passed "$sanitize"; then
  run_beside "fuzzers" fuzzers nice -n 10 bash scripts/fuzz.sh 60
else
  skip_phase "fuzzers" "the sanitizer build failed"
fi

if run_phase "Windows build" windows-build windows_build; then
  # A fresh prefix for every run; its AppData holds the data directory. The
  # prefix's own Wine processes are ended and the prefix removed at exit.
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/rankwise-wine.XXXXXX")
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
  wineboot -i >/dev/null 2>&1
  run_phase "Windows unit tests (Wine)" windows-unit-tests \
    ctest --test-dir build/windows --output-on-failure
  run_phase "Windows black-box tests (Wine)" windows-tests \
    env RANKWISE_BIN=build/windows/rankwise.exe node --test --test-concurrency=4 tests/server/
else
  skip_phase "Windows unit tests (Wine)" "the Windows build failed"
  skip_phase "Windows black-box tests (Wine)" "the Windows build failed"
fi

echo "== waiting for the tests beside"
wait_beside
summary
