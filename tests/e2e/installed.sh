#!/usr/bin/env bash
# Installs the program into a fresh folder, checks what was installed, and
# runs the end-to-end test against the installed copy on an X server of its
# own.   installed.sh BUILD_DIR TEST [with-x.sh options]
set -euo pipefail
build=$1
test=$2
shift 2
prefix=$(mktemp -d)
chmod 755 "$prefix" # the session may run the program as another user
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

"$(dirname "$0")/../packaging/check_files.sh" "$prefix"

FENESTRIX_EXE="$prefix/bin/fenestrix" "$(dirname "$0")/../../scripts/with-x.sh" "$@" -- "$test"
