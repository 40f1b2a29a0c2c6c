#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# skipping those already present. Extra packages may be named as arguments.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-translations-l10n qt6-image-formats-plugins libpng-dev libtiff-dev
  libxcb1-dev libxcb-shape0-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-ewmh-dev libxcb-xtest0-dev libxcb-damage0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils x11-xserver-utils xdotool xclip
  openbox icewm xfwm4 metacity picom dbus dbus-x11
  fonts-ipafont-gothic imagemagick desktop-file-utils appstream librsvg2-bin groff-base
  dpkg-dev file
  clang libclang-rt-dev clang-format clang-tidy shellcheck jq
  qt6-wayland sway xwayland weston grim wtype wl-clipboard dbus-daemon dbus-bin pipewire
  xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
  libwayland-dev libwayland-bin qt6-base-private-dev
  gnome-shell xdg-desktop-portal-gnome gnome-screenshot wireplumber libglib2.0-bin procps
  kwin-wayland kwin-style-breeze xdg-desktop-portal-kde plasma-workspace qtwayland5 plasma-wayland-protocols
  qml-module-qtquick-layouts qml-module-qtquick-controls2 qml-module-org-kde-kirigami2
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  # sudo resets the environment, so the front end is named after it.
  as_root=(env DEBIAN_FRONTEND=noninteractive)
  [ "$(id -u)" -eq 0 ] || as_root=(sudo "${as_root[@]}")
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
