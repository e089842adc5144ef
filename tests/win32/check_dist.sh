#!/bin/sh
# The module folder (build-win32/dist) stands alone: every DLL in it imports only the system's
# DLLs and what the folder holds, and a host whose folder, working folder and PATH know nothing
# of it loads the module and calls every export.
#   check_dist.sh OBJDUMP WINEPREFIX ABI_HOST.EXE DIST
set -eu
objdump=$1 prefix=$2 host=$3 dist=$4

# DLLs of Windows itself (the API sets included).
system='^(advapi32|authz|bcrypt|comctl32|comdlg32|crypt32|d3d9|d3d11|dwmapi|dxgi|gdi32|imm32|kernel32|mpr|msvcrt|netapi32|ole32|oleaut32|shcore|shell32|shlwapi|user32|userenv|uxtheme|version|winmm|winspool|ws2_32|wtsapi32)\.(dll|drv)$|^api-ms-win-'
status=0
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
