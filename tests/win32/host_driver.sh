# shellcheck shell=bash disable=SC2034 # the layout and the frame's place are the callers'
# dravik-host.exe with the module, driven through its standard input and, with xdotool, as the
# operator's keyboard and mouse on the X server DISPLAY names; sourced by the tests that need it,
# after mirdeva.sh, which defines fail MESSAGE:
#   start_host DIR HOST-COMMAND...  the host, reading DIR's Dravik.ini and Quorvel.ini
#   send LINE, expect PATTERN       a command to it, and its next line matching the glob
#   locate_frame                    after the first window opened: $frame, $top and $button_y
#   click X Y                       at X, Y of the frame's X window
#   await_shown TITLE WHY, await_gone TITLE WHY
#   host_settings_kept AFTER        the host's thread still has its floating-point settings
#   add_product CODE [CHECK]        the code typed into the code box, Enter, and Yes to adding it;
#                                   CHECK WHILE run first while the question is open
# The host's process id is left in $HOST_PID, which mirdeva.sh's cleanup ends.
host_wait_s=30
# The host's frame, so that the whole button row is on the screen.
frame_width=1100 frame_height=700
# Where the window's controls sit in its client area, from the form's layout: the code box near the
# top left, the buttons' row 25 pixels above the bottom edge, each button's middle across.
code_box_x=48 code_box_y=33
button_row_from_bottom=25
excluir_x=50 limpar_x=131 grande_x=802 pequeno_x=883

start_host() {
  local dir=$1
  shift
  coproc HOST { DRAVIK_INI=$dir/Dravik.ini QUORVEL_INI=$dir/Quorvel.ini exec "$@" 2>&1; }
  to_host=${HOST[1]} from_host=${HOST[0]}
}

# Reads the host's lines until one matches the glob pattern; the line is left in $line.
expect() {
  while IFS= read -r -t "$host_wait_s" line <&"$from_host"; do
    line=${line%$'\r'}
    # shellcheck disable=SC2053
    [[ $line == $1 ]] && return 0
  done
  fail "no line like '$1' from the host within ${host_wait_s}s"
}
send() { printf '%s\n' "$1" >&"$to_host"; }

# A top-level window of exactly that title is on the screen (Wine gives each its X window).
shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# ... and has the keyboard, so that the next key reaches it.
active() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ]; }
await_shown() {
  local deadline=$((SECONDS + host_wait_s))
  until shown "$1" && active "$1"; do
    [ $SECONDS -lt $deadline ] || fail "no window '$1' within ${host_wait_s}s ($2)"
    sleep 0.1
  done
}
await_gone() {
  local deadline=$((SECONDS + host_wait_s))
  while shown "$1"; do
    [ $SECONDS -lt $deadline ] || fail "window '$1' still open after ${host_wait_s}s ($2)"
    sleep 0.1
  done
}

locate_frame() {
  local client_height frame_window_height
  send geometry
  expect 'geometry *'
  read -r _ client_height <<<"${line#geometry }"
  frame=$(xdotool search --onlyvisible --name '^Dravik$' | head -n 1)
  # The frame's X window holds the menu bar above the client area.
  frame_window_height=$(xwininfo -id "$frame" | sed -n 's/^ *Height: *//p')
  top=$((frame_window_height - client_height))
  button_y=$((frame_window_height - button_row_from_bottom))
}
click() { xdotool mousemove --window "$frame" "$1" "$2" click 1; }

# The host's window thread has its own floating-point settings back once the module returned.
host_settings_kept() {
  send floating-point
  expect 'floating-point *'
  [ "$line" = "floating-point 1332 1900" ] || fail "after $1 the host's thread has '${line#floating-point }'"
}

# Types the code into the code box with Enter, and says Yes to adding the product the service sent,
# after the check given, if any, ran while the question was open.
add_product() {
  click "$code_box_x" $((top + code_box_y))
  xdotool type --delay 30 "$1"
  xdotool key Return
  await_shown Confirm "the question to add product $1"
  [ $# -lt 2 ] || "$2" "opening the question to add product $1"
  xdotool key Return
  await_gone Confirm "Yes to adding the product"
}
