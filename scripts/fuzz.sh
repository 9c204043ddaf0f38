#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each on a scratch copy of its seed corpus
# (fuzz/corpus/<target>; nothing is written back there). Fails on any crash,
# failed check, leak, timeout or excessive allocation.
#
#   ./scripts/fuzz.sh [seconds per target, default 20] [target...]
#       explores afresh: libFuzzer's own random seed, for a time
#   ./scripts/fuzz.sh --fixed [target...]
#       the CI stage: each target with a seed of its own (from its name) for
#       the number of runs fuzz/fixed-runs.txt gives it, its seeds read in one
#       order, so that the same commit gives the same verdict on any machine
#
# FUZZ_JOBS: how many targets run (and compile jobs) at once (default: the
# number of cores).
# FUZZ_BUILD_DIR: the build folder (default: build-fuzz).
# A finding is kept as <build>/findings/<target>/crash-... (or leak-, timeout-,
# oom-); make it a regression test by copying it to tests/data/fuzz/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

fixed=false
if [ "${1:-}" = "--fixed" ]; then
  fixed=true
  shift
  seconds=
else
  seconds=${1:-20}
  shift || true
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

# The fixed runs of a target, from fuzz/fixed-runs.txt ("<target> <runs>").
fixed_runs() {
  awk -v t="$1" '$1 == t { print $2 }' fuzz/fixed-runs.txt
}
if $fixed; then
  for t in "${targets[@]}"; do
    if [ -z "$(fixed_runs "$t")" ]; then
      echo "no fixed run count for fuzz/corpus/$t (add it to fuzz/fixed-runs.txt)" >&2
      exit 1
    fi
  done
fi

# Fixed runs take the same addresses and the same process id every time: where
# code and data lie steers libFuzzer's own tables, and a document's owner
# token holds the process id, which the comparisons it meets feed back into
# the inputs. The target runs as process 2 of a namespace of its own. Where
# the machine allows neither, that is said.
same_process=()
if $fixed; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    same_process=(setarch "$(uname -m)" -R)
  else
    echo "fuzz: address randomisation cannot be turned off here; fixed runs may differ from another machine's" >&2
  fi
  if unshare --pid --fork true 2>/dev/null; then
    same_process+=(unshare --pid --fork sh -c '"$@"; exit $?' sh)
  else
    echo "fuzz: no process namespace here; fixed runs may differ from another machine's" >&2
  fi
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
started=$(date +%s)
echo "== fuzz build ($build) =="
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_WERROR=ON \
      >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
cmake --build "$build" -j"$jobs" --target velmora_fuzzers
built=$(date +%s)

mkdir -p "$build/findings"

run_one() {
  local t=$1 bin=$build/fuzz/fuzz_$1
  mkdir -p "$scratch/$t/corpus" "$build/findings/$t"
  local how=()
  if $fixed; then
    # The seeds go in by name, in one order: a folder lists its files in an
    # order of the file system's, which libFuzzer's start-up shuffle would
    # carry into every later step. New inputs go to an empty folder, which
    # is never read again (-reload=0).
    local seed
    seed=$(printf '%s' "$t" | cksum | cut -d' ' -f1)
    find "$PWD/fuzz/corpus/$t" -type f | LC_ALL=C sort | paste -sd, >"$scratch/$t/seeds"
    how=(-seed=$((seed % 2147483646 + 1)) -runs="$(fixed_runs "$t")" -reload=0 -seed_inputs=@"$scratch/$t/seeds")
  else
    cp fuzz/corpus/"$t"/* "$scratch/$t/corpus/"
    how=(-max_total_time="$seconds")
  fi
  local rc=0
  # A fixed hash seed, so that no Qt hash table orders itself anew in each process.
  QT_HASH_SEED=0 ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "${same_process[@]}" "$bin" "${how[@]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
           -print_final_stats=1 -artifact_prefix="$build/findings/$t/" \
           "$scratch/$t/corpus" >"$scratch/$t/log" 2>&1 || rc=$?
  echo "$rc" >"$scratch/$t/rc"
}

if $fixed; then
  echo "== fuzzing ${#targets[@]} targets, fixed seeds and runs (fuzz/fixed-runs.txt), $jobs at a time =="
else
  echo "== fuzzing ${#targets[@]} targets, ${seconds} s each, $jobs at a time =="
fi
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$t" ]; then
    echo "no fuzz target for fuzz/corpus/$t (add it to fuzz/CMakeLists.txt)" >&2
    exit 1
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "$t" &
done
wait

failed=0
passed=0
printf '%-18s %10s %9s %7s  %s\n' target runs "runs/s" cov result
for t in "${targets[@]}"; do
  log=$scratch/$t/log
  rc=$(cat "$scratch/$t/rc")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  if [ "$rc" = 0 ]; then
    result=ok
    passed=$((passed + 1))
  else
    result="FAILED (exit $rc)"
    failed=$((failed + 1))
  fi
  printf '%-18s %10s %9s %7s  %s\n' "$t" "${runs:--}" "${rate:--}" "${cov:--}" "$result"
done
for t in "${targets[@]}"; do
  if [ "$(cat "$scratch/$t/rc")" != 0 ]; then
    echo
    echo "== $t =="
    grep -v '^#\|^INFO:\|^stat::' "$scratch/$t/log" | tail -60
    echo "finding kept in $build/findings/$t/; replay: $build/fuzz/fuzz_$t <file>"
  fi
done
ended=$(date +%s)
echo "fuzz phase: build $((built - started)) s, runs $((ended - built)) s"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
