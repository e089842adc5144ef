#!/usr/bin/env bash
# The layouts' Arial, Arial Narrow and Arial Black print in the system's faces where Windows has
# them, and in Debian's stand-ins only where it has not. The batch tool under Wine writes the
# gondola and grande sheets (Arial, bold Arial, bold Arial Narrow, Arial Black) in a Wine prefix of
# the test's own, read back with pdffonts and pdftotext:
# - without those faces, each PDF embeds the faces the Linux tool's does, with every word where the
#   Linux tool puts it;
# - with Arial installed, its text embeds Arial, while Arial Narrow and Arial Black still stand in;
# - with Arial Narrow Bold and Arial Black installed too, no stand-in is left.
# The installed faces are Debian's renamed to Windows' names (make_system_faces.py), installed the
# Windows way: a file in the Fonts folder and its value under the registry's Fonts key.
#   system_fonts.sh MIRDEVA LINUX-TOOL WINDOWS-TOOL-COMMAND...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/mirdeva.sh"
mirdeva=$1 linux_tool=$2
shift 2
windows_tool=("$@")
fonts_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
codes=(42 3030018)

prefix=$dir/wine
wine_env=(env WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
cleanup_more() { "${wine_env[@]}" wineserver -k 2>/dev/null; }

start_mirdeva "$mirdeva" "$dir" Loja01 operador
export DRAVIK_INI=$dir/Dravik.ini QUORVEL_INI=$dir/Quorvel.ini
# Files the Wine server makes are their owner's alone, as in the build's prefix.
umask 077
"${wine_env[@]}" wineboot -i >/dev/null 2>&1
# One server for the whole test; it fails, harmlessly, when the one wineboot started still runs.
"${wine_env[@]}" wineserver -p || true

mkdir "$dir/faces"
made=$(/usr/bin/python3 "$here/make_system_faces.py" "$dir/faces")
install_faces() {
  local file name
  for file; do
    name=$(printf '%s\n' "$made" | awk -F '\t' -v file="$file" '$2 == file { print $1 }')
    [ -n "$name" ] || fail "no face made in $file"
    cp "$dir/faces/$file" "$prefix/drive_c/windows/Fonts/"
    "${wine_env[@]}" wine reg add "$fonts_key" /v "$name" /d "$file" /f >/dev/null
  done
}

# Writes the layout's sheet with a tool command to the PDF named.
sheet() {
  local layout=$1 pdf=$2 out
  shift 2
  out=$("$@" --layout "$layout" --pdf "$pdf" "${codes[@]}" 2>&1) ||
    fail "the $layout sheet to $pdf: $out"
}
windows_sheet() { sheet "$1" "$2" env QUORVEL_OWN_WINEPREFIX="$prefix" "${windows_tool[@]}"; }
# The faces a PDF embeds, by their PostScript names without a subset's tag, sorted, one a line.
faces() { pdffonts "$1" | tail -n +3 | awk '{ print $1 }' | sed 's/^[A-Z]\{6\}+//' | sort; }
# Every word with its box, without the file's dates.
words() { pdftotext -bbox "$1" - | grep -v '<meta '; }
expect_faces() {
  local pdf=$1 what=$2 expected
  shift 2
  expected=$(printf '%s\n' "$@" | sort)
  [ "$(faces "$pdf")" = "$expected" ] ||
    fail "$what: the PDF embeds $(faces "$pdf" | paste -sd ' '), not $(paste -sd ' ' <<<"$expected")"
}

for layout in gondola grande; do
  sheet "$layout" "$dir/linux-$layout.pdf" "$linux_tool"
  windows_sheet "$layout" "$dir/stand-ins-$layout.pdf"
  # shellcheck disable=SC2046
  expect_faces "$dir/stand-ins-$layout.pdf" "$layout without the system's faces" \
    $(faces "$dir/linux-$layout.pdf")
  diff <(words "$dir/linux-$layout.pdf") <(words "$dir/stand-ins-$layout.pdf") >&2 ||
    fail "$layout without the system's faces: words stand elsewhere than on Linux"
done

install_faces arial.ttf arialbd.ttf
windows_sheet gondola "$dir/arial-gondola.pdf"
expect_faces "$dir/arial-gondola.pdf" "gondola with Arial" \
  ArialMT Arial-BoldMT LiberationSansNarrow-Bold
windows_sheet grande "$dir/arial-grande.pdf"
expect_faces "$dir/arial-grande.pdf" "grande with Arial" OpenSans-Extrabold LiberationSansNarrow-Bold

install_faces ARIALNB.TTF ariblk.ttf
windows_sheet gondola "$dir/all-gondola.pdf"
expect_faces "$dir/all-gondola.pdf" "gondola with every Arial face" \
  ArialMT Arial-BoldMT ArialNarrow-Bold
windows_sheet grande "$dir/all-grande.pdf"
expect_faces "$dir/all-grande.pdf" "grande with every Arial face" Arial-Black ArialNarrow-Bold
