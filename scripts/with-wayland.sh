#!/usr/bin/env bash
# Runs a command inside a fresh headless Wayland session of its own: sway on a fixed-size headless output, a private
# D-Bus session bus, pipewire and xdg-desktop-portal (-wlr, -gtk) so org.freedesktop.portal.Screenshot answers without
# asking anyone, a virtual keyboard and pointer held so the seat has both, and the cursor parked in the bottom-right
# corner. The command's exit code is returned; every process is ended on exit.
#   with-wayland.sh [--scale N] [--size WxH] [--no-portal] [--no-gtk] [--xwayland] [--vpointer PATH] -- command...
#     --size         the output's mode in pixels (default 1600x1200); with --scale 2 windows see half of it
#     --no-portal    no portal at all: a Screenshot call then fails at once with ServiceUnknown
#     --no-gtk       no xdg-desktop-portal-gtk (Screenshot needs only the -wlr backend)
#     --vpointer     the vpointer helper (tests/wayland_tools); without it the seat has no pointer until a
#                    client makes one, and sway's IPC clicks reach no window
#     --xwayland     start XWayland too and set DISPLAY for it
# Inside, WAYLAND_DISPLAY (an absolute path), SWAYSOCK, DBUS_SESSION_BUS_ADDRESS and QT_QPA_PLATFORM=wayland are set;
# FENESTRIX_WAYLAND_SIZE and FENESTRIX_WAYLAND_SCALE say the output's logical size and scale, and
# FENESTRIX_WAYLAND_START_MS how long the session took to come up. The background is plain #3f3f3f; the cursor is
# drawn where the last pointer motion left it, so park it before a screenshot: swaymsg seat seat0 cursor set W-1 H-1.
# Screenshots: grim FILE.png (whole output, in pixels of the mode).
# Sway refuses to run as root, so as root it runs as the user fenestrix-test (made once), and so do the command and
# the helpers, as on a real desktop; the command gets a home, XDG folders and a temporary folder of the session's own.
# xdg-desktop-portal-wlr always writes its screenshots to /tmp/out.png, so sessions with the portal must not run side
# by side as one user (tests/CMakeLists.txt locks them).
set -euo pipefail

scale=1
size=1600x1200
portal=1
gtk=1
xwayland=0
vpointer=""
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --no-portal) portal=0; shift ;;
    --no-gtk) gtk=0; shift ;;
    --xwayland) xwayland=1; shift ;;
    --vpointer) vpointer="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: with-wayland.sh [--scale N] [--size WxH] [--no-portal] [--no-gtk] [--xwayland] [--vpointer PATH]" \
    "-- command..." >&2
  exit 2
fi

is_root=0
[ "$(id -u)" -eq 0 ] && is_root=1

case "$scale" in
  '' | *[!0-9]* | 0) echo "with-wayland.sh: the scale must be a whole number" >&2; exit 2 ;;
esac


dir=$(mktemp -d "${TMPDIR:-/tmp}/fenestrix-wayland.XXXXXX")
# shellcheck source=SCRIPTDIR/session-lib.sh
source "$(dirname "$0")/session-lib.sh"

as_desktop_user
sway_ids=("${user_ids[@]}")
sway_rt="$dir/sway-runtime"
mkdir -m 700 "$sway_rt"
[ "$is_root" = 1 ] && chown "$desktop_user:" "$sway_rt"

