#!/usr/bin/env bash
# Installs the build into a fresh folder and checks the files installed beside
# the program.   check_install.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
"$(dirname "$0")/check_files.sh" "$prefix"
