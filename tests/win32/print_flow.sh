#!/usr/bin/env bash
# Printing from the module's preview inside dravik-host.exe under Wine onto a CUPS queue of the
# test's own: a code and Enter add the product (Yes to the question), the Grande button opens its
# preview (configured to print the shelf-edge layout, whose label carries the product's EAN-13),
# the preview's Print button opens the system's print dialog, and OK prints and closes the
# preview. Wine's spooler hands the job to the queue as PostScript; the barcodes read back from
# its rendering are those of the batch tool's PDF of the same label. The host runs with its
# platform's floating-point settings (x87 control word $1332, MXCSR $1900), and still has them
# after printing.
#   print_flow.sh MIRDEVA LABELS-COMMAND HOST-COMMAND...   on the X server DISPLAY names, with a
#   window manager; LABELS-COMMAND runs the Windows quorvel-labels.exe
set -euo pipefail
wait_s=30
store=Loja01
user=operador
code=42
queue=etiquetas
# The preview's Print button, the last of its tool bar, from the dialog's top-left corner.
print_button_x=639 print_button_y=17

mirdeva=$1 labels=$2
shift 2
. "$(dirname "$0")/mirdeva.sh"
. "$(dirname "$0")/host_driver.sh"
dir=$(mktemp -d)
cupsd_pid=
cleanup() {
  [ -z "${HOST_PID:-}" ] || kill "$HOST_PID" 2>/dev/null || true
  [ -z "$mirdeva_pid" ] || kill "$mirdeva_pid" 2>/dev/null || true
  [ -z "$cupsd_pid" ] || { kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid"; } || true
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "print_flow: $*" >&2
  exit 1
}
# Waits until a command succeeds, or fails saying what did not happen.
await() {
  local what=$1 deadline=$((SECONDS + wait_s))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what within ${wait_s}s"
    sleep 0.1
  done
}

# A print spooler of the test's own: cupsd on a private socket with one raw queue, the default,
# whose backend writes each job's document to the jobs folder. Its filters and backend run as
# another user, who must reach its folders and the spooled jobs.
callers_umask=$(umask)
umask 022
cups=$dir/cups
mkdir -p "$cups"/{spool,tmp,cache,state,log,jobs,bin/backend}
chmod 755 "$dir"
chmod 1777 "$cups/tmp" "$cups/jobs"
for f in /usr/lib/cups/*; do [ "${f##*/}" = backend ] || ln -s "$f" "$cups/bin/"; done
cat >"$cups/bin/backend/capture" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Job capture"'; exit 0; fi
dir=${DEVICE_URI#capture:}
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$dir/.job-$1" || exit 1
mv "$dir/.job-$1" "$dir/job-$1.out"
BACKEND
chmod 755 "$cups/bin/backend/capture"
printf '%s\n' "Listen $cups/cups.sock" "LogLevel warn" "WebInterface No" "Browsing No" \
  "DefaultAuthType None" "<Location />" "  Order allow,deny" "  Allow all" "</Location>" \
  >"$cups/cupsd.conf"
printf '%s\n' "ServerRoot $cups" "RequestRoot $cups/spool" "TempDir $cups/tmp" \
  "CacheDir $cups/cache" "StateDir $cups/state" "ErrorLog $cups/log/error_log" \
  "AccessLog $cups/log/access_log" "PageLog $cups/log/page_log" "Printcap $cups/printcap" \
  "ServerBin $cups/bin" "DataDir /usr/share/cups" >"$cups/cups-files.conf"
/usr/sbin/cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" 2>"$cups/log/stderr" &
cupsd_pid=$!
umask "$callers_umask"
# Wine's spooler and the CUPS tools find it here.
export CUPS_SERVER=$cups/cups.sock
# lpadmin fails until cupsd answers on its socket; it warns about raw queues on every call.
add_queue() { /usr/sbin/lpadmin -p "$queue" -E -v "capture:$cups/jobs" -m raw >/dev/null 2>&1; }
await "no queue $queue on cupsd" add_queue
/usr/sbin/lpadmin -d "$queue" >/dev/null 2>&1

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

await "no job on queue $queue" test -e "$cups/jobs/job-1.out"
head -c 2 "$cups/jobs/job-1.out" | grep -q '%!' || fail "the job is no PostScript"
ps2pdf "$cups/jobs/job-1.out" "$dir/printed.pdf"
printed=$(barcodes "$dir/printed.pdf")
[ "$printed" = "$expected" ] || fail "the printed label's barcodes are '$printed', not '$expected'"

send 'close 1'
expect 'ResetLibOpen 7'
send quit
expect bye
