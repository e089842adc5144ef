#!/bin/sh
# Fails unless the library's dynamic symbol table defines exactly the five string functions.
set -eu
lib=$1
expected='SysAllocString
SysAllocStringLen
SysFreeString
SysStringByteLen
SysStringLen'
actual=$(nm -D --defined-only "$lib" | awk 'NF == 3 { print $3 }' | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected exports in $lib:" >&2
  echo "$actual" >&2
  exit 1
fi
