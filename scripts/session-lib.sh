# shellcheck shell=bash
# Shared by the scripts that start display sessions of their own, sourced once `dir` names the session's folder.
# Everything started after that carries FENESTRIX_SESSION=$dir in its environment, services that a session bus starts
# on demand too; on exit the processes in `pids` are ended, then whatever else of the session still runs, and `dir` is
# removed. `fail` says why on standard error with the tails of the session's logs.

session_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck disable=SC2154 # set by the script that sources this
export FENESTRIX_SESSION="$dir"
pids=()
# Dates the X displays the session's servers take (below).
touch "$dir/started"

session_processes() { bash "$session_lib_dir/processes-with.sh" "FENESTRIX_SESSION=$dir"; }

cleanup() {
  # A process ended here is no news: bash would report every one that dies of a signal (gnome-shell, ended while its
  # buses go, does so by a segmentation fault).
  end_processes 2>/dev/null
  bash "$session_lib_dir/remove-dead-displays.sh" "$dir/started" "$(id -un)" "$desktop_user"
  if [ -n "${FENESTRIX_TEST_SMALL_DISK:-}" ]; then
    umount "$FENESTRIX_TEST_SMALL_DISK" "$FENESTRIX_TEST_READONLY_DISK" 2>/dev/null || true
  fi
  # A test may leave a folder it locked; its contents go too.
  chmod -R u+rwx "$dir" 2>/dev/null || true
  rm -rf "$dir"
}

