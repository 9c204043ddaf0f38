#!/usr/bin/env bash
# scripts/fuzz.sh --fixed --recheck with stand-ins for its build, its targets
# and the commands a machine may refuse (first on PATH). Each case runs in a
# mount namespace of its own whose /tmp is a private tmpfs: what a case leaves
# at /tmp/velmora-fuzz is nobody else's, and the machine's own (other runs use
# it) is never touched.
#
#   fuzz-script-test.sh <source folder> <work folder>
#   fuzz-script-test.sh --tmpfs-tmp <source folder> <empty folder>
#
# The work folder may lie anywhere, under /tmp too. --tmpfs-tmp runs the whole
# test as on a machine whose /tmp is a tmpfs mount of its own, the source and
# work folders under it; the empty folder is where that tmpfs is laid out.
# Exits 77 (skipped) where the machine makes no such namespace; in CI
# (CI=true) that fails instead, as a test skipped there tests nothing.
set -euo pipefail

fixed_root=/tmp/velmora-fuzz
all_passed="fuzz: 2 passed, 0 failed"
not_rechecked="fuzz: 1 passed, 0 failed; recheck not run: this machine refuses"
# name | left at $fixed_root | refused or changed | where the checkout lies | the run's last line
cases=(
  "nothing left||||$all_passed"
  "a file left|file|||$all_passed"
  "a link left|link|||$all_passed"
  "setarch -R refused||setarch||$not_rechecked setarch -R (stand_in)"
  "the process namespace refused||--pid||$not_rechecked unshare --pid (stand_in)"
  "the mount namespace refused, a file left|file|--mount||$not_rechecked unshare --mount (stand_in)"
  "all refused||setarch --mount --pid||$not_rechecked unshare --mount, setarch -R, unshare --pid (stand_in)"
  "runs that differ||vary||fuzz: 1 passed, 1 failed"
  "the checkout under /tmp|||/tmp|$all_passed"
)

