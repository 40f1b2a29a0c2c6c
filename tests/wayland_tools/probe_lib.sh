# shellcheck shell=bash
# Shared by the scripts that drive hole_probe inside a session (check_stack.sh, measure_hole.sh), sourced once `build`
# names the folder it is built in: a scratch folder `tmp`, removed on exit with the probe ended; the probe started and
# stopped; and what a screenshot shows.
tmp=$(mktemp -d)
probe_pid=""
cleanup() {
  if [ -n "$probe_pid" ]; then kill "$probe_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# Starts the probe with the options given, its output in $tmp/out, and waits for its windows; then parks the pointer
# (the script's `park`) and gives the compositor a moment to draw that. Its input stays open on a FIFO until stop_probe.
start_probe() {
  rm -f "$tmp/in" "$tmp/out"
  mkfifo "$tmp/in"
  # shellcheck disable=SC2154 # set by the script that sources this
  "$build/hole_probe" "$@" <>"$tmp/in" >"$tmp/out" 2>"$tmp/err" &
  probe_pid=$!
  for _ in $(seq 100); do
    grep -q '^ready' "$tmp/out" 2>/dev/null && break
    sleep 0.05
  done
  grep -q '^ready' "$tmp/out" || { echo "hole_probe did not come up:" >&2; cat "$tmp/err" >&2; exit 1; }
  park
  sleep 0.4
}

stop_probe() {
  echo quit >"$tmp/in"
  wait "$probe_pid" 2>/dev/null || true
  probe_pid=""
}

# The colour "#RRGGBB" of one pixel of a picture.
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1
}

# Bounding box "W H X Y" of the pixels of one colour.
box_of() {
  convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -trim -format '%w %h %X %Y\n' info: | tr -d '+'
}
