#!/usr/bin/env bash
# Fuzzes the picture loader with libFuzzer, starting from good BMP, JPEG, GIF, PNG, WebP and TIFF files and the
# broken, run-length and 16-bit ones in fuzz/corpus.
#   bash scripts/fuzz.sh [seconds]   for a bounded time (default 300); what it finds new is kept in build-fuzz/corpus
#   bash scripts/fuzz.sh --runs N    N inputs from a fixed seed, from the seed files alone (the test suite's run)
# A crash, a hang over ten seconds, a leak or more than 4 GB in use fails it, leaving the input in build-fuzz/.
# Every scratch file stays in build-fuzz/ and is removed; the loader reads its inputs from memory.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time="${1:-300}")
corpus=build-fuzz/corpus
if [ "${1:-}" = --runs ]; then
  limit=(-runs="$2" -seed=1)
  mkdir -p build-fuzz
  corpus=$(mktemp -d build-fuzz/runs-XXXXXX)
  trap 'rm -rf "$corpus"' EXIT
fi
bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

seeds=build-fuzz/seeds
mkdir -p "$corpus" "$seeds"
for size in 64x48 7x3 1x1; do
  for format in bmp jpg gif png webp tif; do
    [ -e "$seeds/seed-$size.$format" ] || convert -seed 1 -size "$size" plasma:fractal "$seeds/seed-$size.$format"
  done
done
# Qt's warnings about broken files are expected.
QT_LOGGING_RULES="qt.gui.imageio*=false" ./build-fuzz/fuzz/picture_loader_fuzz \
  "$corpus" "$seeds" fuzz/corpus "${limit[@]}" -timeout=10 -rss_limit_mb=4096 -max_len=200000 \
  -artifact_prefix=build-fuzz/ -print_final_stats=1
