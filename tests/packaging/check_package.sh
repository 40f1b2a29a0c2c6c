#!/usr/bin/env bash
# Makes the Debian package from the build folder, unpacks it without
# installing it, checks its control fields and files, and runs the end-to-end
# test against the packaged program on an X server of its own.
#   check_package.sh BUILD_DIR VERSION TEST [with-x.sh options]
set -euo pipefail
build=$1
version=$2
test=$3
shift 3
here=$(dirname "$0")
fail() { echo "$*" >&2; exit 1; }
scratch=$(mktemp -d)
chmod 755 "$scratch" # the session may run the program as another user
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null
debs=("$scratch"/out/fenestrix_*.deb)
if [ ${#debs[@]} != 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single fenestrix_*.deb"
fi
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = fenestrix ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"

# The libraries come from dpkg-shlibdeps, with the lowest versions their
# symbols need; what the program loads without linking is named by hand.
depends=$(field Depends)
has() { grep -qE "(^|, )$1(, |$)" <<<"$depends" || fail "Depends lacks $1: $depends"; }
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libstdc\\+\\+6 libc6; do
  has "$library \(>= [^)]+\)"
done
has libxcb1
has libxcb-shape0
has qt6-translations-l10n
has 'fonts-ipafont-gothic \| fonts-japanese-gothic'
# Qt's Wayland plugin would pull the Wayland libraries onto an X11-only
# machine; the program says what is missing without it.
! grep -qE "(^|, )qt6-wayland( |,|$)" <<<"$depends" || fail "Depends has qt6-wayland: $depends"
recommends=$(field Recommends)
for package in qt6-wayland qt6-image-formats-plugins; do
  grep -qE "(^|, )$package(, |$)" <<<"$recommends" || fail "Recommends lacks $package: $recommends"
done

outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -vE '^\./(usr/.*)?$' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
[ -x "$root/usr/bin/fenestrix" ] || fail "no usr/bin/fenestrix in the package"

# Built with Debian's hardening flags: a position-independent program whose
# relocations are read-only once resolved at start, a stack protector, and
# the checked variants of the C library's buffer and format functions.
program=$root/usr/bin/fenestrix
LC_ALL=C readelf -h "$program" | grep -qE 'Type: +DYN' || fail "the program is not position-independent"
LC_ALL=C readelf -lW "$program" | grep -q GNU_RELRO || fail "the program has no read-only relocations (relro)"
LC_ALL=C readelf -dW "$program" | grep -qE '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' || fail "the program is not linked with BIND_NOW"
symbols=$(LC_ALL=C readelf --dyn-syms -W "$program")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "the program has no stack protector"
grep -qE ' __[a-z_]+_chk(@|$)' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" || fail "the program calls no checked (fortified) function"
"$here/check_files.sh" "$root/usr"

FENESTRIX_EXE="$root/usr/bin/fenestrix" "$here/../../scripts/with-x.sh" "$@" -- "$test"
