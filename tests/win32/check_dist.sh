#!/bin/sh
# The module folder (build-win32/dist) stands alone: every DLL in it imports only the system's
# DLLs and what the folder holds, every DLL but the module's own comes with its library's licence
# texts, and a host whose folder, working folder and PATH know nothing of it loads the module and
# calls every export.
#   check_dist.sh OBJDUMP WINEPREFIX ABI_HOST.EXE DIST
set -eu
objdump=$1 prefix=$2 host=$3 dist=$4

# DLLs of Windows itself (the API sets included).
system='^(advapi32|authz|bcrypt|comctl32|comdlg32|crypt32|d3d9|d3d11|dwmapi|dxgi|gdi32|imm32|kernel32|mpr|msvcrt|netapi32|ole32|oleaut32|shcore|shell32|shlwapi|user32|userenv|uxtheme|version|winmm|winspool|ws2_32|wtsapi32)\.(dll|drv)$|^api-ms-win-'
# The folder under licenses/ that holds the notices of the library a DLL (its path in the folder)
# is part of: "-" for the module's own, nothing for a DLL no library here is known to ship.
licence_of() {
  case $(printf '%s\n' "$1" | tr 'A-Z' 'a-z') in
    quorvel.dll | quorvelcore.dll) echo - ;;
    qt6*.dll | platforms/*.dll | styles/*.dll) echo qt6-base ;;
    libcrypto-*.dll | libssl-*.dll) echo openssl ;;
    libcurl*.dll) echo curl ;;
    libzint*.dll) echo zint ;;
    libutf8proc*.dll) echo utf8proc ;;
    libsimdjson*.dll) echo simdjson ;;
    libstdc++-*.dll | libgcc_s_*.dll) echo gcc-mingw-w64 ;;
    libwinpthread-*.dll) echo mingw-w64 ;;
  esac
}

status=0
for file in $(find "$dist" -iname '*.dll'); do
  shipped=${file#"$dist"/}
  licence=$(licence_of "$shipped")
  if [ -z "$licence" ]; then
    echo "check_dist: $shipped is of no library whose licence the folder is known to carry" >&2
    status=1
  elif [ "$licence" != - ] && [ ! -s "$dist/licenses/$licence/copyright" ]; then
    echo "check_dist: $shipped comes without its licence texts in licenses/$licence/" >&2
    status=1
  fi
done
# A copyright file that names a common licence by its place on a Debian system has its text beside it.
for copyright in $(find "$dist/licenses" -name copyright); do
  for named in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9]' "$copyright" | sort -u); do
    [ -s "$(dirname "$copyright")/$(basename "$named")" ] && continue
    echo "check_dist: ${copyright#"$dist"/} names $named, whose text is not beside it" >&2
    status=1
  done
done
for file in $(find "$dist" -iname '*.dll'); do
  for name in $("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    printf '%s\n' "$name" | tr 'A-Z' 'a-z' | grep -Eq "$system" && continue
    [ -n "$(find "$dist" -maxdepth 1 -iname "$name")" ] && continue
    echo "check_dist: ${file#"$dist"/} imports $name, which is neither the system's nor in the folder" >&2
    status=1
  done
done

# The folder copied where nothing points at it, the host in another folder, run from a third.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/shop" "$work/host" "$work/cwd"
cp -R "$dist" "$work/shop/Quorvel"
cp "$host" "$work/host/"
cd "$work/cwd"
WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  WINEPATH= QT_PLUGIN_PATH= wine "$work/host/$(basename "$host")" "Z:$work/shop/Quorvel/Quorvel.dll" ||
  status=1
exit $status
