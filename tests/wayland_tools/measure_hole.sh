#!/usr/bin/env bash
# Measures, inside a session of scripts/with-wayland.sh (sway) or scripts/with-weston.sh (weston), what hole_probe's
# see-through hole does: whether the screen shows through it, where its input hole really is (by clicks across both
# of its edges, reported against the painted hole), and where a click in it and one beside it land.
#   with-wayland.sh --vpointer build/vpointer -- tests/wayland_tools/measure_hole.sh BUILD_DIR [hole_probe options]
#   with-weston.sh -- tests/wayland_tools/measure_hole.sh BUILD_DIR [hole_probe options]
# The probe's hole is at (100,100) 200x100 in a 400x300 window; every figure printed is in screen pixels.
set -euo pipefail

build=$1
shift
probe_args=("$@")
# shellcheck source=SCRIPTDIR/probe_lib.sh
source "$(dirname "$0")/probe_lib.sh"

if [ -n "${SWAYSOCK:-}" ]; then
  shot() { grim "$1"; }
  clicks() {
    local args=()
    while [ $# -gt 0 ]; do
      args+=(click "$1" "$2" wait 10)
      shift 2
    done
    "$build/vpointer" "${args[@]}"
  }
  park() { swaymsg seat seat0 cursor set 1599 1199 >/dev/null; }
else
  shot() { import -window "$FENESTRIX_WESTON_WINDOW" "$1"; }
  clicks() {
    local args=()
    while [ $# -gt 0 ]; do
      args+=(mousemove "$1" "$2" click 1 sleep 0.01)
      shift 2
    done
    xdotool "${args[@]}"
  }
  park() { xdotool mousemove 1599 1199 sleep 0.05 mousemove 1600 1200; }
fi

# Waits until the probe has printed N press lines or a second has passed.
wait_presses() {
  for _ in $(seq 20); do
    [ "$(grep -c '^press' "$tmp/out")" -ge "$1" ] && return 0
    sleep 0.05
  done
}

start_probe "${probe_args[@]}" --back-maximized
grep -E '^(platform|front|back) ' "$tmp/out"
shot "$tmp/with_back.png"
read -r cw ch cx cy < <(box_of "$tmp/with_back.png" '#FF0000')
echo "content $cx $cy $cw $ch"
hx=$((cx + 100)) hy=$((cy + 100))
echo "painted_hole $hx $hy 200 100"
seen=$(pixel "$tmp/with_back.png" $((hx + 100)) $((hy + 50)))
echo "hole_shows $seen (blue #0000FF is the window behind)"
clicks $((cx + 50)) $((cy + 50))
wait_presses 1
clicks $((hx + 100)) $((hy + 50))
wait_presses 2
sleep 0.3
echo "click_beside_hole_reaches $(grep '^press' "$tmp/out" | sed -n 1p | cut -d' ' -f2)"
echo "click_in_hole_reaches $(grep '^press' "$tmp/out" | sed -n 2p | cut -d' ' -f2 | grep . || echo nothing)"
stop_probe

# Without a window behind, a click into the input hole reaches no window of the probe: scanning across the edges
# shows where the compositor's input hole lies.
start_probe "${probe_args[@]}" --no-back
# Weston places each new window anywhere: find it again.
shot "$tmp/alone.png"
read -r cw ch cx cy < <(box_of "$tmp/alone.png" '#FF0000')
hx=$((cx + 100)) hy=$((cy + 100))
points=()
for x in $(seq $((hx - 40)) $((hx + 40))) $(seq $((hx + 160)) $((hx + 240))); do
  points+=("$x" $((hy + 50)))
done
for y in $(seq $((hy - 45)) $((hy + 40))) $(seq $((hy + 60)) $((hy + 140))); do
  points+=($((hx + 100)) "$y")
done
clicks "${points[@]}"
sleep 0.5
stop_probe
received=$(grep '^press front' "$tmp/out" || true)
received=$(awk -v cx="$cx" -v cy="$cy" '{print $3 + cx, $4 + cy}' <<<"$received" | sort -u)
# The mapping of event coordinates is consistent when every press lands on one of the points clicked.
stray=0
while read -r px py; do
  [ -z "$px" ] && continue
  found=0
  for ((i = 0; i < ${#points[@]}; i += 2)); do
    [ "${points[i]}" = "$px" ] && [ "${points[i + 1]}" = "$py" ] && { found=1; break; }
  done
  [ "$found" = 0 ] && stray=$((stray + 1))
done <<<"$received"
echo "presses_off_the_clicked_points $stray"
in_hole() {
  local x=$1 y=$2
  ! grep -qx "$x $y" <<<"$received"
}
row_missing=()
for x in $(seq $((hx - 40)) $((hx + 40))) $(seq $((hx + 160)) $((hx + 240))); do
  in_hole "$x" $((hy + 50)) && row_missing+=("$x")
done
col_missing=()
for y in $(seq $((hy - 45)) $((hy + 40))) $(seq $((hy + 60)) $((hy + 140))); do
  in_hole $((hx + 100)) "$y" && col_missing+=("$y")
done
[ -n "${MEASURE_VERBOSE:-}" ] && echo "row_missing ${row_missing[*]}" && echo "col_missing ${col_missing[*]}"
if [ ${#row_missing[@]} -gt 0 ] && [ ${#col_missing[@]} -gt 0 ]; then
  ix=${row_missing[0]} ix2=${row_missing[-1]} iy=${col_missing[0]} iy2=${col_missing[-1]}
  echo "input_hole $ix $iy $((ix2 - ix + 1)) $((iy2 - iy + 1))" \
    "(edges scanned: x $((hx - 40))..$((hx + 240)), y $((hy - 45))..$((hy + 140)))"
  echo "input_offset $((ix - hx)) $((iy - hy)) (input hole minus painted hole)"
else
  echo "input_hole none (every click across the hole reached the front window)"
fi
