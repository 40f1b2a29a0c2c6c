#!/usr/bin/env bash
# Runs a command inside a fresh headless GNOME Shell session of its own: gnome-shell on a virtual monitor with
# software rendering, private session and system buses (gnome-shell looks up logind on the system bus, and there is
# none here), pipewire and wireplumber (mutter's remote desktop and screen cast), and xdg-desktop-portal with its
# GNOME backend. The command's exit code is returned; every process is ended on exit.
#   with-gnome.sh [--size WxH] [--outputs N] [--scale N] [--permission yes|no|unset] [--no-portal] [--xwayland]
#                 [--pointer PATH]
#                 -- command...
#     --size         the virtual monitor in pixels (default 1600x1200)
#     --outputs      how many virtual monitors, each of --size, side by side from the left (default 1; at scale 1)
#     --scale        the monitor's scale (default 1), set through mutter's DisplayConfig once the shell is up; a
#                    fractional one (1.25, 1.5, 1.75) with mutter's experimental scale-monitor-framebuffer, and only
#                    one that divides both sides of the size (mutter refuses 1.5 for 1600x1200, takes it for
#                    2400x1800); windows see the size divided by it
#     --permission   (FENESTRIX_PERMISSION inside) the stored answer to "may applications take screenshots?" (default yes: no question shows);
#                    unset leaves it to GNOME's question ("Allow Applications to Take Screenshots?", its Deny
#                    and Allow buttons at 675,695 and 921,695 on the default monitor); no stores a refusal
#     --no-portal    no portal at all: a Screenshot call then fails at once with ServiceUnknown
#     --xwayland     start XWayland too and set DISPLAY and XAUTHORITY for it
#     --pointer      the gnome_pointer helper (tests/wayland_tools): it holds a pointer for the whole session (the
#                    seat has none otherwise) parked in the bottom-right corner, and is named to the command in
#                    FENESTRIX_POINTER
# Inside, WAYLAND_DISPLAY (an absolute path), DBUS_SESSION_BUS_ADDRESS, QT_QPA_PLATFORM=wayland and
# XDG_CURRENT_DESKTOP=GNOME are set; FENESTRIX_DESKTOP=gnome, FENESTRIX_DESKTOP_HOME is the desktop user's home
# (where the portal writes its screenshots), FENESTRIX_WAYLAND_SIZE the desktop's size, FENESTRIX_WAYLAND_OUTPUTS how
# many monitors it has side by side, and FENESTRIX_WAYLAND_START_MS how long the session took to come up. Screenshots: gnome-screenshot -f FILE.png (the whole monitor, no pointer),
# named to the command in FENESTRIX_SCREENSHOT.
# Started as root, the whole session and the command too run as the unprivileged user fenestrix-test, as on a real
# desktop: the portal, run as a desktop's user, refuses callers it cannot look into (/proc/PID/root of root's).
set -euo pipefail

size=1600x1200
outputs=1
scale=1
permission=yes
portal=1
xwayland=0
pointer=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --outputs) outputs="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    --permission) permission="$2"; shift 2 ;;
    --no-portal) portal=0; shift ;;
    --xwayland) xwayland=1; shift ;;
    --pointer) pointer="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
case "$permission" in
  yes | no | unset) ;;
  *) echo "with-gnome.sh: --permission takes yes, no or unset" >&2; exit 2 ;;
esac
if [ "$outputs" != 1 ] && [ "$scale" != 1 ]; then
  echo "with-gnome.sh: --outputs takes one monitor's scale, 1" >&2
  exit 2
fi
if [ $# -eq 0 ]; then
  echo "usage: with-gnome.sh [--size WxH] [--outputs N] [--scale N] [--permission yes|no|unset] [--no-portal] [--xwayland]" \
    "[--pointer PATH]" \
    "-- command..." >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/fenestrix-gnome.XXXXXX")
# shellcheck source=SCRIPTDIR/session-lib.sh
source "$(dirname "$0")/session-lib.sh"
as_desktop_user

private_home
mkdir -p "$HOME/.config/glib-2.0/settings"
# Settings live in a key file: no dconf service, and no animation to wait for.
cat >"$HOME/.config/glib-2.0/settings/keyfile" <<EOF
[org/gnome/desktop/interface]
enable-animations=false

[org/gnome/desktop/session]
idle-delay=uint32 0

[org/gnome/desktop/screensaver]
lock-enabled=false

[org/gnome/shell]
enabled-extensions=['session@fenestrix.test']
EOF
# A fractional scale is offered only where mutter scales the monitor's framebuffer.
case "$scale" in
  *.*) printf '%s\n' '' '[org/gnome/mutter]' "experimental-features=['scale-monitor-framebuffer']" \
    >>"$HOME/.config/glib-2.0/settings/keyfile" ;;
