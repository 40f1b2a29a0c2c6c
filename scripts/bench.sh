#!/usr/bin/env bash
# Builds and runs every benchmark on an X server of its own, large enough for
# a 3840 x 2160 canvas. Each figure is a ratio against a baseline measured in
# the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target fenestrix_bench
scripts/with-x.sh --screen 4000x2400 -- ./build/bench/fenestrix_bench "$@"
