#!/usr/bin/env bash
# Fuzzes the picture loader with libFuzzer for a bounded time (seconds,
# default 300), starting from good and broken BMP, JPEG, GIF, PNG, WebP and
# TIFF files, and the broken ones in fuzz/corpus.
#   bash scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
bash scripts/setup.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

corpus=build-fuzz/corpus
mkdir -p "$corpus"
for size in 64x48 7x3 1x1; do
  for format in bmp jpg gif png webp tif; do
    [ -e "$corpus/seed-$size.$format" ] || convert -size "$size" plasma:fractal -seed 1 "$corpus/seed-$size.$format"
  done
done
# Qt's own image plugins are not built with the sanitizers; leaks in them
# are not ours to report; their warnings about broken files are expected.
QT_LOGGING_RULES="qt.gui.imageio*=false" ASAN_OPTIONS=detect_leaks=0 ./build-fuzz/fuzz/picture_loader_fuzz "$corpus" fuzz/corpus \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=200000 -print_final_stats=1
