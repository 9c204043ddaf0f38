#!/usr/bin/env bash
# Runs the whole suite again and again under pressure, to find tests that
# depend on time: first with every core kept busy by a background load, then
# pinned to two cores. Not part of CI (it takes a while).
#
#   ./scripts/stress-tests.sh [loaded runs, default 10] [pinned runs, default 2]
#
# Uses the build in build/ (BUILD_DIR to change it); builds it first. Stops at
# the first failing run and keeps its log in <build>/stress/.
set -euo pipefail
cd "$(dirname "$0")/.."

loaded=${1:-10}
pinned=${2:-2}
build=${BUILD_DIR:-build}
cores=$(nproc)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$cores"
mkdir -p "$build/stress"

load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap stop_load EXIT

# One busy loop per core, at normal priority, for as long as the loaded runs last.
start_load() {
  for _ in $(seq "$cores"); do
    (while :; do :; done) &
    load_pids+=("$!")
  done
}

run_suite() {
  local name=$1
  shift
  local log="$build/stress/$name.log"
  local started
  started=$(date +%s)
  if (cd "$build" && QT_QPA_PLATFORM=offscreen "$@" ctest --output-on-failure -j"$cores") >"$log" 2>&1; then
    echo "$name: passed in $(($(date +%s) - started)) s"
  else
    echo "$name: FAILED (log: $log)"
    grep -E "^\s*[0-9]+ - |tests passed" "$log" | tail -20
    exit 1
  fi
}

start_load
for i in $(seq "$loaded"); do
  run_suite "loaded-$i"
done
stop_load

for i in $(seq "$pinned"); do
  run_suite "pinned-$i" taskset -c 0,1
done
echo "stress: $loaded loaded and $pinned pinned runs passed"
