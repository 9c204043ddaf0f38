#!/usr/bin/env bash
# Sets up the machine, builds the editor and starts it; under Xvfb when there
# is no display. Until the program exists this sets up and builds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
editor=build/app/velmora-editor
if [ ! -x "$editor" ]; then
  echo "Built the libraries; the editor program is not part of this build yet."
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$editor" "$@"
fi
exec "$editor" "$@"
