#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the build must not warn, lint must find nothing (scripts/lint.sh) and a
# short fuzzing run of the picture loader must pass; the window tests run on
# display servers of their own (Xvfb with and without window managers,
# headless sway, GNOME Shell and KWin with their portals). Then the same code
# once more under AddressSanitizer and UndefinedBehaviorSanitizer: the tests
# that need no display, and the window tests without a window manager. At the
# end no process that the suite started may still run, and no file it made
# may be left in /tmp or in the home of the user who ran it.
#   test.sh [ctest options]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

# Every temporary file of the suite lives under one folder, removed at its end
# whatever became of the tests; each session makes its own inside (with-x.sh).
# The marker file dates what the suite made in the home and in /tmp.
suite_tmp=$(mktemp -d /tmp/fenestrix-suite.XXXXXX)
chmod 755 "$suite_tmp"
touch "$suite_tmp/started"
# On a fresh machine /tmp/.X11-unix does not exist yet.
tmp_before=$(find /tmp /tmp/.X11-unix -mindepth 1 -maxdepth 1 2>/dev/null || true)
had_x11_unix=$(find /tmp -maxdepth 1 -name .X11-unix 2>/dev/null || true)
export TMPDIR="$suite_tmp"

# Everything the suite starts inherits this mark, services that a session bus
# starts on demand too, and other suites running at the same time have marks
# of their own. Whatever still carries it at the end is reported and ended.
FENESTRIX_SUITE=$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')
export FENESTRIX_SUITE
# What the suite left in /tmp (beside its own folder, and what was there before it) or in the home; in /tmp, only what
# belongs to the suite's users, so that other people's work is not counted.
files_left() {
  local owners=(-user "$(id -u)")
  ! id -u fenestrix-test >/dev/null 2>&1 || [ "$(id -u)" -ne 0 ] || owners+=(-o -user fenestrix-test)
  find /tmp /tmp/.X11-unix -mindepth 1 -maxdepth 1 -newer "$suite_tmp/started" \( "${owners[@]}" \) 2>/dev/null |
    grep -vxF -e "$suite_tmp" -e "$tmp_before" || true
  find "$HOME" -xdev -newer "$suite_tmp/started" \( -type f -o -type s -o -type l \) 2>/dev/null |
    grep -vF "$(pwd)/" || true
}
check_nothing_left() {
  local rc=$? left=
  for _ in $(seq 50); do
    left=$(bash scripts/processes-with.sh "FENESTRIX_SUITE=$FENESTRIX_SUITE")
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "test.sh: processes of the suite still run after it:" >&2
    ps -o pid=,args= -p "${left//$'\n'/,}" >&2 || true
    # shellcheck disable=SC2086 # one ID a word
    kill $left 2>/dev/null || true
    rc=1
  fi
  # A session killed outright (CTest's timeout) cannot remove the display its
  # X server took.
  local users=("$(id -un)")
  [ "$(id -u)" -ne 0 ] || users+=(fenestrix-test)
  bash scripts/remove-dead-displays.sh "$suite_tmp/started" "${users[@]}"
  # A machine that never ran an X server has no /tmp/.X11-unix: the suite's
  # servers made it, and it goes again once they have all ended.
  if [ -d /tmp/.X11-unix ] && [ -z "$had_x11_unix" ]; then rmdir /tmp/.X11-unix 2>/dev/null || true; fi
  left=$(files_left)
  if [ -n "$left" ]; then
    echo "test.sh: files the suite left behind:" >&2
    echo "$left" >&2
    rc=1
  fi
  chmod -R u+rwx "$suite_tmp" 2>/dev/null || true
  rm -rf "$suite_tmp"
  exit "$rc"
}
trap check_nothing_left EXIT
# Ended by a signal, the suite still cleans up after itself.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

cmake --preset dev >/dev/null
# Warnings are findings too, though not errors: GCC 12 also warns where
# nothing is wrong, and one such warning must not stop every build.
cmake --build --preset dev -j"$jobs" 2>&1 | tee build/build.log
if grep -q 'warning:' build/build.log; then
  echo "test.sh: the build warns:" >&2
  grep 'warning:' build/build.log >&2
  exit 1
fi
# Started by root, the tests run as the unprivileged user fenestrix-test, who
# must be able to read the tree.
if ! bash scripts/as-user.sh test -r "$PWD/CMakeLists.txt" -a -x "$PWD/build/src/fenestrix"; then
  echo "test.sh: the test user cannot read $PWD: put the tree where every user may read it" >&2
  exit 1
fi
bash scripts/lint.sh build
bash scripts/fuzz.sh --runs 5000
ctest --preset dev -j"$jobs" "$@"

cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs" -L 'plain|x11' \
  -E '_(openbox|icewm|xfwm4|metacity|picom|xfwm4_composited|depth[0-9]+|[0-9]+dpi)$|soak|e2e|packaging' "$@"
