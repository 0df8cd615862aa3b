#!/usr/bin/env bash
# Builds Rankwise and starts it; the planner opens in your browser.
# Usage: bash scripts/start.sh   (set RANKWISE_WEBHOOK_FILE to build the feedback webhook in)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${build_packages[@]}" xdg-utils
# The webhook is named on every run (none when the variable is unset): CMake
# would otherwise keep whatever an earlier build of build/linux used, such as
# the test webhook of scripts/test.sh.
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release \
  -DRANKWISE_WEBHOOK_FILE="${RANKWISE_WEBHOOK_FILE:-}" >/dev/null
# Build output goes to standard error: standard output carries the URL.
cmake --build build/linux -j "$(nproc)" --target rankwise >&2
exec build/linux/rankwise
