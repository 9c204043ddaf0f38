#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each on a scratch copy of its seed corpus
# (fuzz/corpus/<target>; nothing is written back there). Fails on any crash,
# failed check, leak, timeout or excessive allocation.
#
#   ./scripts/fuzz.sh [seconds per target, default 20] [target...]
#       explores afresh: libFuzzer's own random seed, for a time
#   ./scripts/fuzz.sh --fixed [--recheck target,...] [target...]
#       the CI stage: each target with a seed of its own (from its name) for
#       the number of runs fuzz/fixed-runs.txt gives it, its seeds read in one
#       order, in a fixed environment at fixed paths (the build too), so that
#       whoever runs it gets the same verdict, coverage and new inputs. That
#       still depends on the commit, the compiler and library builds, the date
#       (the news targets read the clock), the machine's speed against the
#       10 s limit for one input, and on the machine allowing `setarch -R` and
#       `unshare` (as root): where it refuses them, that is said and runs may
#       differ. --recheck runs the targets named a second time as another
#       caller would (another working folder, HOME, environment, stack limit,
#       open file, build and run folder path) and fails unless both runs show
#       the same coverage and the same new inputs. Where runs cannot be fixed,
#       it compares nothing: the last line then says "recheck not run" and
#       what the machine refused, and the exit status is that of the runs.
#
# FUZZ_JOBS: how many targets run (and compile jobs) at once (default: the
# number of cores).
# FUZZ_BUILD_DIR: the build folder (default: build-fuzz). Where the machine
# allows, it is configured and built as /tmp/velmora-fuzz/build in a mount
# namespace: build it through this script.
# A finding is kept as <build>/findings/<target>/crash-... (or leak-, timeout-,
# oom-); make it a regression test by copying it to tests/data/fuzz/<target>/.
# setarch, unshare, mount and cmake are taken from PATH: the script's test
# (tests/scripts/) puts stand-ins first there, for a machine that refuses some
# and for a build of tiny targets.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

fixed=false
recheck=()
if [ "${1:-}" = "--fixed" ]; then
  fixed=true
  shift
  seconds=
  if [ "${1:-}" = "--recheck" ]; then
    IFS=, read -r -a recheck <<<"${2:?--recheck needs targets, as in --recheck clipboard_owner,sysex}"
    shift 2
  fi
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

# A target rechecked runs once as itself too.
for t in "${recheck[@]}"; do
  case " ${targets[*]} " in
    *" $t "*) ;;
    *) targets+=("$t") ;;
  esac
done

# The fixed runs of a target, from fuzz/fixed-runs.txt ("<target> <runs>").
fixed_runs() {
  awk -v t="$1" '$1 == t { print $2 }' "$repo/fuzz/fixed-runs.txt"
}
if $fixed; then
  for t in "${targets[@]}"; do
    if [ -z "$(fixed_runs "$t")" ]; then
      echo "no fixed run count for fuzz/corpus/$t (add it to fuzz/fixed-runs.txt)" >&2
      exit 1
    fi
  done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A fixed run must see the same process every time: where code, heap and
# stack lie steers libFuzzer's own tables (the comparisons it traces carry
# addresses into new inputs), and a document's owner token holds the process
# id. So it runs without address randomisation, as process 2 of a process
# namespace of its own, with argv and environment byte for byte alike for
# every caller (the stack starts with them). In a mount namespace of its own,
# its run folder lies at $fixed_root and the build at $fixed_root/build,
# whatever their real paths; the build is made there too (with the checkout
# at $fixed_root/src), since the sanitizers keep each source file's path in
# the program, where its length would move the data that follows. Where the
# machine allows none of that, that is said.
fixed_name=velmora-fuzz
fixed_root=/tmp/$fixed_name
# The mount namespace's /tmp is a tmpfs of the script's own holding nothing but
# $fixed_root, so nothing at /tmp/velmora-fuzz outside (anyone may leave a file
# or a link there) is followed, mounted over or in the way. The tmpfs is laid
# out first at $1 (a folder of this run's scratch, since what is bound into it
# may lie under /tmp), then moved over /tmp: arguments $1, then pairs of a
# folder and its place under /tmp, then --, the folder to start in and the
# command.
# shellcheck disable=SC2016
fixed_tmp='stage=$1 && shift && mount -t tmpfs velmora-fuzz "$stage" || exit 1
while [ "$1" != -- ]; do
  mkdir -p "$stage/$2" && mount --bind "$1" "$stage/$2" || exit 1
  shift 2
done
mount --rbind "$stage" /tmp && cd "$2" && shift 2 && exec "$@"'
in_fixed_tmp=(unshare --mount --propagation private /bin/sh -c "$fixed_tmp" sh "$scratch/stage")
mkdir "$scratch/stage" "$scratch/probe"
touch "$scratch/probe/ours"
# What the machine refuses of what fixes a run.
refused=()
fixed_paths=false
if "${in_fixed_tmp[@]}" "$scratch/probe" "$fixed_name" -- "$fixed_root" test -f ours 2>/dev/null; then
  fixed_paths=true