# One case, in its own /tmp: fails with what went wrong.
run_case() {
  local work=$1 left=$2 changes=$3 under=$4 expected=$5
  # Never plant anything in the machine's /tmp: the file system that /tmp
  # leads to is the case's tmpfs (where the machine's /tmp is a mount of its
  # own, both are mounted there).
  local top
  top=$(findmnt -n -o MAJ:MIN,SOURCE --mountpoint /tmp | awk -v dev="$(mountpoint -d /tmp)" '$1 == dev { print $2 }')
  [ "$top" = fuzz-script-test ] || {
    echo "not in a /tmp of the case's own"
    return 1
  }
  case $left in
    file) echo "left by someone else" >"$fixed_root" ;;
    link) mkdir /tmp/elsewhere && echo theirs >/tmp/elsewhere/theirs && ln -s /tmp/elsewhere "$fixed_root" ;;
  esac
  local path=$work/bin
  if [ -n "$changes" ] && [ "$changes" != vary ]; then
    path=$work/refuse/${changes// /}:$path
  fi
  local repo=${under:-$work}/repo-${changes// /}${left}
  rm -rf "$repo"
  cp -R "$work/repo" "$repo"
  if [ "$changes" = vary ]; then
    mkdir -p "$repo/build-fuzz" && touch "$repo/build-fuzz/vary"
  fi

  local rc=0
  (unset TMPDIR && PATH=$path:$PATH FUZZ_JOBS=2 "$repo/scripts/fuzz.sh" --fixed --recheck stand_in) \
    >"$repo/out" 2>"$repo/err" || rc=$?
  local problems=()
  local last expected_rc=0
  last=$(tail -1 "$repo/out")
  [[ $expected == *" 0 failed"* ]] || expected_rc=1
  [ "$last" = "$expected" ] || problems+=("last line \"$last\", not \"$expected\"")
  [ "$rc" = "$expected_rc" ] || problems+=("exit $rc, not $expected_rc")
  if [ "$expected" = "$all_passed" ]; then
    grep -q "alike from another caller" "$repo/out" || problems+=("no recheck shown")
    local seen
    seen=$(sort -u "$repo/build-fuzz/stand-in.log")
    [ "$seen" = "$fixed_root pid 2 personality 00040000" ] ||
      problems+=("targets ran elsewhere or unfixed: $seen")
    grep -qx "configured in $fixed_root/src into $fixed_root/build" "$repo/build-fuzz/cmake.log" ||
      problems+=("not built at the fixed paths: $(cat "$repo/build-fuzz/cmake.log")")
  fi
  if [ "$changes" = vary ]; then
    grep -q "FAILED: another caller got another" "$repo/out" || problems+=("the differing runs not named")
  fi
  case $left in
    "") [ ! -e "$fixed_root" ] && [ ! -L "$fixed_root" ] || problems+=("$fixed_root made outside the script's namespace") ;;
    file) [ "$(cat "$fixed_root")" = "left by someone else" ] || problems+=("the file left there changed") ;;
    link)
      [ "$(readlink "$fixed_root")" = /tmp/elsewhere ] && [ "$(ls -A /tmp/elsewhere)" = theirs ] ||
        problems+=("the link left there, or where it leads, changed")
      ;;
  esac
  if [ ${#problems[@]} -gt 0 ]; then
    printf '  %s\n' "${problems[@]}"
    echo "  -- stdout:"
    sed 's/^/  | /' "$repo/out"
    echo "  -- stderr:"
    sed 's/^/  | /' "$repo/err"
    return 1
  fi
}

if [ "${1:-}" = --case ]; then
  run_case "$2" "$3" "$4" "$5" "$6"
  exit
fi

skip() {
  echo "skipped: $*"
  if [ "${CI:-}" = true ]; then
    echo "FAILED: a skipped test tests nothing, and in CI (CI=true) that fails the run"
    exit 1
  fi
  exit 77
}

tmpfs_tmp=false
if [ "${1:-}" = --tmpfs-tmp ]; then
  tmpfs_tmp=true
  shift
fi
src=$(realpath "$1")
work=$2
own_ns=(unshare --mount --propagation private)
if ! "${own_ns[@]}" /bin/sh -c 'mount -t tmpfs fuzz-script-test /tmp' 2>/dev/null; then
  own_ns+=(--map-root-user)
  if ! "${own_ns[@]}" /bin/sh -c 'mount -t tmpfs fuzz-script-test /tmp' 2>/dev/null; then
    skip "this machine makes no mount namespace with a /tmp of its own (unshare --mount, as root or" \
      "in a user namespace), and the test never touches the machine's own $fixed_root"
  fi
fi

if $tmpfs_tmp; then
  # The tmpfs is laid out at the empty folder (the source folder bound in, as
  # it may lie under /tmp), then put over /tmp.
  mkdir -p "$work"
  # shellcheck disable=SC2016
  exec "${own_ns[@]}" /bin/sh -c 'mount -t tmpfs machine-tmp "$1" && mkdir "$1/src" "$1/work" &&
    mount --bind "$2" "$1/src" && mount --rbind "$1" /tmp &&
    exec bash /tmp/src/tests/scripts/fuzz-script-test.sh /tmp/src /tmp/work' sh "$work" "$src"
fi

# Each case sees the work folder at /srv (an empty folder of every Debian
# system, outside /tmp): wherever it lies, neither the case's /tmp nor the
# script's own then hides it, nor the stand-ins on PATH.
case_work=/srv

# A checkout of one target, the stand-ins, and a refusing setarch and unshare
# for each case's refusals.
rm -rf "$work"
mkdir -p "$work/repo/scripts" "$work/repo/fuzz/corpus/stand_in" "$work/bin"
cp "$0" "$work/"
cp "$src/scripts/fuzz.sh" "$work/repo/scripts/"
echo "seed one" >"$work/repo/fuzz/corpus/stand_in/one"
echo "seed two" >"$work/repo/fuzz/corpus/stand_in/two"
echo "stand_in 10" >"$work/repo/fuzz/fixed-runs.txt"
cp "$src/tests/scripts/stand-in-cmake.sh" "$work/bin/cmake"
cp "$src/tests/scripts/stand-in-fuzz-target.sh" "$work/bin/stand-in-fuzz-target"
real_unshare=$(command -v unshare)
for c in "${cases[@]}"; do
  IFS='|' read -r _ _ changes _ <<<"$c"
  if [ -z "$changes" ] || [ "$changes" = vary ]; then continue; fi
  dir=$work/refuse/${changes// /}
  mkdir -p "$dir"
  if [[ " $changes " == *" setarch "* ]]; then
    printf '#!/bin/sh\necho "setarch: failed to set personality: Operation not permitted" >&2\nexit 1\n' \
      >"$dir/setarch"
  fi
  flags=${changes//setarch/}
  if [ -n "${flags// /}" ]; then
    cat >"$dir/unshare" <<STUB
#!/bin/sh
for a; do
  case \$a in
    ${flags// /|}) echo "unshare: unshare failed: Operation not permitted" >&2; exit 1 ;;
    -*) ;;
    *) break ;;
  esac
done
exec $real_unshare "\$@"
STUB
  fi
  chmod +x "$dir"/*
done

failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name left changes under expected <<<"$c"
  # shellcheck disable=SC2016
  if "${own_ns[@]}" /bin/sh -c 'mount --bind "$1" "$2" && mount -t tmpfs fuzz-script-test /tmp && shift 2 && exec "$@"' \
    sh "$work" "$case_work" bash "$case_work/fuzz-script-test.sh" --case "$case_work" "$left" "$changes" "$under" \
    "$expected" >"$work/case.log" 2>&1; then
    echo "ok: $name"
  else
    echo "FAILED: $name"
    cat "$work/case.log"
    failed=$((failed + 1))
  fi
done
[ "$failed" = 0 ]
