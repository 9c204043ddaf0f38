#!/usr/bin/env bash
# The window-system entries' wrapper (with-xvfb.sh) where other X servers are
# about, in a mount and a network namespace of the test's own, so that its
# /tmp and its displays' sockets are nobody else's. Another X server holds
# displays :0 and :99 (where a picker starts) from a /tmp of its own, so that
# no lock file shows it, as with a server started beside the run between a
# picker's look and its start; a dead server's lock file lies at /tmp/.X1-lock.
# Each program must get a display of its own server (the screen size it
# asked for), reachable only with the run's cookie, and its exit status; the
# server must be gone once the wrapper is, also after a signal.
#
#   with-xvfb-test.sh <wrapper> <screen probe> <empty folder>
#
# Exits 77 (skipped) where the machine makes no such namespaces; in CI
# (CI=true) that fails instead, as a test skipped there tests nothing.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  ns=(unshare --mount --net --propagation private)
  if ! "${ns[@]}" true 2>/dev/null; then
    ns+=(--map-root-user)
    if ! "${ns[@]}" true 2>/dev/null; then
      echo "skipped: this machine makes no mount and network namespace (unshare --mount --net, as root or in a" \
        "user namespace), and the test starts no X server beside the machine's own"
      if [ "${CI:-}" = true ]; then
        echo "FAILED: a skipped test tests nothing, and in CI (CI=true) that fails the run"
        exit 1
      fi
      exit 77
    fi
  fi
  mkdir -p "$3"
  exec "${ns[@]}" bash "$0" --inside "$@"
fi
shift

# A /tmp of the test's own, laid out at the empty folder with copies of the
# wrapper and the probe (they may lie under /tmp), then put over /tmp.
mount -t tmpfs with-xvfb-test "$3"
mkdir "$3/bin"
cp "$1" "$3/bin/with-xvfb"
cp "$2" "$3/bin/probe"
mount --rbind "$3" /tmp
wrapper=/tmp/bin/with-xvfb
probe=/tmp/bin/probe
export QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none

# Until "$@" holds, for at most 30 s.
wait_for() {
  local _
  for _ in $(seq 300); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  "$@"
}
# Whether an X server listens on display $1 (its abstract socket, in this
# network namespace).
listening() {
  grep -q "@/tmp/.X11-unix/X$1\$" /proc/net/unix
}

holders=()
stop_holders() {
  for pid in "${holders[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_holders EXIT
for n in 0 99; do
  # shellcheck disable=SC2016
  unshare --mount --propagation private /bin/sh -c 'mount -t tmpfs other /tmp && exec Xvfb ":$1" -nolisten tcp \
    -screen 0 640x480x24' sh "$n" >/dev/null 2>&1 &
  holders+=($!)
  wait_for listening "$n" || {
    echo "FAILED: the other X server did not start on :$n"
    exit 1
  }
done
sh -c 'exit 0' &
dead=$!
wait "$dead" || true
printf '%10d\n' "$dead" >/tmp/.X1-lock

failed=0
# name | the wrapper's exit status | its output, matched
report() {
  if [ "$2" = 0 ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    printf '  | %s\n' "${3//$'\n'/$'\n'  | }"
    failed=$((failed + 1))
  fi
}

rc=0
out=$("$wrapper" -screen 0 1024x768x24 -- "$probe" 1024x768 2>&1) || rc=$?
report "a display no other server holds, past a dead server's lock" "$rc" "$out"

# Two at once, each holding its display until the other has one.
declare -f wait_for >/tmp/bin/wait-for
# shellcheck disable=SC2016
rendezvous='echo "$DISPLAY" >"/tmp/seen-$1" && . /tmp/bin/wait-for && wait_for test -e /tmp/seen-a -a -e /tmp/seen-b &&
  exec "$2" "$3"'
"$wrapper" -screen 0 1024x768x24 -- bash -c "$rendezvous" bash a "$probe" 1024x768 >/tmp/out-a 2>&1 &
first=$!
"$wrapper" -screen 0 800x600x24 -- bash -c "$rendezvous" bash b "$probe" 800x600 >/tmp/out-b 2>&1 &
second=$!
rc_a=0 rc_b=0
wait "$first" || rc_a=$?
wait "$second" || rc_b=$?
rc=$((rc_a + rc_b))
if [ "$rc" = 0 ] && [ "$(cat /tmp/seen-a)" = "$(cat /tmp/seen-b)" ]; then rc=1; fi
report "two at once on two displays" "$rc" "$(cat /tmp/out-a /tmp/out-b /tmp/seen-a /tmp/seen-b 2>&1)"

# The cookie is the run's own, in a file for its user alone.
rc=0
# shellcheck disable=SC2016
out=$("$wrapper" -screen 0 1024x768x24 -- sh -c '[ "$(stat -c %a "$XAUTHORITY")" = 600 ] &&
  ! XAUTHORITY=/dev/null "$1" && "$1"' sh "$probe" 2>&1) || rc=$?
report "only the run's cookie connects" "$rc" "$out"

# The program's exit status comes back, and the server is gone with the wrapper.
rc=0
# shellcheck disable=SC2016
"$wrapper" -screen 0 1024x768x24 -- sh -c 'echo "${DISPLAY#:}" >/tmp/shown; exit 3' >/tmp/out 2>&1 || rc=$?
n=$(cat /tmp/shown 2>/dev/null || true)
{ [ "$rc" = 3 ] && ! listening "$n"; } && rc=0 || rc=1
report "the exit status passed on, the server stopped" "$rc" "exit $rc, :$n listening: $(listening "$n" && echo yes)"

# Stopped by a signal (a test's time-out): the program first, then its server.
# shellcheck disable=SC2016
"$wrapper" -screen 0 1024x768x24 -- sh -c 'echo "${DISPLAY#:}" >/tmp/shown-term && echo $$ >/tmp/program &&
  exec sleep 300' >/tmp/out 2>&1 &
stopped=$!
wait_for test -s /tmp/program || true
kill -TERM "$stopped"
rc=0
wait "$stopped" || rc=$?
n=$(cat /tmp/shown-term 2>/dev/null || true)
program=$(cat /tmp/program 2>/dev/null || true)
{ [ "$rc" = 143 ] && [ -n "$program" ] && ! listening "$n" && ! kill -0 "$program" 2>/dev/null; } && rc=0 || rc=1
report "stopped by a signal: the program, then the server" "$rc" "$(cat /tmp/out)"

[ "$failed" = 0 ]
