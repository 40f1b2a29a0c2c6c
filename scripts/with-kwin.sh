#!/usr/bin/env bash
# Runs a command inside a fresh headless KWin (Plasma's compositor) session of its own: kwin_wayland on a virtual
# output, a private D-Bus session bus, and xdg-desktop-portal with its KDE backend. The command's exit code is
# returned; every process is ended on exit.
#   with-kwin.sh [--size WxH] [--outputs N] [--scale N] [--no-portal] [--xwayland] [--xwayland-scale N] [--shot PATH]
#                [--pointer PATH] -- command...
#     --size         the virtual output in logical pixels (default 1600x1200; its mode is the scale times that)
#     --outputs      how many virtual outputs, each of --size, side by side from the left (default 1); the size named
#                    to the command is the whole desktop's
#     --scale        the output's scale (default 1; 1.5 and the like too), named to the command in
#                    FENESTRIX_WAYLAND_SCALE
#     --no-portal    no portal at all: a Screenshot call then fails at once with ServiceUnknown
#     --xwayland     start XWayland too and set DISPLAY (and XAUTHORITY) for it
#     --xwayland-scale  X clients scale themselves, as Plasma's "Apply scaling themselves" sets: XWayland's screen
#                    is N device pixels to each logical one (kwinrc [Xwayland] Scale=N, as the output's scale) and
#                    Xft.dpi is 96 times N; by default KWin scales X clients up to the output's scale itself
#     --shot         the kwin_shot helper (tests/wayland_tools), named to the command in FENESTRIX_SCREENSHOT
#     --pointer      the kwin_pointer helper (tests/wayland_tools), named to the command in FENESTRIX_POINTER
# Inside, WAYLAND_DISPLAY (an absolute path), DBUS_SESSION_BUS_ADDRESS, QT_QPA_PLATFORM=wayland and
# XDG_CURRENT_DESKTOP=KDE are set; FENESTRIX_DESKTOP=kde, FENESTRIX_DESKTOP_HOME is the desktop user's home (the
# portal writes its screenshots into its Pictures folder), FENESTRIX_WAYLAND_SIZE the desktop's size,
# FENESTRIX_WAYLAND_OUTPUTS how many outputs it has side by side, and FENESTRIX_WAYLAND_START_MS how long the session took to come up. KWin's own screenshots (org.kde.KWin.ScreenShot2)
# and its fake input are open to every client of the session, so tests can take reference screenshots and move
# the pointer (tests/wayland_tools: kwin_shot, kwin_pointer).
# /usr/bin/kwin_wayland carries a file capability (to raise its scheduling priority) that a container refuses at
# execve; a plain copy of it, without the capability, runs. Started as root, the whole session and the command too
# run as the unprivileged user fenestrix-test, as on a real desktop: the portal, run as a desktop's user, refuses
# callers it cannot look into (/proc/PID/root of root's).
set -euo pipefail

size=1600x1200
scale=1
outputs=1
portal=1
xwayland=0
xwayland_scale=""
shot=""
pointer=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    --outputs) outputs="$2"; shift 2 ;;
    --no-portal) portal=0; shift ;;
    --xwayland) xwayland=1; shift ;;
    --xwayland-scale) xwayland=1; xwayland_scale="$2"; shift 2 ;;
    --shot) shot="$2"; shift 2 ;;
    --pointer) pointer="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: with-kwin.sh [--size WxH] [--outputs N] [--scale N] [--no-portal] [--xwayland] [--xwayland-scale N]" \
    "[--shot PATH] [--pointer PATH] -- command..." >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/fenestrix-kwin.XXXXXX")
# shellcheck source=SCRIPTDIR/session-lib.sh
source "$(dirname "$0")/session-lib.sh"
as_desktop_user

private_home
# The KDE portal's screenshot fails as "cancelled" without a Pictures folder.
mkdir -p "$HOME/Pictures" "$HOME/.config"
# No screen locker, no idle dimming, no window-open animation to wait for.
cat >"$HOME/.config/kwinrc" <<EOF
[Compositing]
AnimationSpeed=0

[Plugins]
blurEnabled=false
slideEnabled=false
fadeEnabled=false
scaleEnabled=false
glideEnabled=false
EOF
[ -z "$xwayland_scale" ] || printf '\n[Xwayland]\nScale=%s\n' "$xwayland_scale" >>"$HOME/.config/kwinrc"
cat >"$HOME/.config/kscreenlockerrc" <<EOF
[Daemon]
Autolock=false
LockOnResume=false
EOF
hand_home_over
cp /usr/bin/kwin_wayland "$dir/kwin_wayland"

start=$(date +%s%N)
start_bus session "$XDG_RUNTIME_DIR/bus" user_ids
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"

width=${size%x*}
height=${size#*x}
unset DISPLAY WAYLAND_DISPLAY
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 KDE_FULL_SESSION=true
export KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1
x11_flag=()
[ "$xwayland" = 1 ] && x11_flag=(--xwayland)
spawn kwin user_ids env QT_QPA_PLATFORM=offscreen LIBGL_ALWAYS_SOFTWARE=1 "$dir/kwin_wayland" --virtual --width "$width" \
  --height "$height" --scale "$scale" --output-count "$outputs" --socket wayland-kwin --no-lockscreen --no-global-shortcuts \
  "${x11_flag[@]}"
kwin_pid=${pids[-1]}
wait_up_to 30 bus_has org.kde.KWin || fail "kwin_wayland did not start"
wait_for test -S "$XDG_RUNTIME_DIR/wayland-kwin" || fail "kwin_wayland has no Wayland socket"
export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/wayland-kwin" QT_QPA_PLATFORM=wayland
[ -z "$shot" ] || export FENESTRIX_SCREENSHOT="$shot"
[ -z "$pointer" ] || export FENESTRIX_POINTER="$pointer"
export FENESTRIX_DESKTOP=kde FENESTRIX_DESKTOP_HOME="$HOME" FENESTRIX_WAYLAND_SIZE="$((width * outputs))x${height}" \
  FENESTRIX_WAYLAND_OUTPUTS="$outputs"
export FENESTRIX_WAYLAND_SCALE="$scale"
if [ "$xwayland" = 1 ]; then
  use_xwayland_of "$kwin_pid"
  auth=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'xauth_*' | head -n 1)
  [ -z "$auth" ] || export XAUTHORITY="$auth"
  if [ -n "$xwayland_scale" ]; then
    dpi=$(awk -v s="$xwayland_scale" 'BEGIN { printf "%d", 96 * s + 0.5 }')
    echo "Xft.dpi: $dpi" | setpriv "${user_ids[@]}" -- xrdb -merge
  fi
fi

if [ "$portal" = 1 ]; then
  spawn permission-store user_ids /usr/libexec/xdg-permission-store
  spawn portal-kde user_ids /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
  wait_up_to 10 bus_has org.freedesktop.impl.portal.desktop.kde || fail "xdg-desktop-portal-kde did not start"
  start_portal user_ids
fi
run_in_session "$start" user_ids "$kwin_pid" kwin_wayland "$@"
