#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the window tests run on display servers of their own (Xvfb with and without
# window managers, headless sway and its portals). Then the same code once
# more under AddressSanitizer and UndefinedBehaviorSanitizer: the tests that
# need no display, and the window tests without a window manager.
#   test.sh [ctest options]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake --preset dev >/dev/null
cmake --build --preset dev -j"$jobs"
ctest --preset dev -j"$jobs" "$@"

cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs" -L 'plain|x11' \
  -E '_(openbox|icewm|xfwm4|metacity|picom|xfwm4_composited|depth[0-9]+|[0-9]+dpi)$|soak|e2e|packaging' "$@"
