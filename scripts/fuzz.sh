#!/usr/bin/env bash
# Runs every fuzzer of the sanitizer build at once for a bounded time,
# starting from the seed corpora in tests/fuzz/corpus, and fails on any
# finding (a crash, a sanitizer report, a broken invariant, a time-out).
# Usage: bash scripts/fuzz.sh [seconds per fuzzer, default 60]
# Needs build/sanitize (scripts/test.sh makes it). The corpora grow in
# build/fuzz/ (outside the executables' folder, which a scan walks), and
# what a fuzzer finds is kept in build/fuzz/findings/; replay it with
#   build/sanitize/fuzz_<name> -artifact_prefix="$PWD/build/fuzz/findings/" <file>
# (the prefix absolute, since the fuzzers change their working folder;
# without one, what a crash writes lands in that folder, or in the one it
# was started from).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/sanitize
out=$(pwd)/build/fuzz  # absolute: the fuzzers change their working folder
mkdir -p "$out/findings"

names=(http body limits target)
pids=()
for name in "${names[@]}"; do
  [ -x "$build/fuzz_$name" ] || { echo "no $build/fuzz_$name: build the sanitizer build first" >&2; exit 1; }
  # New inputs go to a working corpus of this build, never into the seeds.
  mkdir -p "$out/corpus/$name"
  "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/findings/$name-" \
    "$out/corpus/$name" "$(pwd)/tests/fuzz/corpus/$name" >"$out/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log")
    echo "fuzz_$name: ${runs:-?} executions in ${seconds} s, no finding"
  else
    failed=1
    echo "fuzz_$name: FINDING (log: $out/$name.log)"
    grep -E '^(==[0-9]+==|SUMMARY|.*runtime error)' "$out/$name.log" | head -20 || true
    ls "$out/findings/$name-"* 2>/dev/null || true
  fi
done
exit $failed
