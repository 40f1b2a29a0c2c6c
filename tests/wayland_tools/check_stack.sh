#!/usr/bin/env bash
# Checks that a headless sway session of scripts/with-wayland.sh can do what the window tests need: a screenshot
# through the portal at the output's full size, a see-through hole on screen, clicks, a drag with motion while the
# button is held, keys, and a parked cursor that leaves no trace in the picture.
#   scripts/with-wayland.sh --vpointer BUILD/vpointer [--scale N] -- tests/wayland_tools/check_stack.sh BUILD
set -euo pipefail

build=$1
# shellcheck source=SCRIPTDIR/probe_lib.sh
source "$(dirname "$0")/probe_lib.sh"

passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
  fi
}

scale=${FENESTRIX_WAYLAND_SCALE:-1}
read -r lw lh < <(tr x ' ' <<<"${FENESTRIX_WAYLAND_SIZE:-1600x1200}")
park() { swaymsg seat seat0 cursor set $((lw - 1)) $((lh - 1)) >/dev/null; }

# Waits up to two seconds for a line of the probe's output.
probe_said() {
  for _ in $(seq 40); do
    grep -qx "$1" "$tmp/out" && return 0
    sleep 0.05
  done
  return 1
}

portal=$("$build/portal_probe")
read -r _ uri pw ph _ <<<"$portal"
mw=$((lw * scale)) mh=$((lh * scale))
check "the portal's screenshot ($portal) has the output's size ${mw}x${mh}" \
  test "${portal%% *} $pw $ph" = "ok $mw $mh"
check "the portal's screenshot is a file" test -s "${uri#file://}"

# shellcheck disable=SC2119 # the probe's own windows, no options
start_probe
grim "$tmp/shot.png"
read -r cw ch cx cy < <(box_of "$tmp/shot.png" '#FF0000')
check "the front window shows at its size (${cw}x${ch} pixels)" test "$cw $ch" = "$((400 * scale)) $((300 * scale))"
check "the hole shows the window behind" \
  test "$(pixel "$tmp/shot.png" $((cx + 200 * scale)) $((cy + 150 * scale)))" = "#0000FF"

# Logical coordinates of the front window's content for the pointer.
ox=$((cx / scale)) oy=$((cy / scale))
"$build/vpointer" click $((ox + 50)) $((oy + 50))
check "a click beside the hole reaches the front window" probe_said "press front 50 50"
"$build/vpointer" drag $((ox + 20)) $((oy + 20)) $((ox + 120)) $((oy + 70)) 5
check "a drag sends motion while the button is held" probe_said "drag front 60 40"
check "a drag ends where it was released" probe_said "release front 120 70"
wtype 'q'
check "a key reaches the focused window" probe_said "key front q"

park
sleep 0.3
grim "$tmp/parked.png"
colours=$(convert "$tmp/parked.png" -crop "$((40 * scale))x$((40 * scale))+$((cx + 100 * scale))+$((cy + 50 * scale))" \
  -depth 8 -format '%k' info:)
check "no cursor is drawn where the pointer was after parking it" test "$colours" = 1

stop_probe
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
