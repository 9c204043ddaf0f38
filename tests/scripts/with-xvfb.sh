#!/usr/bin/env bash
# Runs a program on an X server of its own (Xvfb) and passes its exit status on.
# The server picks its display number itself as it binds the display's sockets
# (-displayfd): no other X server, of this test run or of another beside it,
# can take the same number between the choice and the start, and a lock file
# left by a dead server is in nobody's way. Clients need the run's own cookie;
# the server is stopped however the program ends (a signal to this script
# goes on to the program first).
#
#   with-xvfb.sh [Xvfb arguments...] -- program [arguments...]
set -euo pipefail

server_args=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  server_args+=("$1")
  shift
done
if [ $# -lt 2 ]; then
  echo "usage: with-xvfb.sh [Xvfb arguments...] -- program [arguments...]" >&2
  exit 2
fi
shift

umask 077
dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
server=
program=
# shellcheck disable=SC2317 # (run by the traps)
finish() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap finish EXIT
# The program goes first, so that it never outlives its display.
# shellcheck disable=SC2317
pass_on() {
  if [ -n "$program" ]; then
    kill "-$1" "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  exit "$2"
}
trap 'pass_on HUP 129' HUP
trap 'pass_on INT 130' INT
trap 'pass_on TERM 143' TERM

# The server reads its cookie from its own file whatever display number an
# entry names; the clients' file names the display the server took.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$dir/server-auth"
xauth -q -f "$dir/server-auth" add :0 . "$cookie"

mkfifo "$dir/displayfd"
Xvfb -displayfd 3 -auth "$dir/server-auth" -nolisten tcp "${server_args[@]}" 3>"$dir/displayfd" \
  >"$dir/server.log" 2>&1 </dev/null &
server=$!
display=
read -r -t 60 display <"$dir/displayfd" || true
if ! [[ $display =~ ^[0-9]+$ ]]; then
  echo "with-xvfb: Xvfb did not start (Xvfb ${server_args[*]}):" >&2
  cat "$dir/server.log" >&2
  exit 1
fi

: >"$dir/Xauthority"
xauth -q -f "$dir/Xauthority" add ":$display" . "$cookie"
DISPLAY=:$display XAUTHORITY=$dir/Xauthority "$@" <&0 &
program=$!
status=0
wait "$program" || status=$?
program=
exit "$status"
