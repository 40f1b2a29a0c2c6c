#!/usr/bin/env bash
# Installs what is missing, builds Fenestrix and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j"$(nproc)" --target fenestrix
exec ./build/src/fenestrix
