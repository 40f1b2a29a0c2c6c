#!/usr/bin/env bash
# Lists the running processes whose environment holds NAME=VALUE, their IDs one a line, leaving out this script and
# its ancestors. What a process started inherits its environment, services a session bus starts on demand
# too, so a variable exported once names everything a session or a suite started, however it was started.
#   processes-with.sh NAME=VALUE
# Pure bash: a helper process of its own would carry the variable too.
set -euo pipefail
entry=$1

declare -A ancestors=()
pid=$BASHPID
while [ "$pid" -gt 0 ]; do
  ancestors[$pid]=1
  parent=0
  while read -r key value; do
    if [ "$key" = PPid: ]; then
      parent=$value
      break
    fi
  done 2>/dev/null </proc/"$pid"/status || true
  pid=$parent
done

for environ in /proc/[0-9]*/environ; do
  pid=${environ#/proc/}
  pid=${pid%/environ}
  [ -n "${ancestors[$pid]:-}" ] && continue
  # Another user's process, or one gone meanwhile, cannot be read; a zombie's environment is empty.
  mapfile -d '' -t variables 2>/dev/null <"$environ" || continue
  for variable in "${variables[@]}"; do
    if [ "$variable" = "$entry" ]; then
      echo "$pid"
      break
    fi
  done
done
