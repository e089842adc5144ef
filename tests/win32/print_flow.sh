#!/usr/bin/env bash
# Printing from the module's preview inside dravik-host.exe under Wine onto a CUPS queue of the
# test's own: a code and Enter add the product (Yes to the question), the Grande button opens its
# preview (configured to print the shelf-edge layout, whose label carries the product's EAN-13),
# the preview's Print button opens the system's print dialog, and OK prints and closes the
# preview. Wine's spooler hands the job to the queue as PostScript; the barcodes read back from
# its rendering are those of the batch tool's PDF of the same label. The host runs with its
# platform's floating-point settings (x87 control word $1332, MXCSR $1900), and still has them
# after printing.
#   print_flow.sh MIRDEVA SPOOLER LABELS-COMMAND HOST-COMMAND...   on the X server DISPLAY names,
#   with a window manager; SPOOLER is tests/support's quorvel_cups_spooler, LABELS-COMMAND runs
#   the Windows quorvel-labels.exe
set -euo pipefail
wait_s=30
store=Loja01
user=operador
code=42
queue=etiquetas
# The preview's Print button, the last of its tool bar, from the dialog's top-left corner.
print_button_x=639 print_button_y=17

mirdeva=$1 spooler=$2 labels=$3
shift 3
. "$(dirname "$0")/mirdeva.sh"
. "$(dirname "$0")/host_driver.sh"
spooler_pid=
cleanup_more() { [ -z "$spooler_pid" ] || kill "$spooler_pid" 2>/dev/null; }
# Waits until a command succeeds, or fails saying what did not happen.
await() {
  local what=$1 deadline=$((SECONDS + wait_s))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what within ${wait_s}s"
    sleep 0.1
  done
}

# A print spooler of the test's own with one raw queue, the default, whose backend writes each
# job's document to a file; its first line names its socket and job 1's file.
exec {from_spooler}< <(exec "$spooler" "$queue" 2>&1)
spooler_pid=$!
IFS= read -r -t "$wait_s" line <&"$from_spooler" || fail "the print spooler did not start"
[[ $line == "ready "* ]] || fail "the print spooler said '$line'"
read -r _ socket job <<<"$line"
# Wine's spooler finds it here.
export CUPS_SERVER=$socket

start_mirdeva "$mirdeva" "$dir" "$store" "$user"
printf '%s\n' "[Labels]" "Grande=gondola" >>"$dir/Quorvel.ini"

# A PDF's barcodes as zbarimg reads them from a rendering, sorted (it exits with 4 for none).
barcodes() {
  pdftoppm -r 300 -png -singlefile "$1" "$1"
  { zbarimg -q "$1.png" || [ $? -eq 4 ]; } | sort
}
DRAVIK_INI=$dir/Dravik.ini QUORVEL_INI=$dir/Quorvel.ini \
  "$labels" --layout gondola --pdf "$dir/expected.pdf" "$code" >/dev/null ||
  fail "quorvel-labels did not write the PDF of the label"
expected=$(barcodes "$dir/expected.pdf")
[ -n "$expected" ] || fail "the PDF of the label holds no barcode"

start_host "$dir" "$@"
expect 'ready *'
send "resize $frame_width $frame_height"
expect resized
send 'open 7'
expect opened
locate_frame
add_product "$code"

click "$grande_x" "$button_y"
await_shown frGondola "the Grande button's preview"
preview=$(xdotool search --onlyvisible --name '^frGondola$' | head -n 1)
xdotool mousemove --window "$preview" "$print_button_x" "$print_button_y" click 1
await_shown Print "the preview's Print button"
xdotool key Return
await_gone frGondola "OK in the print dialog"
host_settings_kept "printing"

await "no job on queue $queue" test -e "$job"
head -c 2 "$job" | grep -q '%!' || fail "the job is no PostScript"
ps2pdf "$job" "$dir/printed.pdf"
printed=$(barcodes "$dir/printed.pdf")
[ "$printed" = "$expected" ] || fail "the printed label's barcodes are '$printed', not '$expected'"

send 'close 1'
expect 'ResetLibOpen 7'
send quit
expect bye
