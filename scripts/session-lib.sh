# shellcheck shell=bash
# Shared by the scripts that start display sessions of their own, sourced once `dir` names the session's folder.
# Everything started after that carries FENESTRIX_SESSION=$dir in its environment, services that a session bus starts
# on demand too; on exit the processes in `pids` are ended, then whatever else of the session still runs, and `dir` is
# removed. `fail` says why on standard error with the tails of the session's logs.

session_lib_dir=$(dirname "${BASH_SOURCE[0]}")
# shellcheck disable=SC2154 # set by the script that sources this
export FENESTRIX_SESSION="$dir"
pids=()
# setpriv options for running as this script's user: none.
# shellcheck disable=SC2034 # used by the scripts that source this
own_ids=()

session_processes() { bash "$session_lib_dir/processes-with.sh" "FENESTRIX_SESSION=$dir"; }

cleanup() {
  local pid left
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  left=$(session_processes)
  for _ in $(seq 40); do
    [ -z "$left" ] && break
    for pid in $left; do
      kill "$pid" 2>/dev/null || true
    done
    sleep 0.05
    left=$(session_processes)
  done
  for pid in "${pids[@]}" $left; do
    kill -9 "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Background helpers die with this script even when it is killed outright (ctest's timeout). The first argument names
# the log, the second an array of setpriv options for the user to run as; standard input is `spawn_stdin` if set.
spawn() {
  local log="$1"
  local -n ids="$2"
  shift 2
  setpriv --pdeathsig KILL "${ids[@]}" -- "$@" <>"${spawn_stdin:-/dev/null}" >"$dir/$log.log" 2>&1 &
  pids+=($!)
}

# Runs the session's command and returns its exit code. It runs in the background, as bash runs a trap only once a
# command in the foreground has ended: so a signal to this script ends the command too. SIGINT and SIGQUIT, which
# bash ignores in background commands, are back to their defaults; standard input is /dev/null. The first argument
# names an array of setpriv options for the user to run as.
run_command() {
  local -n run_ids="$1"
  shift
  setpriv --pdeathsig KILL "${run_ids[@]}" -- env --default-signal=INT,QUIT "$@" &
  pids+=($!)
  local rc=0
  wait "$!" || rc=$?
  unset 'pids[-1]'
  return "$rc"
}

fail() {
  echo "$(basename "$0"): $*" >&2
  for log in "$dir"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

# Waits up to about five seconds for a test command to succeed.
wait_for() {
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}