end_processes() {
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
  wait || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "$(basename "$0"): $*" >&2
  for log in "$dir"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

# Waits up to `seconds` for a test command to succeed, for what takes longer to come up (a server on a busy machine, a whole desktop).
# A server that hangs must not hang the wait: each try of a program ends after `seconds` too (the shell functions
# tried here call programs that end by themselves).
wait_up_to() {
  local seconds="$1" try=()
  shift
  [ "$(type -t "$1")" = function ] || try=(timeout -k 1 "$seconds")
  for _ in $(seq $((seconds * 20))); do
    "${try[@]}" "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

# Waits up to about five seconds for a test command to succeed.
wait_for() { wait_up_to 5 "$@"; }

# Background helpers, and the command too, die with the script even when it is killed outright (ctest's timeout).
# The first argument names the log, the second an array of setpriv options for the user to run as.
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

# The end of a session's script, once all is up: says in FENESTRIX_WAYLAND_START_MS how long that took since the first
# argument (date +%s%N), runs the command (the arguments after the fourth) as run_command does with the setpriv options
# the second names, says so when the server of the session (the third, its process id; the fourth, its name) ended
# before the command did, and exits with the command's code.
run_in_session() {
  local started="$1" session_ids="$2" server_pid="$3" server="$4"
  shift 4
  export FENESTRIX_WAYLAND_START_MS=$((($(date +%s%N) - started) / 1000000))
  local rc=0
  run_command "$session_ids" "$@" || rc=$?
  kill -0 "$server_pid" 2>/dev/null || echo "$(basename "$0"): $server ended before the command did" >&2
  exit "$rc"
}

# The unprivileged user desktops run as when a session is started by root; made once, by whichever session comes
# first. Sets `user_ids` to the setpriv options that run a command as that user (empty when not root), and opens the
# session's folder to every user, so that user reaches into it.
desktop_user=fenestrix-test
user_ids=()
as_desktop_user() {
  chmod 755 "$dir"
  [ "$(id -u)" -eq 0 ] || return 0
  # Only root may make the folder of the X servers' sockets, which a server run as that user needs.
  [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
  if ! id -u "$desktop_user" >/dev/null 2>&1; then
    (
      flock 9
      id -u "$desktop_user" >/dev/null 2>&1 ||
        useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$desktop_user"
    ) 9>/run/lock/fenestrix-test-user.lock
  fi
  # shellcheck disable=SC2034 # used by the scripts that source this
  user_ids=(--reuid "$desktop_user" --regid "$desktop_user" --init-groups --inh-caps=-all)
}

# A runtime folder, a home with its XDG folders and a temporary folder of the session's own for the desktop's user
# (after as_desktop_user), so nothing lands in a real user's folders or in /tmp: `private_home` makes them and sets
# XDG_RUNTIME_DIR, HOME, the XDG base folders and TMPDIR; once the script has put the desktop's settings into the home,
# `hand_home_over` gives them to that user.
private_home() {
  export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" TMPDIR="$dir/tmp"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_STATE_HOME="$HOME/.local/state"
  unset XAUTHORITY ICEAUTHORITY
  mkdir -m 700 "$XDG_RUNTIME_DIR" "$TMPDIR"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
}
hand_home_over() {
  [ ${#user_ids[@]} -eq 0 ] || chown -R "$desktop_user:" "$XDG_RUNTIME_DIR" "$HOME" "$TMPDIR"
}

# Two small file systems for the tests of a failed save, which only root can mount: FENESTRIX_TEST_SMALL_DISK names a
# 64 KiB one the desktop's user may fill, FENESTRIX_TEST_READONLY_DISK a read-only one. Only inside a mount namespace
# of the script's own (FENESTRIX_MOUNT_NS), so they go with it, whatever ends the script.
small_disks() {
  [ "$(id -u)" -eq 0 ] && [ "${FENESTRIX_MOUNT_NS:-}" = 1 ] || return 0
  local owner=root
  [ ${#user_ids[@]} -eq 0 ] || owner=$desktop_user
  mkdir -p "$dir/small-disk" "$dir/readonly-disk"
  mount -t tmpfs -o "size=64k,mode=755,uid=$(id -u "$owner"),gid=$(id -g "$owner")" tmpfs "$dir/small-disk" &&
    mount -t tmpfs -o "ro,size=16k,mode=755" tmpfs "$dir/readonly-disk" || return 0
  export FENESTRIX_TEST_SMALL_DISK="$dir/small-disk" FENESTRIX_TEST_READONLY_DISK="$dir/readonly-disk"
}

# A D-Bus daemon of the session's own, of type session or system, on a socket at `path`, open to every user (root's
# test and the desktop's user share it). Nothing is started on demand, so what runs is what the script starts, unless
# the fourth argument is "on-demand": then the desktop's own services start as on a desktop (xfwm4's settings
# daemon, the accessibility bus).
start_bus() {
  local type="$1" path="$2" services=
  [ "${4:-}" = on-demand ] && services="<standard_${type}_servicedirs/>"
  mkdir -p "$dir/services-$type"
  cat >"$dir/$type-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <keep_umask/>
  <listen>unix:path=$path</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services-$type</servicedir>
  $services
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  spawn "dbus-$type" "$3" dbus-daemon --nofork --nosyslog --config-file="$dir/$type-bus.conf"
  wait_for test -S "$path" || fail "the $type bus did not start"
}

# xdg-desktop-portal, started once the backends it is to offer are up: it offers only the interfaces whose backends it
# finds at its start. The argument names an array of setpriv options for the user to run as.
start_portal() {
  spawn portal "$1" /usr/libexec/xdg-desktop-portal
  wait_for bus_has org.freedesktop.portal.Desktop || fail "xdg-desktop-portal did not start"
}

# Whether a name has an owner on the session bus.
bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# The display of the XWayland that the compositor with this process id started (its first argument, ":N"), for
# sessions that run side by side as the same user.
xwayland_display() {
  local pid
  pid=$(pgrep -P "$1" -x Xwayland | head -n 1)
  [ -n "$pid" ] && tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n '2{/^:[0-9]*$/p}' | grep .
}

# Sets DISPLAY to the XWayland of the compositor with this process id, once it is up.
use_xwayland_of() {
  wait_up_to 10 xwayland_display "$1" || fail "XWayland did not start"
  DISPLAY=$(xwayland_display "$1")
  export DISPLAY
}
