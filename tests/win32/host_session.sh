#!/usr/bin/env bash
# dravik-host.exe with the real module, under the build's emulator: the menu from the module's
# texts, two windows with host values 7 and 8 (SetLibOpen for each), both filling the client area,
# a resize that NewPosition follows, and closing the first window, which tells the host
# ResetLibOpen with the most recent value (8).
#   host_session.sh EMULATOR... DRAVIK-HOST.EXE [HOST-OPTION...] QUORVEL.DLL
set -euo pipefail
wait_s=30

coproc HOST { "$@" 2>&1; }
to_host=${HOST[1]} from_host=${HOST[0]}
trap 'kill "$HOST_PID" 2>/dev/null || true' EXIT

# Reads the host's lines until one matches the glob pattern; the line is left in $line.
expect() {
  while IFS= read -r -t "$wait_s" line <&"$from_host"; do
    line=${line%$'\r'}
    # shellcheck disable=SC2053
    [[ $line == $1 ]] && return 0
  done
  echo "host_session: no line like '$1' within ${wait_s}s" >&2
  exit 1
}
send() { printf '%s\n' "$1" >&"$to_host"; }

# Every window opened fills the client area: "child N 0 0 W H" with the geometry's W and H.
expect_filling() {
  send geometry
  expect 'geometry *'
  local size=${line#geometry } n
  for n in "$@"; do
    expect "child $n *"
    [ "${line#child $n }" = "0 0 $size" ] ||
      { echo "host_session: window $n is at '${line#child $n }', not filling $size" >&2; exit 1; }
  done
}

expect 'ready Premiações/Supervisores'
send 'open 7'
expect 'SetLibOpen 7'
expect opened
send 'open 8'
expect 'SetLibOpen 8'
expect opened
expect_filling 1 2
send 'resize 900 640'
expect resized
# NewPosition fits the most recent window; the first keeps its old size.
send geometry
expect 'geometry *'
size=${line#geometry }
expect 'child 1 *'
expect 'child 2 *'
[ "${line#child 2 }" = "0 0 $size" ] || { echo "host_session: NewPosition left window 2 at ${line#child 2 }" >&2; exit 1; }
send 'close 1'
expect 'ResetLibOpen 8'
send quit
expect bye
