#!/usr/bin/env bash
# Runs a command on a fresh X server of its own (Xvfb), optionally with a
# window manager, a compositor, a given DPI and a given depth, or without
# shared memory (as over a network).
#   with-x.sh [--wm [NAME]] [--compositor [KIND]] [--dpi N] [--depth N] [--screen WxH] [--no-shm] -- command...
# NAME is openbox (the default), icewm, xfwm4 or metacity. KIND is picom (the
# default) or xfwm4: xfwm4 with its own compositor on.
set -euo pipefail

wm=
compositor=
dpi=96
depth=24
screen=1600x1200
extensions=(+extension Composite)
while [ $# -gt 0 ]; do
  case "$1" in
    --wm)
      if [ $# -gt 1 ] && [[ "$2" != -* ]]; then wm="$2"; shift 2; else wm=openbox; shift; fi ;;
    --compositor)
      if [ $# -gt 1 ] && [[ "$2" != -* ]]; then compositor="$2"; shift 2; else compositor=picom; shift; fi
      [ "$compositor" = xfwm4 ] && wm=xfwm4 ;;
    --dpi) dpi="$2"; shift 2 ;;
    --depth) depth="$2"; shift 2 ;;
    --screen) screen="$2"; shift 2 ;;
    --no-shm) extensions+=(-extension MIT-SHM); shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done

dir=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# -noreset keeps the Xft.dpi resource when the last client leaves.
Xvfb -displayfd 3 -screen 0 "${screen}x${depth}" -dpi "$dpi" -noreset -nolisten tcp "${extensions[@]}" \
  3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
export DISPLAY=":$(cat "$dir/display")"
echo "Xft.dpi: $dpi" | xrdb -merge

wait_for_wm() {
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  echo "with-x.sh: the window manager $wm did not start" >&2
  cat "$dir/wm.log" >&2
  return 1
}

if [ -n "$wm" ]; then
  case "$wm" in
    openbox) openbox --sm-disable >"$dir/wm.log" 2>&1 & ;;
    icewm) icewm >"$dir/wm.log" 2>&1 & ;;
    # xfwm4 wants a session bus; its own compositor is off unless asked for.
    xfwm4) dbus-run-session -- xfwm4 --compositor="$([ "$compositor" = xfwm4 ] && echo on || echo off)" \
      --sm-client-disable >"$dir/wm.log" 2>&1 & ;;
    metacity) dbus-run-session -- metacity --sm-disable --no-composite >"$dir/wm.log" 2>&1 & ;;
    *) echo "with-x.sh: unknown window manager $wm" >&2; exit 2 ;;
  esac
  pids+=($!)
  wait_for_wm
  export FENESTRIX_TEST_WM="$wm"
fi

if [ "$compositor" = picom ]; then
  # Shadows on, as a desktop with picom would have them.
  picom --backend xrender --shadow >"$dir/picom.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    xprop -root _NET_WM_CM_S0 >/dev/null 2>&1 && break
    xdpyinfo 2>/dev/null | grep -q Composite && sleep 0.3 && break
    sleep 0.05
  done
fi
[ -n "$compositor" ] && export FENESTRIX_TEST_COMPOSITOR="$compositor"

"$@"
