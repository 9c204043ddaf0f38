#!/usr/bin/env bash
# Sets up the machine, builds the editor and starts it; under Xvfb when there
# is no display.
#
#   ./scripts/run-editor.sh          the editor beside one simulated device and
#                                    the sample patch-sharing server, in a
#                                    settings directory of its own
#   VELMORA_PLAY=cc ./scripts/run-editor.sh
#                                    the same, the device playing the sweep of
#                                    CC 1 alone into MIDI port B (for MIDI learn)
#   ./scripts/run-editor.sh --real   the shipped program alone, with your own
#                                    settings and real serial ports
#   ./scripts/run-editor.sh --next-preset
#                                    from another terminal while the first
#                                    runs: its simulated device selects its
#                                    next preset, as a controller would make it
set -euo pipefail
cd "$(dirname "$0")/.."
play=$PWD/build/playground

if [ "${1:-}" = "--next-preset" ]; then
  # A file only the playground's simulator watches: no signal sent by name or
  # by a remembered process id, which could reach another process.
  if [ ! -d "$play" ]; then
    echo "No playground has run here: start it with ./scripts/run-editor.sh" >&2
    exit 1
  fi
  lines=$(wc -l 2>/dev/null <"$play/sim.log" || echo 0)
  : >"$play/next-preset"
  for _ in $(seq 1 30); do
    if [ ! -e "$play/next-preset" ]; then
      # What the device made of it: the preset it runs now.
      for _ in $(seq 1 20); do
        if [ "$(wc -l <"$play/sim.log")" -gt "$lines" ]; then break; fi
        sleep 0.05
      done
      tail -n +"$((lines + 1))" "$play/sim.log"
      exit 0
    fi
    sleep 0.1
  done
  rm -f "$play/next-preset"
  echo "The playground's simulated device is not running: start it with ./scripts/run-editor.sh" >&2
  exit 1
fi

./scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target velmora-editor velmora-editor-sim velmora-sim loomhall-server

run() {
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
  else
    "$@"
  fi
}

if [ "${1:-}" = "--real" ]; then
  shift
  run build/velmora-editor "$@"
  exit $?
fi

# A playground of its own: settings and simulated devices under the build tree,
# so nothing of a real installation is touched.
rm -rf "$play/sim" "$play/next-preset"
mkdir -p "$play/config" "$play/data" "$play/sim"
export XDG_CONFIG_HOME=$play/config XDG_DATA_HOME=$play/data VELMORA_SIM_DIR=$play/sim

# Whether a child of this script still runs. bash forgets a child as soon as
# it has ended (stopped by hand, say), so an id that another process has taken
# since is never mistaken for it.
running() {
  local pid
  for pid in $(jobs -pr); do
    if [ "$pid" = "$1" ]; then return 0; fi
  done
  return 1
}
# On the way out, the simulator and the server are ended if they still run:
# only the children bash still holds as running are signalled.
end_children() {
  local pids
  pids=$(jobs -pr)
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086
    kill $pids 2>/dev/null || true
  fi
  wait 2>/dev/null || true
}
trap end_children EXIT

# The simulated device is paced like the device's serial line and plays MIDI
# into its MIDI port A (clock at 120 BPM, a loop of notes, a sweep of CC 1).
# VELMORA_PLAY=cc plays the sweep of CC 1 alone, into MIDI port B, instead:
# MIDI learn takes the first Note or CC, which is then always that controller.
if [ "${VELMORA_PLAY:-}" = "cc" ]; then
  playing=(--play-cc 1)
else
  playing=(--play 0)
fi
build/tools/velmora-sim -n 1 --dir "$play/sim" --baud 115200 "${playing[@]}" --bpm 120 \
  --switch-file "$play/next-preset" >"$play/sim.log" 2>&1 &
sim=$!
# The sample server writes "loomhall/origin", "loomhall/ca_bundle", "web/origin"
# and "web/ca_bundle" into the playground's settings. VELMORA_OFFER=firmware
# offers the firmware alone, so that its automatic update can be tried.
build/tools/loomhall-server --settings "$play/config/Dravik/Velmora Editor.conf" \
  --offer "${VELMORA_OFFER:-editor,firmware}" >"$play/loomhall.log" 2>&1 &
loomhall=$!
for _ in $(seq 1 100); do
  if grep -q "^loomhall-server: https" "$play/loomhall.log" 2>/dev/null; then break; fi
  if ! running "$loomhall"; then cat "$play/loomhall.log"; exit 1; fi
  sleep 0.1
done
for _ in $(seq 1 100); do
  if grep -q "^Published" "$play/sim.log" 2>/dev/null; then break; fi
  if ! running "$sim"; then cat "$play/sim.log"; exit 1; fi
  sleep 0.1
done
# The logs may open with a warning of Qt's: pick the lines that say where things are.
device=$(grep -m1 "^VL-" "$play/sim.log" || true)
echo "One simulated Velmora is plugged in: ${device:-see $play/sim.log}"
grep -m1 "^Playing" "$play/sim.log" || true
grep -m1 "^loomhall-server: https" "$play/loomhall.log" || cat "$play/loomhall.log"
echo "Settings live in $play/config."
echo "To make the device switch presets: ./scripts/run-editor.sh --next-preset (from another terminal)."
run build/tools/velmora-editor-sim "$@"
