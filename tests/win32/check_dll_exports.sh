#!/bin/sh
# Quorvel.dll exports exactly its six names, undecorated (no @N of stdcall, no leading _).
#   OBJDUMP=i686-w64-mingw32-objdump check_dll_exports.sh Quorvel.dll
set -eu
names=$("${OBJDUMP:-objdump}" -p "$1" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
expected=$(printf '%s\n' CallProc Category CategoryIcon Description NewPosition SelectIcon)
if [ "$names" != "$expected" ]; then
  printf 'exports differ from the six names:\n%s\n' "$names" >&2
  exit 1
fi
