#!/usr/bin/env bash
# Sets up the machine, builds the editor and starts it; under Xvfb when there
# is no display. Until the program exists this sets up and builds.
#
# The editor runs with a settings folder of its own under the build tree
# (build/editor-settings), so a user's settings stay untouched, and talks to
# the sample patch-sharing server (build/tools/loomhall-server), which this
# script starts and stops: it writes "loomhall/origin" and "loomhall/ca_bundle"
# into that folder's settings.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
editor=build/app/velmora-editor
if [ ! -x "$editor" ]; then
  echo "Built the libraries; the editor program is not part of this build yet."
  echo "The sample patch-sharing server runs by itself: build/tools/loomhall-server --help"
  exit 0
fi

settings="$PWD/build/editor-settings"
mkdir -p "$settings"
export XDG_CONFIG_HOME="$settings"
server_pid=
if [ -x build/tools/loomhall-server ]; then
  build/tools/loomhall-server --settings "$settings/Dravik/Velmora Editor.conf" >"$settings/loomhall-server.log" 2>&1 &
  server_pid=$!
  # It prints its origin once it listens and the settings are written.
  for _ in $(seq 1 100); do
    grep -q '^loomhall-server: https' "$settings/loomhall-server.log" 2>/dev/null && break
    sleep 0.1
  done
  cat "$settings/loomhall-server.log"
fi
stop_server() { if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi; }
trap stop_server EXIT

status=0
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1600x1000x24" "$editor" "$@" || status=$?
else
  "$editor" "$@" || status=$?
fi
exit "$status"
