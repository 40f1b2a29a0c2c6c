#!/usr/bin/env bash
# Checks what is installed beside the program under a prefix (a `cmake
# --install` folder, or usr/ of the unpacked package): the desktop entry and
# the metainfo validate, the desktop entry and the manual pages name every
# picture type the loader opens and every key the program has, the copyright
# file says what it must, and every icon has its size and shows the window
# icon's design. The types and keys are read from the program and its source,
# so that the documents cannot lag behind them.
#   check_files.sh PREFIX
set -euo pipefail
prefix=$1
share=$prefix/share
icons=$share/icons/hicolor
source=$(dirname "$0")/../..
fail() { echo "$*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
program=$prefix/bin/fenestrix

# The formats the loader accepts (its table of Qt's names and the kinds it
# walks), by Qt's names, which are also the second half of their MIME types.
read -ra formats <<<"$(grep -o '{"[a-z]*", PictureKind::' "$source/src/platform/image/picture.cpp" |
  grep -o '"[a-z]*"' | tr -d '"' | tr '\n' ' ')"
[ ${#formats[@]} -ge 3 ] || fail "no formats found in the loader's source"
# The keys wired to commands, and those --help lists (Tab, Space and Return
# press the buttons without a command of their own).
mapfile -t wired < <(grep -ho 'hortcut("[^"]*"' "$source"/src/app/*.cpp | sed 's/^hortcut("//; s/"$//' | sort -u)
[ ${#wired[@]} -ge 3 ] || fail "no keys found in the program's wiring"
help=$("$program" --help)
mapfile -t keys < <(sed -n '/^キー操作:/,$p' <<<"$help" | sed -n 's/^  \([^ ].*[^ ]\)  \+[^ ].*$/\1/p' | sed 's/, /\n/g')
for key in "${wired[@]}"; do
  printf '%s\n' "${keys[@]}" | grep -qxF -- "$key" || fail "--help does not list $key"
done

desktop=$share/applications/fenestrix.desktop
desktop-file-validate "$desktop"
grep -qx 'Exec=fenestrix %f' "$desktop" || fail "$desktop does not start fenestrix with a file"
types=$(sed -n 's/^MimeType=//p' "$desktop")
for format in "${formats[@]}"; do
  grep -qE "(^|;)image/$format(;|$)" <<<"$types" || fail "$desktop does not offer image/$format: $types"
done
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
# Its descriptions, in English and in Japanese, name every format; a Japanese
# one breaks no line after 、 or 。, which would show as a space.
for lang in '<p>' '<p xml:lang="ja">'; do
  description=$(sed -n "\|^ *$lang\$|,\|</p>|p" "$metainfo")
  for format in "${formats[@]}"; do
    grep -qiF -- "$format" <<<"$description" || fail "the metainfo's $lang description does not name $format"
  done
  if broken=$(sed -nE '/(、|。)$/{n;/<\/p>/!p}' <<<"$description") && [ -n "$broken" ]; then
    fail "the metainfo's Japanese description breaks a line after 、 or 。, before: $broken"
  fi
done
version=$("$program" --version | awk '{print $2}')
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" || fail "the metainfo has no release $version"

# Both manual pages, read as UTF-8 whatever the locale and formatted as man
# formats them (the Japanese one sets up Japanese line breaking itself),
# render without a warning within the width of a terminal, and name every
# button, key, picture format and display system, the two ways holes are
# shown and the screenshot portal.
for file in "$share/man/man1/fenestrix.1.gz" "$share/man/ja/man1/fenestrix.1.gz"; do
  [ -f "$file" ] || fail "no $file"
  # groff measures a character it has no width for by the locale's.
  zcat "$file" | preconv -e UTF-8 | LC_ALL=C.UTF-8 groff -mandoc -Tutf8 -ww -P-cbou >"$scratch/page" 2>"$scratch/warnings"
  [ ! -s "$scratch/warnings" ] || fail "$file: $(cat "$scratch/warnings")"
  width=$(LC_ALL=C.UTF-8 wc -L <"$scratch/page")
  [ "$width" -le 80 ] || fail "$file has lines $width columns wide"
  # The words of the page, a word broken over two lines joined again.
  text=$(sed -e ':a' -e '/[-‐]$/{N;s/‐\n *//;s/-\n */-/;ba' -e '}' "$scratch/page" | tr -s ' \n' '  ')
  for word in 画像を開く 'ﾌﾞﾗｼ 大' 'ﾌﾞﾗｼ 小' やりなおし 穴あけ 背景画像 ｷｬﾌﾟﾁｬｰ "${keys[@]}" \
    X11 Wayland XWayland SHAPE org.freedesktop.portal.Screenshot qt6-wayland Shift; do
    grep -qF -- "$word" <<<"$text" || fail "$file does not name $word"
  done
  for format in "${formats[@]}"; do
    grep -qiF -- "$format" <<<"$text" || fail "$file does not name the $format format"
  done
  # A sentence ends without a space after it in Japanese.
  if spaced=$(grep -E '(。|、) ' "$scratch/page"); then
    fail "$file puts a space after 。 or 、: $spaced"
  fi
done

# Asked to run on a Wayland platform plugin that is not installed, the
# program says so in Japanese and ends, where Qt would abort in English.
status=0
why=$(env -u DISPLAY WAYLAND_DISPLAY=fenestrix-none QT_QPA_PLATFORM=wayland-none "$program" 2>&1 >/dev/null) || status=$?
[ "$status" = 1 ] || fail "without its Wayland plugin the program ended with $status: $why"
grep -qF 'qt6-wayland パッケージをインストールしてください' <<<"$why" || fail "without its Wayland plugin the program said: $why"

# The copyright file carries the licence of LICENSE word for word.
copyright=$share/doc/fenestrix/copyright
[ -f "$copyright" ] || fail "no $copyright"
licence=$source/LICENSE
words() { tr -s ' \n' '  ' | sed 's/ \. / /g; s/^ //; s/ $//'; }
granted=$(sed -n '/^Permission is hereby granted/,$p' "$licence" | words)
if [ -z "$granted" ] || ! grep -qF -- "$granted" <<<"$(words <"$copyright")"; then
  fail "$copyright lacks the text of LICENSE"
fi
grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$licence")" "$copyright" || fail "$copyright names other holders"

read -ra sizes <<<"$(sed -n 's/^set(FENESTRIX_ICON_SIZES \(.*\))$/\1/p' "$source/CMakeLists.txt")"
[ ${#sizes[@]} -ge 2 ] || fail "no icon sizes in CMakeLists.txt"
for size in "${sizes[@]}"; do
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
