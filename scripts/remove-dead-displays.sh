#!/usr/bin/env bash
# An X server ended by a signal (Xvfb, or an XWayland whose compositor went; mutter may also start one on another
# display) leaves its lock file and socket behind. Those taken since MARKER was made, by one of the users named, whose
# server no longer runs, are removed: a display still in use has a live server.
#   remove-dead-displays.sh MARKER USER...
set -euo pipefail
marker=$1
shift
for lock in /tmp/.X*-lock; do
  if [ ! -f "$lock" ] || [ ! "$lock" -nt "$marker" ]; then continue; fi
  owner=$(stat -c %U "$lock")
  mine=0
  for user in "$@"; do [ "$owner" = "$user" ] && mine=1; done
  [ "$mine" = 1 ] || continue
  pid=$(tr -d ' ' <"$lock" 2>/dev/null || true)
  if [ -n "$pid" ] && [ -d "/proc/$pid" ]; then continue; fi
  number=${lock#/tmp/.X}
  number=${number%-lock}
  rm -f "/tmp/.X11-unix/X$number" "$lock"
done
