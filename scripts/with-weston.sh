#!/usr/bin/env bash
# Runs a command on a fresh weston of its own, shown through weston's X11 backend inside an Xvfb, so xdotool can
# click into it: unlike sway, weston routes a click by the window's input region. The command's exit code is
# returned; every process is ended on exit.
#   with-weston.sh [--size WxH] [--scale N] -- command...
# Inside, WAYLAND_DISPLAY and QT_QPA_PLATFORM=wayland are set for the Wayland side and DISPLAY names the Xvfb, for
# xdotool (clicks: "xdotool mousemove X Y click 1", in output pixels) and screenshots of the output alone
# ("import -window "$FENESTRIX_WESTON_WINDOW" F.png"). Weston's window sits at the X screen's origin with a plain
# #202020 background and no panel; the X screen is one pixel wider and taller so the pointer can be parked outside.
# To park the pointer again: xdotool mousemove W-1 H-1 mousemove W H (W x H the output size).
set -euo pipefail

size=1600x1200
scale=1
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: with-weston.sh [--size WxH] [--scale N] -- command..." >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/fenestrix-weston.XXXXXX")
# shellcheck source=SCRIPTDIR/session-lib.sh
source "$(dirname "$0")/session-lib.sh"
as_desktop_user
private_home
hand_home_over

width=${size%x*}
height=${size#*x}
start=$(date +%s%N)

spawn xvfb user_ids Xvfb -displayfd 3 -screen 0 "$((width + 1))x$((height + 1))x24" -nolisten tcp 3>"$dir/display"
wait_for test -s "$dir/display" || fail "Xvfb did not start"
DISPLAY=":$(cat "$dir/display")"
export DISPLAY

cat >"$dir/weston.ini" <<EOF
[core]
idle-time=0
require-input=false

[shell]
background-color=0xff202020
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
EOF

spawn weston user_ids weston --backend=x11-backend.so --use-pixman --width="$((width / scale))" \
  --height="$((height / scale))" --scale="$scale" --socket=wayland-1 --config="$dir/weston.ini"
weston_pid=${pids[-1]}
wait_for test -S "$XDG_RUNTIME_DIR/wayland-1" || fail "weston did not start"
# Ready once the desktop shell has drawn the background (away from the centre, where weston first draws its cursor).
# shellcheck disable=SC2317 # called through wait_for
background_shown() {
  import -window root -crop 1x1+$((width / 4))+$((height / 4)) txt:- 2>/dev/null | grep -qi '#202020'
}
wait_for background_shown || fail "weston's desktop shell did not draw its background"
export WAYLAND_DISPLAY=wayland-1 QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland
FENESTRIX_WESTON_WINDOW=$(xwininfo -root -tree | awk '/"Weston Compositor/ {print $1; exit}')
export FENESTRIX_WESTON_WINDOW
# Weston's X11 backend takes the pointer's absolute position only when the pointer enters its window and adds up
# relative motion after that, so the pointer leaves the window onto the screen's extra row and column and comes back
# in. Parked outside, weston's cursor stays drawn where the pointer left: in the bottom-right corner.
park_pointer() {
  xdotool mousemove "$width" "$height" sleep 0.05 mousemove "$((width - 1))" "$((height - 1))" sleep 0.05 \
    mousemove "$width" "$height"
}
park_pointer
run_in_session "$start" user_ids "$weston_pid" weston "$@"
