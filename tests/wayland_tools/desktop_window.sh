#!/usr/bin/env bash
# Arranges a test's windows as a user would drag and click them, on whichever desktop the session runs (sway, GNOME
# Shell or KWin; see scripts/with-*.sh), by the window's title, in the desktop's logical pixels (X clients' too; GNOME
# Shell and KWin take fractions of one):
#   desktop_window.sh place TITLE X Y WIDTH HEIGHT   the whole window (with its frame) at that place and size
#   desktop_window.sh raise TITLE                    on top, and focused
#   desktop_window.sh move TITLE DX DY               moved by so many pixels right and down, as a drag of its title
#   desktop_window.sh moveto TITLE X Y               the whole window's corner moved to that place, its size kept
#   desktop_window.sh minimise TITLE | restore TITLE  minimised; shown again, on top and focused (not on sway)
set -euo pipefail
verb="$1"
title="$2"
shift 2

if [ -n "${SWAYSOCK:-}" ]; then
  criteria="[title=\"^$title\$\"]"
  case "$verb" in
    # Sway resizes a floating window about its centre: the size first.
    place) swaymsg "$criteria resize set $3 $4" && swaymsg "$criteria move position $1 $2" ;;
    raise) swaymsg "$criteria focus" ;;
    move) swaymsg "$criteria move right $1 px" && swaymsg "$criteria move down $2 px" ;;
    moveto) swaymsg "$criteria move position $1 $2" ;;
  esac >/dev/null
elif [ "${FENESTRIX_DESKTOP:-}" = gnome ]; then
  # The session's shell extension serves this (scripts/gnome-extension).
  case "$verb" in
    place) call=(Place "$title" "$1" "$2" "$3" "$4") ;;
    raise) call=(Raise "$title") ;;
    move) call=(Move "$title" "$1" "$2") ;;
    moveto) call=(MoveTo "$title" "$1" "$2") ;;
    minimise) call=(Minimise "$title") ;;
    restore) call=(Restore "$title") ;;
  esac
  gdbus call --session --dest org.gnome.Shell --object-path /org/fenestrix/TestSession \
    --method "org.fenestrix.TestSession.${call[0]}" "${call[@]:1}" | grep -q true
elif [ "${FENESTRIX_DESKTOP:-}" = kde ]; then
  # A KWin script, loaded, run once and unloaded.
  script=$(mktemp --suffix=.js)
  trap 'rm -f "$script"' EXIT
  case "$verb" in
    place) act="c.frameGeometry = {x: $1, y: $2, width: $3, height: $4}; workspace.activeClient = c;" ;;
    raise) act="workspace.activeClient = c;" ;;
    move) act="const g = c.frameGeometry; c.frameGeometry = {x: g.x + $1, y: g.y + $2, width: g.width, height: g.height};" ;;
    moveto) act="const g = c.frameGeometry; c.frameGeometry = {x: $1, y: $2, width: g.width, height: g.height};" ;;
    minimise) act="c.minimized = true;" ;;
    restore) act="c.minimized = false; workspace.activeClient = c;" ;;
  esac
  printf '%s\n' "for (const c of workspace.clientList()) if (c.caption === \"$title\") { $act }" >"$script"
  name="fenestrix-$$"
  id=$(dbus-send --session --print-reply=literal --dest=org.kde.KWin /Scripting \
    org.kde.kwin.Scripting.loadScript "string:$script" "string:$name" | awk '{print $2}')
  dbus-send --session --print-reply --dest=org.kde.KWin "/$id" org.kde.kwin.Script.run >/dev/null
  dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript \
    "string:$name" >/dev/null
else
  echo "desktop_window.sh: no desktop this knows" >&2
  exit 1
fi
