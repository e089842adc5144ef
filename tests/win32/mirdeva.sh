# shellcheck shell=bash
# The Linux mirdeva for a Windows client under Wine, sourced by the tests that need one:
#   start_mirdeva MIRDEVA DIR STORE USER
# seeds a catalogue for STORE in DIR, adds USER (password "segredo"), serves it over HTTPS on a
# port of the system's choosing with a certificate for localhost, and writes DIR/Dravik.ini and
# DIR/Quorvel.ini, a client's configuration for it. The service's process id is left in
# $mirdeva_pid, and ended on exit.
# What every such test shares besides: `fail MESSAGE`, said in the test's name, and a scratch folder
# $dir, removed on exit once the host ($HOST_PID, where one was started) and the service are ended
# and the test's own `cleanup_more` (nothing unless it defines one) has run.
mirdeva_wait_s=30
mirdeva_pid=
fail() {
  local test=${0##*/}
  echo "${test%.sh}: $*" >&2
  exit 1
}
cleanup_more() { :; }
cleanup() {
  cleanup_more || true
  [ -z "${HOST_PID:-}" ] || kill "$HOST_PID" 2>/dev/null || true
  [ -z "$mirdeva_pid" ] || kill "$mirdeva_pid" 2>/dev/null || true
  rm -rf "$dir"
}
dir=$(mktemp -d)
trap cleanup EXIT
start_mirdeva() {
  local mirdeva=$1 dir=$2 store=$3 user=$4 line port
  # A certificate for localhost that the client trusts as its own authority.
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
  "$mirdeva" seed --data "$dir/data" --store "$store" --count 100 >/dev/null
  echo segredo | "$mirdeva" user add --data "$dir/data" "$user" >/dev/null

  # The port is on the service's first line.
  exec {from_mirdeva}< <(exec "$mirdeva" serve --data "$dir/data" --listen 127.0.0.1:0 \
    --cert "$dir/cert.pem" --key "$dir/key.pem" 2>&1)
  # shellcheck disable=SC2034 # the caller ends it
  mirdeva_pid=$!
  IFS= read -r -t "$mirdeva_wait_s" line <&"$from_mirdeva" ||
    { echo "mirdeva: did not start" >&2; return 1; }
  [[ $line == "listening on "* ]] || { echo "mirdeva: said '$line'" >&2; return 1; }
  port=${line##*:}

  printf '%s\n' "[General]" "URLBase=https://localhost" "StoreDefault=$store" >"$dir/Dravik.ini"
  printf '%s\n' "[Service]" "User=$user" "Password=segredo" "CAFile=$dir/cert.pem" \
    "ConnectTo=localhost:443:127.0.0.1:$port" >"$dir/Quorvel.ini"
  chmod 600 "$dir/Quorvel.ini"
}
