#!/usr/bin/env bash
# The module's settings the Windows way, in dravik-host.exe under Wine against the Linux mirdeva,
# each box's text read as an operator can (Ctrl+C in a message box copies its title, text and
# buttons): a Quorvel.ini that Everyone may write, its access list set for real, is refused when
# the window opens, in a box that names the file and why; with User set and no Password, the box
# says that the Credential Manager holds no password for quorvel:USER@HOST, and once a generic
# credential of that name is stored, a code typed into the same window is looked up (the
# question to add the product appears).
#   settings_flow.sh MIRDEVA EMULATOR ACCOUNT_FIXTURE.EXE HOST-COMMAND...
# on the X server DISPLAY names, with a window manager.
set -euo pipefail
store=Loja01
user=operador
code=42

mirdeva=$1 emulator=$2 fixture=$3
shift 3
. "$(dirname "$0")/mirdeva.sh"
. "$(dirname "$0")/host_driver.sh"
# The credential the module looks for: the service's host is that of the host's URLBase.
target="quorvel:$user@localhost"
cleanup_more() { "$emulator" "$fixture" forget-password "$target"; }
fixture() { "$emulator" "$fixture" "$@" || fail "account_fixture $1 failed"; }

# Ctrl+C in the box that has the keyboard, then the clipboard's text, once the copy reached it.
copied=
copy_box_text() {
  xdotool key ctrl+c
  local deadline=$((SECONDS + host_wait_s))
  while :; do
    send clipboard
    expect 'clipboard*'
    copied=${line#clipboard}
    copied=${copied# }
    [ -z "$copied" ] || return 0
    [ $SECONDS -lt $deadline ] || fail "nothing copied from the box ($1)"
    sleep 0.1
  done
}
# The copied text holds each of the given parts.
copied_holds() {
  local why=$1 part
  shift
  for part in "$@"; do
    [[ $copied == *"$part"* ]] || fail "$why: the box says '$copied', without '$part'"
  done
}

start_mirdeva "$mirdeva" "$dir" "$store" "$user"
cp "$dir/Quorvel.ini" "$dir/Quorvel.ini.full"
fixture forget-password "$target"
start_host "$dir" "$@"
expect 'ready *'
send "resize $frame_width $frame_height"
expect resized

# A module file that Everyone may change: refused, naming the file and the reason.
fixture everyone-writes "$dir/Quorvel.ini"
send 'open 7'
expect 'SetLibOpen 7'
# The module's boxes carry the application's name, here the host's.
box=dravik-host
await_shown "$box" "the refusal of a Quorvel.ini that Everyone may write"
copy_box_text "the refusal"
copied_holds "the refusal" "$box" "The configuration file $dir/Quorvel.ini is refused" \
  "users other than its owner can change it"
xdotool key Return
await_gone "$box" "OK to the refusal"
expect opened
send 'close 1'
expect 'ResetLibOpen 7'

# The user without a password: the Credential Manager is asked, and says it holds none.
rm "$dir/Quorvel.ini"
grep -v '^Password=' "$dir/Quorvel.ini.full" >"$dir/Quorvel.ini"
chmod 600 "$dir/Quorvel.ini"
send 'open 8'
expect 'SetLibOpen 8'
await_shown "$box" "the password missing from the Credential Manager"
copy_box_text "the missing password"
copied_holds "the missing password" "The Credential Manager holds no password for $target"
xdotool key Return
await_gone "$box" "OK to the missing password"
expect opened

# Stored now, the same window finds it when the operator looks a code up.
fixture store-password "$target" "$user" segredo
locate_frame
click "$code_box_x" $((top + code_box_y))
xdotool type --delay 30 "$code"
xdotool key Return
await_shown Confirm "the question to add product $code, with the stored password"
xdotool key Escape
await_gone Confirm "Esc to the question"
send 'close 2'
expect 'ResetLibOpen 8'
send quit
expect bye
