#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

. scripts/deps.sh
need_packages "${build_packages[@]}" libgtest-dev nodejs chromium faketime \
  g++-mingw-w64-x86-64-posix wine wine64
command -v npm >/dev/null || need_packages npm

if [ ! -d node_modules/playwright-core ]; then
  echo "== npm ci"
  npm ci --no-audit --no-fund --loglevel=error
fi

jobs=$(nproc)
# The test builds post feedback to the fake webhook of tests/server/webhook.mjs.
# (scripts/start.sh names its own webhook every time, so what it starts never
# carries this one.)
webhook="$root/tests/server/webhook.txt"
echo "== Linux build"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DRANKWISE_WEBHOOK_FILE="$webhook" >/dev/null
cmake --build build/linux -j "$jobs"

echo "== server tests (unit and black-box)"
ctest --test-dir build/linux --output-on-failure

echo "== engine tests"
node --test tests/engine/

echo "== browser tests"
RANKWISE_BUILD="$root/build/linux" node --test --test-concurrency=1 tests/browser/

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
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineboot -i >/dev/null 2>&1
ctest --test-dir build/windows --output-on-failure
RANKWISE_BIN=build/windows/rankwise.exe node --test tests/server/

echo "All tests passed."
