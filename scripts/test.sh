#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
# With CI=true it also runs every test again under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, and each fuzzer for a fixed
# number of runs from a fixed seed (the same commit, the same verdict, whoever
# runs it: two targets run again as another caller would, to show it).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON
cmake --build build -j"$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

if [ "${CI:-}" = "true" ]; then
  # A short pass of the quick benchmarks, so their numbers stand in every CI log.
  # The runner's ratio needs half a second to settle past its cold start, and
  # moves with the load of a shared machine: the median of three is logged.
  echo "== benchmarks (short) =="
  for run in "bench_startup" "bench_monitor BM_MonitorRatios" "bench_browser" "bench_grid BM_GridRepaintRatio" \
             "bench_runner BM_RunnerVsBaseline 0.5 3" "bench_data_file"; do
    set -- $run
    if [ -x "build/bench/$1" ]; then
      QT_QPA_PLATFORM=offscreen "build/bench/$1" --benchmark_min_time="${3:-0.05}" ${2:+--benchmark_filter="$2"} \
        ${4:+--benchmark_repetitions="$4" --benchmark_report_aggregates_only=true} 2>/dev/null |
        grep -E "^(BM_|-|Benchmark)" || true
    fi
  done
fi

if [ "${CI:-}" = "true" ] || [ "${VELMORA_FULL:-}" = "1" ]; then
  echo "== sanitizer build (everything but the benchmarks; every test, the windows' too) =="
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF -DVELMORA_WERROR=ON
  cmake --build build-asan -j"$jobs"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     LSAN_OPTIONS=suppressions="$PWD/../tests/lsan.supp" QT_QPA_PLATFORM=offscreen \
     ctest --output-on-failure -j"$jobs")
  if [ -x scripts/fuzz.sh ]; then
    ./scripts/fuzz.sh --fixed --recheck clipboard_owner,pipelines_file
  fi
fi
