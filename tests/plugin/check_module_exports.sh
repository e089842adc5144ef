#!/bin/sh
# Fails unless the module's dynamic symbol table defines exactly its six entry points. The
# linker's own section markers (__bss_start, _edata, _end, _init, _fini) are not the module's.
set -eu
lib=$1
expected='CallProc
Category
CategoryIcon
Description
NewPosition
SelectIcon'
actual=$(nm -D --defined-only "$lib" | awk 'NF == 3 { print $3 }' |
  grep -v -x -e __bss_start -e _edata -e _end -e _init -e _fini | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected exports in $lib:" >&2
  echo "$actual" >&2
  exit 1
fi
