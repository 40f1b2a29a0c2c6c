#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite;
# the window tests run on X servers of their own (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build
ctest -j"$(nproc)" --output-on-failure "$@"
