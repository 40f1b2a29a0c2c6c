#!/usr/bin/env bash
# Checks what is installed beside the program under a prefix (a `cmake
# --install` folder, or usr/ of the unpacked package): the desktop entry and
# the metainfo validate, and every icon has its size and shows the window
# icon's design.   check_files.sh PREFIX
set -euo pipefail
prefix=$1
share=$prefix/share
icons=$share/icons/hicolor
fail() { echo "$*" >&2; exit 1; }

desktop=$share/applications/fenestrix.desktop
desktop-file-validate "$desktop"
grep -qx 'Exec=fenestrix %f' "$desktop" || fail "$desktop does not start fenestrix with a file"
grep -qx 'MimeType=image/bmp;image/jpeg;image/gif;' "$desktop" || fail "$desktop lacks the picture types"
# The tree's check also finds the desktop entry that the metainfo launches.
[ -f "$share/metainfo/io.github.fenestrix.Fenestrix.metainfo.xml" ] || fail "no metainfo under $share"
appstreamcli validate-tree --no-net "$prefix" >/dev/null || fail "the metainfo does not validate"

for size in 16 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/fenestrix.png
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done

# The SVG drawn at 32 pixels, and the whole-multiple sizes sampled down to 32,
# are the 32 pixel window icon pixel for pixel.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sameAsWindowIcon()
{
  local differing
  differing=$(compare -metric AE "$1" "$icons/32x32/apps/fenestrix.png" null: 2>&1) || true
  [ "$differing" = 0 ] || fail "$2 differs from the window icon: $differing"
}
rsvg-convert -w 32 -h 32 -o "$scratch/svg.png" "$icons/scalable/apps/fenestrix.svg"
sameAsWindowIcon "$scratch/svg.png" "the SVG"
for size in 64 128 256; do
  convert "$icons/${size}x${size}/apps/fenestrix.png" -sample 32x32 "$scratch/$size.png"
  sameAsWindowIcon "$scratch/$size.png" "the ${size} pixel icon"
done