elif $fixed; then
  refused+=("unshare --mount")
  echo "fuzz: no mount namespace here for fixed paths; fixed runs may differ from another caller's" >&2
fi
norandom=()
pid2=()
if $fixed; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom=(setarch "$(uname -m)" -R)
  else
    refused+=("setarch -R")
    echo "fuzz: address randomisation cannot be turned off here; fixed runs may differ from another machine's" >&2
  fi
  if unshare --pid --fork true 2>/dev/null; then
    pid2=(unshare --pid --fork /bin/sh -c '"$@"; exit $?' sh)
  else
    refused+=("unshare --pid")
    echo "fuzz: no process namespace here; fixed runs may differ from another machine's" >&2
  fi
fi

# Where runs cannot be fixed, another caller's may differ: nothing to recheck.
# That is said at the start and again in the last line, and nothing counts
# for it as passed.
not_rechecked=
if [ ${#recheck[@]} -gt 0 ] && [ ${#refused[@]} -gt 0 ]; then
  not_rechecked=$(printf ', %s' "${refused[@]}")
  not_rechecked="recheck not run: this machine refuses ${not_rechecked#, } ($(IFS=,; echo "${recheck[*]}"))"
  echo "fuzz: $not_rechecked" >&2
  recheck=()
fi

mkdir -p "$build"
build_real=$(cd "$build" && pwd -P)
# Runs "$@" with the checkout at $fixed_root/src and the build at
# $fixed_root/build, where the machine allows it. Resources carry no file
# times, so that two checkouts build the same bytes.
at_fixed_paths() {
  if $fixed_paths; then
    QT_RCC_SOURCE_DATE_OVERRIDE=1 "${in_fixed_tmp[@]}" "$repo" "$fixed_name/src" "$build_real" "$fixed_name/build" -- \
      "$fixed_root/src" "$@"
  else
    "$@"
  fi
}
# A build folder configured at other paths (before this script laid it at
# fixed ones, or on a machine without them) is configured anew.
made_at=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
made_at_fixed=false
[ "$made_at" = "$fixed_root/build" ] && made_at_fixed=true
if [ -n "$made_at" ] && [ "$made_at_fixed" != "$fixed_paths" ]; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
build_at=$build
$fixed_paths && build_at=$fixed_root/build

started=$(date +%s)
echo "== fuzz build ($build) =="
at_fixed_paths cmake -S . -B "$build_at" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_WERROR=ON \
      >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
at_fixed_paths cmake --build "$build_at" -j"$jobs" --target velmora_fuzzers
built=$(date +%s)

mkdir -p "$build/findings"

# Runs a fixed target's command (relative paths, from its run folder $1, the
# build folder being $2) in the fixed environment: what loading and the
# sanitizers need, a home and temporary folder of the run's own, and a fixed
# hash seed, so that no Qt hash table orders itself anew in each process. The
# allocator gives nothing back to the system on a clock (neither the
# sanitizer's nor libFuzzer's -purge_allocator_interval), which would change
# what freed memory holds as a run is faster or slower.
run_fixed() (
  local dir=$1 bld=$2 root
  shift 2
  root=$dir
  $fixed_paths && root=$fixed_root
  local env=(env -i PATH=/usr/bin:/bin HOME="$root/home" TMPDIR="$root/tmp" LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC
             QT_HASH_SEED=0 UBSAN_OPTIONS=print_stacktrace=1
             ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:allocator_release_to_os_interval_ms=-1)
  # Where the heap and libraries lie follows the stack's size limit; files the
  # caller left open would move the numbers of the target's own.
  ulimit -S -s 8192
  for fd in "/proc/$BASHPID/fd"/*; do
    fd=${fd##*/}
    if [ "$fd" -gt 2 ]; then eval "exec $fd>&-"; fi
  done
  exec </dev/null
  cd "$dir"
  if $fixed_paths; then
    exec "${norandom[@]}" "${in_fixed_tmp[@]}" "$dir" "$fixed_name" "$bld" "$fixed_name/build" -- "$fixed_root" \
      "${pid2[@]}" "${env[@]}" "$@"
  else
    ln -s "$bld" build
    exec "${norandom[@]}" "${pid2[@]}" "${env[@]}" "$@"
  fi
)

# Runs target $1 in its run folder $2 (made here: the log, exit code and new
# inputs are kept there) with the build folder $3.
run_one() {
  local t=$1 dir=$2 bld=$3
  mkdir -p "$dir/corpus" "$bld/findings/$t"
  local rc=0
  if $fixed; then
    # The seeds go in by name, in one order: a folder lists its files in an
    # order of the file system's, which libFuzzer's start-up shuffle would
    # carry into every later step. New inputs go to an empty folder, which
    # is never read again (-reload=0).
    mkdir -p "$dir/seeds" "$dir/home" "$dir/tmp"
    cp -R "$repo/fuzz/corpus/$t/." "$dir/seeds/"
    (cd "$dir" && find seeds -type f | LC_ALL=C sort | paste -sd, >seeds.txt)
    local seed
    seed=$(printf '%s' "$t" | cksum | cut -d' ' -f1)
    run_fixed "$dir" "$(cd "$bld" && pwd -P)" build/fuzz/fuzz_"$t" -seed=$((seed % 2147483646 + 1)) \
      -runs="$(fixed_runs "$t")" -reload=0 -seed_inputs=@seeds.txt -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=256 -purge_allocator_interval=-1 -print_final_stats=1 -artifact_prefix=build/findings/"$t"/ corpus \
      >"$dir/log" 2>&1 || rc=$?
  else
    cp "$repo/fuzz/corpus/$t"/* "$dir/corpus/"
    QT_HASH_SEED=0 ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1 \
      "$bld/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
      -print_final_stats=1 -artifact_prefix="$bld/findings/$t/" "$dir/corpus" >"$dir/log" 2>&1 || rc=$?
  fi
  echo "$rc" >"$dir/rc"
}

# Runs target $1 again as another caller would: from another working
# directory, with another HOME, locale, time zone and a longer environment,
# no stack size limit, another file left open, the build folder under another
# name and a run folder at another depth.
other=$scratch/another-caller/by-a-longer-path
run_as_another_caller() {
  local t=$1
  (
    cd /
    export HOME=/nonexistent LANG=C TZ=Pacific/Chatham VELMORA_FUZZ_CALLER
    VELMORA_FUZZ_CALLER=$(printf 'x%.0s' {1..333})
    ulimit -S -s unlimited 2>/dev/null || true
    exec 7</dev/null
    run_one "$t" "$other/$t" "$other/a-build-folder-of-another-name"
  )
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
done
if [ ${#recheck[@]} -gt 0 ]; then
  mkdir -p "$other"
  ln -s "$build_real" "$other/a-build-folder-of-another-name"
fi
# The rechecks go first, with the targets they repeat, so that neither waits
# at the end.
queue=()
for t in "${recheck[@]}"; do
  queue+=("again $t" "once $t")
done
for t in "${targets[@]}"; do
  case " ${recheck[*]} " in
    *" $t "*) ;;
    *) queue+=("once $t") ;;
  esac
done
for job in "${queue[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  read -r kind t <<<"$job"
  if [ "$kind" = again ]; then
    run_as_another_caller "$t" &
  else
    run_one "$t" "$scratch/$t" "$build" &
  fi
done
wait

failed=0
passed=0
# What a run found: its coverage and every new input's hash.
outcome() {
  grep -o 'cov: [0-9]*' "$1/log" | tail -1 || true
  (cd "$1/corpus" && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
# A row per run (target, run folder, name shown); fails for a failed run. The
# new inputs are counted and, for a fixed run, summed up in a short hash, so
# that two runs are compared at a glance.
row='%-24s %10s %9s %7s %15s  %s\n'
report() {
  local t=$1 dir=$2 name=$3 rc runs rate cov found result
  rc=$(cat "$dir/rc")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2 || true)
  found=$(find "$dir/corpus" -type f | wc -l)
  if $fixed; then
    found="$found $(outcome "$dir" | sha256sum | cut -c1-8)"
  fi
  if [ "$rc" = 0 ]; then
    result=ok
  else
    result="FAILED (exit $rc)"
  fi
  # shellcheck disable=SC2059
  printf "$row" "$name" "${runs:--}" "${rate:--}" "${cov:--}" "$found" "$result"
  [ "$rc" = 0 ]
}
# shellcheck disable=SC2059
printf "$row" target runs "runs/s" cov "new inputs" result
for t in "${targets[@]}"; do
  if report "$t" "$scratch/$t" "$t"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
for t in "${recheck[@]}"; do
  again=$other/$t
  report "$t" "$again" "$t (again)" || true
  outcome "$scratch/$t" >"$scratch/$t.outcome"
  outcome "$again" >"$again.outcome"
  if [ "$(cat "$scratch/$t/rc")" = "$(cat "$again/rc")" ] && cmp -s "$scratch/$t.outcome" "$again.outcome"; then
    echo "  the same coverage and $(($(wc -l <"$again.outcome") - 1)) new inputs alike from another caller"
    passed=$((passed + 1))
  else
    echo "  FAILED: another caller got another verdict, coverage or new inputs:"
    diff "$scratch/$t.outcome" "$again.outcome" | head -20 || true
    failed=$((failed + 1))
  fi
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
echo "fuzz: $passed passed, $failed failed${not_rechecked:+; $not_rechecked}"
[ "$failed" = 0 ]
