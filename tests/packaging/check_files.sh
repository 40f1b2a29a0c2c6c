#!/usr/bin/env bash
# Checks what is installed beside the program under a prefix (a `cmake
# --install` folder, or usr/ of the unpacked package): the desktop entry and
# the metainfo validate, the manual pages and the copyright file say what
# they must, and every icon has its size and shows the window icon's design.
#   check_files.sh PREFIX
set -euo pipefail
prefix=$1
share=$prefix/share
icons=$share/icons/hicolor
fail() { echo "$*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

desktop=$share/applications/fenestrix.desktop
desktop-file-validate "$desktop"
grep -qx 'Exec=fenestrix %f' "$desktop" || fail "$desktop does not start fenestrix with a file"
grep -qx 'MimeType=image/bmp;image/jpeg;image/gif;' "$desktop" || fail "$desktop lacks the picture types"
# The tree's check also finds the desktop entry that the metainfo launches.
[ -f "$share/metainfo/io.github.fenestrix.Fenestrix.metainfo.xml" ] || fail "no metainfo under $share"
appstreamcli validate-tree --no-net "$prefix" >/dev/null || fail "the metainfo does not validate"
# Pedantically too, but for two notes: the published component ID keeps its
# capital letter, and AppStream before 1.0 does not know <developer> (the
# metainfo names the developer the old way as well).
metainfo=$share/metainfo/io.github.fenestrix.Fenestrix.metainfo.xml
notes=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "the metainfo does not validate: $notes"
unexpected=$(grep -E '^[EWIP]: ' <<<"$notes" |
  grep -vE ': cid-contains-uppercase-letter |: unknown-tag developer$|: developer-name-tag-deprecated' || true)
[ -z "$unexpected" ] || fail "the metainfo draws notes: $unexpected"
version=$("$prefix/bin/fenestrix" --version | awk '{print $2}')
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" || fail "the metainfo has no release $version"

# Both manual pages render without a warning and name every button, key and
# display system.
for page in "man/man1/fenestrix.1.gz|" "man/ja/man1/fenestrix.1.gz|-mja"; do
  file=$share/${page%%|*}
  [ -f "$file" ] || fail "no $file"
  text=$(zcat "$file" | preconv | groff -mandoc ${page#*|} -Tutf8 -ww -P-cbou 2>"$scratch/warnings" | tr -s ' \n' '  ')
  [ ! -s "$scratch/warnings" ] || fail "$file: $(cat "$scratch/warnings")"
  for word in 画像を開く 'ﾌﾞﾗｼ 大' 'ﾌﾞﾗｼ 小' やりなおし 穴あけ 背景画像 ｷｬﾌﾟﾁｬｰ \
    Ctrl+O Ctrl+B Ctrl+S Ctrl+Z Ctrl+Shift+Z Ctrl+Y Ctrl+C Ctrl+V Ctrl+Q Return Space Shift X11 Wayland; do
    grep -qF -- "$word" <<<"$text" || fail "$file does not name $word"
  done
done

# The copyright file carries the licence of LICENSE word for word.
copyright=$share/doc/fenestrix/copyright
[ -f "$copyright" ] || fail "no $copyright"
licence=$(dirname "$0")/../../LICENSE
words() { tr -s ' \n' '  ' | sed 's/ \. / /g; s/^ //; s/ $//'; }
granted=$(sed -n '/^Permission is hereby granted/,$p' "$licence" | words)
if [ -z "$granted" ] || ! grep -qF -- "$granted" <<<"$(words <"$copyright")"; then
  fail "$copyright lacks the text of LICENSE"
fi
grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$licence")" "$copyright" || fail "$copyright names other holders"

for size in 16 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/fenestrix.png
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done

# The SVG drawn at 32 pixels, and the whole-multiple sizes sampled down to 32,
# are the 32 pixel window icon pixel for pixel.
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
