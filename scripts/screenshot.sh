#!/usr/bin/env bash
# Takes the README's screenshot (docs/screenshot.png) under Xvfb and openbox:
# the end-to-end test drives the program and grabs the screen after the punch.
# The test run under openbox (e2e_end_to_end_test_openbox) fails when the
# committed picture is no longer what this takes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target fenestrix e2e_end_to_end_test
# In one locale, which the test checking the picture uses too: the window
# manager's title font follows the user's language.
export LC_ALL=C.UTF-8 LANGUAGE=
# The session may run the test as another user, who writes into a folder of its own.
shot=$(mktemp -d)
trap 'rm -rf "$shot"' EXIT
chmod 777 "$shot"
FENESTRIX_EXE="$PWD/build/src/fenestrix" FENESTRIX_README_SHOT="$shot/screenshot.png" \
  scripts/with-x.sh --wm -- ./build/tests/e2e_end_to_end_test --gtest_filter=EndToEnd.OpenPaintBackgroundPunchCaptureSave
cp "$shot/screenshot.png" docs/screenshot.png
