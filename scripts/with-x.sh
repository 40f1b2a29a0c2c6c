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

dir=$(mktemp -d /tmp/fenestrix-x.XXXXXX)
# shellcheck source=SCRIPTDIR/session-lib.sh
source "$(dirname "$0")/session-lib.sh"

# -noreset keeps the Xft.dpi resource when the last client leaves.
spawn xvfb own_ids Xvfb -displayfd 3 -screen 0 "${screen}x${depth}" -dpi "$dpi" -noreset -nolisten tcp \
  "${extensions[@]}" 3>"$dir/display"
wait_up_to 10 test -s "$dir/display" || fail "Xvfb did not start"
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
echo "Xft.dpi: $dpi" | xrdb -merge

# A session bus of its own, as on a desktop: xfwm4 and metacity want one, and without one Qt's accessibility starts a
# bus of its own (dbus-launch) that outlives the command. What it starts on demand ends with the session.
export XDG_RUNTIME_DIR="$dir/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
spawn dbus-daemon own_ids dbus-daemon --session --nofork --nosyslog --address="$DBUS_SESSION_BUS_ADDRESS"
wait_up_to 10 dbus-send --session --dest=org.freedesktop.DBus / org.freedesktop.DBus.Peer.Ping ||
  fail "the session bus did not start"

if [ -n "$wm" ]; then
  case "$wm" in
    openbox) spawn wm own_ids openbox --sm-disable ;;
    icewm) spawn wm own_ids icewm ;;
    # xfwm4's own compositor is off unless asked for.
    xfwm4) spawn wm own_ids xfwm4 --compositor="$([ "$compositor" = xfwm4 ] && echo on || echo off)" \
      --sm-client-disable ;;
    metacity) spawn wm own_ids metacity --sm-disable --no-composite ;;
    *) echo "with-x.sh: unknown window manager $wm" >&2; exit 2 ;;
  esac
  wait_up_to 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
    fail "the window manager $wm did not start"
  export FENESTRIX_TEST_WM="$wm"
fi

if [ "$compositor" = picom ]; then
  # Shadows on, as a desktop with picom would have them.
  spawn picom own_ids picom --backend xrender --shadow
  for _ in $(seq 200); do
    xprop -root _NET_WM_CM_S0 >/dev/null 2>&1 && break
    xdpyinfo 2>/dev/null | grep -q Composite && sleep 0.3 && break
    sleep 0.05
  done
fi
[ -n "$compositor" ] && export FENESTRIX_TEST_COMPOSITOR="$compositor"

rc=0
run_command own_ids "$@" || rc=$?
exit "$rc"
