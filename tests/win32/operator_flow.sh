#!/usr/bin/env bash
# The operator's flow in the module's label list window, inside dravik-host.exe under Wine, against
# the Linux mirdeva, with xdotool as the operator's keyboard and mouse: a code and Enter ask to add
# the product (a question asked only once the service sent the product back), Yes adds its row,
# Excluir asks about that row (it asks nothing of an empty list) and Yes deletes it, Limpar asks
# and empties the list, and Grande and Pequeno each open their preview, which Esc closes. Closing
# the window tells the host ResetLibOpen. The host runs with its platform's floating-point settings
# (x87 control word $1332, MXCSR $1900): after each step its window thread still has them, and its
# own code has them whenever it runs, the module's code on the stack or not: its commands while a
# question or a preview is open, its callbacks, and its frame's procedure as the module's windows
# take the activation from it.
#   operator_flow.sh MIRDEVA HOST-COMMAND...   on the X server DISPLAY names, with a window manager
set -euo pipefail
store=Loja01
user=operador
# A product of the seeded catalogue with a price (12,50), which the module reads as a number.
code=42

mirdeva=$1
shift
. "$(dirname "$0")/mirdeva.sh"
. "$(dirname "$0")/host_driver.sh"

start_mirdeva "$mirdeva" "$dir" "$store" "$user"

start_host "$dir" "$@"

# The parts of the host's code the module called into since the last ask ran with the host's
# settings, and each part named ran among them.
host_code_kept() {
  local step=$1 ran=" " name settings
  shift
  send seen
  while expect 'seen *' && [ "$line" != "seen end" ]; do
    read -r _ name _ settings <<<"$line"
    [ "$settings" = "1332 1900" ] || fail "in $step the host's $name ran with '$settings'"
    ran+="$name "
  done
  for name; do [[ $ran == *" $name "* ]] || fail "in $step the host's $name never ran"; done
}

# A window of the module's, its own loop running, has taken the activation from the frame: the
# host's commands and its frame's procedure still run with the host's settings.
host_settings_inside() {
  host_settings_kept "$1"
  host_code_kept "$1" WM_ACTIVATE
}

expect 'ready *'
host_settings_kept "loading the module"
host_code_kept "loading the module"
send "resize $frame_width $frame_height"
expect resized
send 'open 7'
expect 'SetLibOpen 7'
expect opened
host_settings_kept "opening the window"
host_code_kept "opening the window" SetLibOpen
locate_frame

# The host giving its frame the keyboard gives it to the module's window inside.
send 'focus frame'
expect 'focus *'
[ "$line" = "focus module" ] || fail "the frame given the keyboard left it at '${line#focus }'"
# With the keyboard on no window of the module's (a control of the host's own had it), a click
# into the code box gives it back.
send 'focus none'
expect 'focus none'

# A code and Enter: the service's product comes back and the window asks to add it; Yes does.
add_product "$code" host_settings_inside
host_settings_kept "the look-up and adding the product"

# Excluir asks about the row just added; Yes deletes it.
click "$excluir_x" "$button_y"
await_shown Confirm "Excluir with the product's row in the list"
host_settings_inside "opening the question to delete the row"
xdotool key Return
await_gone Confirm "Yes to deleting the row"
host_settings_kept "Excluir"

# Limpar asks before it empties the list.
click "$limpar_x" "$button_y"
await_shown Confirm "Limpar"
host_settings_inside "opening the question to empty the list"
xdotool key Return
await_gone Confirm "Yes to emptying the list"
host_settings_kept "Limpar"

for layout in Grande:"$grande_x" Pequeno:"$pequeno_x"; do
  click "${layout#*:}" "$button_y"
  await_shown "fr${layout%%:*}" "the ${layout%%:*} preview"
  host_settings_inside "opening the ${layout%%:*} preview"
  xdotool key Escape
  await_gone "fr${layout%%:*}" "Esc in the ${layout%%:*} preview"
  host_settings_kept "the ${layout%%:*} preview"
done

send 'close 1'
expect 'ResetLibOpen 7'
host_settings_kept "closing the window"
host_code_kept "closing the window" ResetLibOpen
send quit
expect bye
