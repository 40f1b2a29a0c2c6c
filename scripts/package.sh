#!/usr/bin/env bash
# Installs what is missing, builds the program alone in a folder of its own
# (no tests, no benchmarks) and makes the Debian package there; prints the
# package's path. Lintian, when present, looks the package over.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFENESTRIX_TESTS=OFF -DFENESTRIX_BENCH=OFF >/dev/null
cmake --build build-package -j"$(nproc)"
cd build-package
rm -f fenestrix_*.deb
cpack -G DEB >/dev/null
deb=$(realpath fenestrix_*.deb)
if command -v lintian >/dev/null; then
  lintian --info "$deb" || true
fi
echo "$deb"
