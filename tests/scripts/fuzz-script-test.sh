#!/usr/bin/env bash
# scripts/fuzz.sh --fixed --recheck with stand-ins for its build, its targets
# and the commands a machine may refuse (first on PATH). Each case runs in a
# mount namespace of its own whose /tmp is a private tmpfs: what a case leaves
# at /tmp/velmora-fuzz is nobody else's, and the machine's own (other runs use
# it) is never touched.
#
#   fuzz-script-test.sh <source folder> <work folder, outside /tmp>
#
# Exits 77 (skipped) where the machine makes no such namespace.
set -euo pipefail

fixed_root=/tmp/velmora-fuzz
all_passed="fuzz: 2 passed, 0 failed"
not_rechecked="fuzz: 1 passed, 0 failed; recheck not run: this machine refuses"
# name | left at $fixed_root | refused or changed | the run's last line
cases=(
  "nothing left|||$all_passed"
  "a file left|file||$all_passed"
  "a link left|link||$all_passed"
  "setarch -R refused||setarch|$not_rechecked setarch -R (stand_in)"
  "the process namespace refused||--pid|$not_rechecked unshare --pid (stand_in)"
  "the mount namespace refused, a file left|file|--mount|$not_rechecked unshare --mount (stand_in)"
  "all refused||setarch --mount --pid|$not_rechecked unshare --mount, setarch -R, unshare --pid (stand_in)"
  "runs that differ||vary|fuzz: 1 passed, 1 failed"
)

# One case, in its own /tmp: fails with what went wrong.
run_case() {
  local work=$1 left=$2 changes=$3 expected=$4
  # Never plant anything in the machine's /tmp.
  [ "$(findmnt -n -o SOURCE --mountpoint /tmp)" = fuzz-script-test ] || {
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
  local repo=$work/repo-${changes// /}${left}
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
  run_case "$2" "$3" "$4" "$5"
  exit
fi

src=$1
work=$2
case "$(realpath -m "$work")/" in
  /tmp/*)
    echo "skipped: the work folder $work lies under /tmp, which each case's own /tmp hides"
    exit 77
    ;;
esac
own_tmp=(unshare --mount --propagation private)
if ! "${own_tmp[@]}" /bin/sh -c 'mount -t tmpfs fuzz-script-test /tmp' 2>/dev/null; then
  own_tmp+=(--map-root-user)
  if ! "${own_tmp[@]}" /bin/sh -c 'mount -t tmpfs fuzz-script-test /tmp' 2>/dev/null; then
    echo "skipped: this machine makes no mount namespace with a /tmp of its own (unshare --mount, as root or" \
      "in a user namespace), and the test never touches the machine's own $fixed_root"
    exit 77
  fi
fi

# A checkout of one target, the stand-ins, and a refusing setarch and unshare
# for each case's refusals.
rm -rf "$work"
mkdir -p "$work/repo/scripts" "$work/repo/fuzz/corpus/stand_in" "$work/bin"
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
  IFS='|' read -r name left changes expected <<<"$c"
  if "${own_tmp[@]}" /bin/sh -c 'mount -t tmpfs fuzz-script-test /tmp && exec "$@"' sh \
    bash "$0" --case "$work" "$left" "$changes" "$expected" >"$work/case.log" 2>&1; then
    echo "ok: $name"
  else
    echo "FAILED: $name"
    cat "$work/case.log"
    failed=$((failed + 1))
  fi
done
[ "$failed" = 0 ]
