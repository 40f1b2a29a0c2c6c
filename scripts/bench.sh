#!/usr/bin/env bash
# Builds and runs every benchmark on an X server of its own, large enough for
# a 3840 x 2160 canvas. Each figure is a ratio against a floor measured in the
# same run; three repetitions give min, median and max unless asked otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target fenestrix_bench x11_selection_owner
# --screen WxH gives the server another size.
# A compositor is waited for until it owns its selection, which the tests'
# probe tells.
x=(--selection-probe build/tests/x11_selection_owner --screen 4000x2400)
if [ "${1:-}" = --screen ]; then
  x=(--selection-probe build/tests/x11_selection_owner --screen "$2")
  shift 2
fi
# --wm [NAME] runs them under a window manager (openbox unless named).
if [ "${1:-}" = --wm ]; then
  x+=(--wm)
  shift
  if [ $# -gt 0 ] && [[ "$1" != -* ]]; then x+=("$1"); shift; fi
fi
# --compositor [KIND] runs them where a compositor draws the screen (picom
# unless named), so that the holes are painted.
if [ "${1:-}" = --compositor ]; then
  x+=(--compositor)
  shift
  if [ $# -gt 0 ] && [[ "$1" != -* ]]; then x+=("$1"); shift; fi
fi
args=("$@")
if [[ " $* " != *" --benchmark_repetitions="* ]]; then
  args+=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
fi
# with-x.sh gives the session a bus, as on a desktop: without one, Qt's
# accessibility starts a bus of its own (dbus-launch) on the first text set,
# adding 15 to 25 ms to any start-up.
scripts/with-x.sh "${x[@]}" -- ./build/bench/fenestrix_bench "${args[@]}"