width=${size%x*}
height=${size#*x}
cat >"$dir/sway.conf" <<EOF
output HEADLESS-1 mode ${width}x${height} position 0 0 scale $scale
swaybg_command -
xwayland $([ "$xwayland" = 1 ] && echo force || echo disable)
default_border none
default_floating_border none
focus_follows_mouse no
floating_maximum_size -1 x -1
for_window [app_id=".*"] floating enable
for_window [title=".*"] floating enable
EOF
chmod 644 "$dir/sway.conf"

start=$(date +%s%N)
spawn sway sway_ids env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$sway_rt" HOME="$dir" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
  sway --config "$dir/sway.conf"
sway_pid=${pids[-1]}
wait_for sh -c "ls '$sway_rt'/sway-ipc.*.sock && ls '$sway_rt'/wayland-*[0-9]" || fail "sway did not start"
sockets=("$sway_rt"/wayland-*[0-9])
socket=$(basename "${sockets[0]}")

unset DISPLAY
export WAYLAND_DISPLAY="$sway_rt/$socket"
export SWAYSOCK
SWAYSOCK=$(ls "$sway_rt"/sway-ipc.*.sock)
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway QT_QPA_PLATFORM=wayland GDK_BACKEND=wayland
export FENESTRIX_WAYLAND_SCALE="$scale"
export FENESTRIX_WAYLAND_SIZE="$((width / scale))x$((height / scale))"
private_home
hand_home_over
wait_for swaymsg -t get_outputs || fail "sway does not answer on its socket"
# XWayland: sway starts it at once (xwayland force) and gives its display to what it runs; asked this way, sessions
# started together (as the same user too) never mix up their displays.
if [ "$xwayland" = 1 ]; then
  timeout 5 swaymsg exec "echo \$DISPLAY >'$sway_rt/display'" >/dev/null
  wait_for test -s "$sway_rt/display" || fail "XWayland did not start"
  DISPLAY=$(cat "$sway_rt/display")
  export DISPLAY
  wait_for test -S "/tmp/.X11-unix/X${DISPLAY#:}" || fail "XWayland did not start"
fi
# shellcheck disable=SC2034 # spawn and run_command take it by name
client_ids=("${sway_ids[@]}")

# A keyboard and a pointer held for the whole session. Without a keyboard from the start, the keys that a later
# "wtype TEXT" sends never reach a window mapped before it; without a pointer, sway's IPC clicks reach no window.
# wtype reading a FIFO that never ends holds its virtual keyboard (it would type only at the end of its input).
mkfifo "$dir/keyboard"
spawn_stdin="$dir/keyboard" spawn wtype client_ids wtype -
wait_for sh -c "swaymsg -t get_inputs | grep -q '\"type\": \"keyboard\"'" || fail "the virtual keyboard did not appear"
if [ -n "$vpointer" ]; then
  spawn vpointer client_ids "$vpointer" move $((width / scale - 1)) $((height / scale - 1)) hold
  wait_for sh -c "swaymsg -t get_inputs | grep -q '\"type\": \"pointer\"'" || fail "the virtual pointer did not appear"
fi
timeout 5 swaymsg seat seat0 cursor set $((width / scale - 1)) $((height / scale - 1)) >/dev/null

# Nothing is started on demand: what runs is what this script starts, so a missing portal stays missing.
start_bus session "$XDG_RUNTIME_DIR/bus" client_ids
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"

if [ "$portal" = 1 ]; then
  # xdg-desktop-portal-wlr always writes its screenshot to /tmp/out.png, which the program removes once read; the
  # suite runs one such session at a time (a CTest resource lock), and what a failed test leaves goes with the session.
  trap 'cleanup; [ -O /tmp/out.png ] || [ "$is_root" = 1 ] && rm -f /tmp/out.png' EXIT
  spawn pipewire client_ids pipewire
  wait_for test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "pipewire did not start"
  spawn permission-store client_ids /usr/libexec/xdg-permission-store
  spawn portal-wlr client_ids /usr/libexec/xdg-desktop-portal-wlr
  [ "$gtk" = 1 ] && spawn portal-gtk client_ids env NO_AT_BRIDGE=1 /usr/libexec/xdg-desktop-portal-gtk
  wait_for bus_has org.freedesktop.impl.portal.desktop.wlr || fail "xdg-desktop-portal-wlr did not start"
  if [ "$gtk" = 1 ]; then
    wait_for bus_has org.freedesktop.impl.portal.desktop.gtk || fail "xdg-desktop-portal-gtk did not start"
  fi
  start_portal client_ids
fi
run_in_session "$start" client_ids "$sway_pid" sway "$@"
