#!/usr/bin/env bash
# Runs a command on a fresh X server of its own (Xvfb), optionally with a
# window manager and a given DPI.
#   with-x.sh [--wm] [--dpi N] [--screen WxH] -- command...
set -euo pipefail

wm=0
dpi=96
screen=1600x1200
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm=1; shift ;;
    --dpi) dpi="$2"; shift 2 ;;
    --screen) screen="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

dir=$(mktemp -d)
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# -noreset keeps the Xft.dpi resource when the last client leaves.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -dpi "$dpi" -noreset -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
x_pid=$!
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
export DISPLAY=":$(cat "$dir/display")"
echo "Xft.dpi: $dpi" | xrdb -merge

if [ "$wm" = 1 ]; then
  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  export FENESTRIX_TEST_WM=openbox
fi

"$@"
