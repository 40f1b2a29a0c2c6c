#!/usr/bin/env bash
# Runs a command on a fresh X server of its own (Xvfb), optionally with a
# window manager, a compositor, a given DPI and a given depth, or without
# shared memory (as over a network).
#   with-x.sh [--wm [NAME]] [--compositor [KIND]] [--selection-probe PATH] [--dpi N] [--depth N] [--screen WxH]
#             [--no-shm] -- command...
# NAME is openbox (the default), icewm, xfwm4 or metacity. KIND is picom (the
# default) or xfwm4: xfwm4 with its own compositor on. PATH is the
# x11_selection_owner helper (tests/x11_tools), with which the session waits
# until the compositor owns its selection; without it, until the screen is
# redirected.
# Everything runs as a desktop user would run it: with a home, XDG folders and
# a temporary folder of the session's own, and, when started by root, as the
# unprivileged user fenestrix-test. Root keeps only the set-up: two small file
# systems for the tests of a failed save (FENESTRIX_TEST_SMALL_DISK,
# FENESTRIX_TEST_READONLY_DISK), in a mount namespace that ends with the session.
set -euo pipefail
if [ "$(id -u)" -eq 0 ] && [ -z "${FENESTRIX_MOUNT_NS:-}" ] && unshare --mount true 2>/dev/null; then
  FENESTRIX_MOUNT_NS=1 exec unshare --mount --propagation private -- "$0" "$@"
fi

wm=
compositor=
probe=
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
    --selection-probe) probe="$2"; shift 2 ;;
    --dpi) dpi="$2"; shift 2 ;;
    --depth) depth="$2"; shift 2 ;;
    --screen) screen="$2"; shift 2 ;;
    --no-shm) extensions+=(-extension MIT-SHM); shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/fenestrix-x.XXXXXX")
# shellcheck source=SCRIPTDIR/session-lib.sh
source "$(dirname "$0")/session-lib.sh"
as_desktop_user
private_home
small_disks
hand_home_over

# -noreset keeps the Xft.dpi resource when the last client leaves.
spawn xvfb user_ids Xvfb -displayfd 3 -screen 0 "${screen}x${depth}" -dpi "$dpi" -noreset -nolisten tcp \
  "${extensions[@]}" 3>"$dir/display"
# Named to the command, which may weigh the server's own processor time.
export FENESTRIX_X_SERVER_PID="${pids[-1]}"
wait_up_to 10 test -s "$dir/display" || fail "Xvfb did not start"
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
echo "Xft.dpi: $dpi" | xrdb -merge

# A session bus of its own, as on a desktop: xfwm4 and metacity want one, and without one Qt's accessibility starts a
# bus of its own (dbus-launch) that outlives the command. What it starts on demand ends with the session.
start_bus session "$XDG_RUNTIME_DIR/bus" user_ids on-demand
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"

if [ -n "$wm" ]; then
  case "$wm" in
    openbox) spawn wm user_ids openbox --sm-disable ;;
    icewm) spawn wm user_ids icewm ;;
    # xfwm4's own compositor is off unless asked for.
    xfwm4) spawn wm user_ids xfwm4 --compositor="$([ "$compositor" = xfwm4 ] && echo on || echo off)" \
      --sm-client-disable ;;
    metacity) spawn wm user_ids metacity --sm-disable --no-composite ;;
    *) echo "with-x.sh: unknown window manager $wm" >&2; exit 2 ;;
  esac
  wait_up_to 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
    fail "the window manager $wm did not start"
  export FENESTRIX_TEST_WM="$wm"
fi

if [ "$compositor" = picom ]; then
  # Shadows on, as a desktop with picom would have them.
  spawn picom user_ids picom --backend xrender --shadow
fi
if [ -n "$compositor" ]; then
  [ -n "$probe" ] || fail "--compositor needs --selection-probe"
  wait_up_to 10 "$probe" _NET_WM_CM_S0 || fail "the compositor $compositor did not take the screen"
  export FENESTRIX_TEST_COMPOSITOR="$compositor"
fi

rc=0
run_command user_ids "$@" || rc=$?
exit "$rc"
