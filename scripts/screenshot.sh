#!/usr/bin/env bash
# Takes the README's screenshot (docs/screenshot.png) under Xvfb and openbox:
# the end-to-end test drives the program and grabs the screen after the punch.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target fenestrix e2e_end_to_end_test
FENESTRIX_EXE="$PWD/build/src/fenestrix" FENESTRIX_SCREENSHOT="$PWD/docs/screenshot.png" \
  scripts/with-x.sh --wm -- ./build/tests/e2e_end_to_end_test
