#!/usr/bin/env bash
# Runs a command that needs no display as a desktop user would run it: with a
# home, XDG folders and a temporary folder of its own, removed at its end, and,
# when started by root, as the unprivileged user fenestrix-test, with the two
# small file systems of with-x.sh.   as-user.sh command...
set -euo pipefail
if [ "$(id -u)" -eq 0 ] && [ -z "${FENESTRIX_MOUNT_NS:-}" ] && unshare --mount true 2>/dev/null; then
  FENESTRIX_MOUNT_NS=1 exec unshare --mount --propagation private -- "$0" "$@"
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/fenestrix-user.XXXXXX")
# shellcheck source=SCRIPTDIR/session-lib.sh
source "$(dirname "$0")/session-lib.sh"
as_desktop_user
private_home
small_disks
hand_home_over
rc=0
run_command user_ids "$@" || rc=$?
exit "$rc"