esac
# The extension closes the overview the shell opens at start-up, hides the clock (it would change the screen each
# minute) and says when the desktop is ready; the shell warns once that there is no screen lock, so it is told that it
# already has.
extensions="$HOME/.local/share/gnome-shell/extensions"
mkdir -p "$extensions"
cp -r "$(dirname "$0")/gnome-extension" "$extensions/session@fenestrix.test"
touch "$HOME/.local/share/gnome-shell/lock-warning-shown"
hand_home_over
export GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1

start=$(date +%s%N)
start_bus system "$XDG_RUNTIME_DIR/system-bus" user_ids
start_bus session "$XDG_RUNTIME_DIR/bus" user_ids
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"

width=${size%x*}
height=${size#*x}
unset DISPLAY WAYLAND_DISPLAY
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
x11_flag=()
[ "$xwayland" = 1 ] || x11_flag=(--no-x11)
monitors=()
for _ in $(seq "$outputs"); do monitors+=(--virtual-monitor "${width}x${height}"); done
spawn gnome-shell user_ids env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system-bus" LIBGL_ALWAYS_SOFTWARE=1 \
  gnome-shell --headless --wayland "${monitors[@]}" --wayland-display wayland-gnome "${x11_flag[@]}"
shell_pid=${pids[-1]}
wait_up_to 30 test -e "$XDG_RUNTIME_DIR/desktop-ready" || fail "gnome-shell did not start"
export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/wayland-gnome" QT_QPA_PLATFORM=wayland GDK_BACKEND=wayland
export FENESTRIX_SCREENSHOT="gnome-screenshot -f" FENESTRIX_DESKTOP=gnome FENESTRIX_DESKTOP_HOME="$HOME"
export FENESTRIX_PERMISSION="$permission"
if [ "$scale" != 1 ]; then
  # The one monitor at its one mode, scaled, until the session ends.
  display_config() {
    gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
      --method "org.gnome.Mutter.DisplayConfig.$1" "${@:2}"
  }
  state=$(display_config GetCurrentState) || fail "mutter did not tell its monitors"
  serial=$(sed -n 's/^(uint32 \([0-9]*\),.*/\1/p' <<<"$state")
  mode=$(grep -o "('${width}x${height}@[0-9.]*'" <<<"$state" | head -n 1 | tr -d "('")
  display_config ApplyMonitorsConfig "$serial" 1 "[(0, 0, $scale, 0, true, [('Meta-0', '$mode', @a{sv} {})])]" \
    "@a{sv} {}" >/dev/null || fail "mutter did not take the scale $scale"
  width=$(awk "BEGIN { printf \"%d\", $width / $scale }")
  height=$(awk "BEGIN { printf \"%d\", $height / $scale }")
fi
export FENESTRIX_WAYLAND_SIZE="$((width * outputs))x${height}" FENESTRIX_WAYLAND_OUTPUTS="$outputs" \
  FENESTRIX_WAYLAND_SCALE="$scale"
if [ "$xwayland" = 1 ]; then
  wait_up_to 10 sh -c "ls '$XDG_RUNTIME_DIR'/.mutter-Xwaylandauth.*" || fail "XWayland did not start"
  XAUTHORITY=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -n 1)
  export XAUTHORITY
  use_xwayland_of "$shell_pid"
fi

# Mutter's screen casts, which its remote desktop sessions need for absolute pointer positions, go through pipewire.
spawn pipewire user_ids pipewire
wait_for test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "pipewire did not start"
spawn wireplumber user_ids wireplumber
if [ "$portal" = 1 ]; then
  spawn permission-store user_ids /usr/libexec/xdg-permission-store
  wait_for bus_has org.freedesktop.impl.portal.PermissionStore || fail "xdg-permission-store did not start"
  if [ "$permission" != unset ]; then
    gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
      --object-path /org/freedesktop/impl/portal/PermissionStore \
      --method org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot "" \
      "['$permission']" >/dev/null || fail "the screenshot permission could not be stored"
  fi
  spawn portal-gnome user_ids /usr/libexec/xdg-desktop-portal-gnome
  wait_up_to 10 bus_has org.freedesktop.impl.portal.desktop.gnome || fail "xdg-desktop-portal-gnome did not start"
  start_portal user_ids
fi
if [ -n "$pointer" ]; then
  spawn pointer user_ids "$pointer" move $((width - 1)) $((height - 1)) hold
  wait_for grep -q holding "$dir/pointer.log" || fail "the session's pointer did not come"
  export FENESTRIX_POINTER="$pointer"
fi
run_in_session "$start" user_ids "$shell_pid" gnome-shell "$@"
