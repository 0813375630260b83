#!/usr/bin/env bash
# Times the workloads of bench/workloads.py with a baseline commit and with the
# working tree, in one invocation, on the same prepared sieve files.
#
# usage: bench/compare.sh [--only W1,W3] [-t N] [-r REPEATS] [--area DIR] [REV]
#
#   REV          the baseline commit (default ac83895, the first complete engine)
#   --only LIST  the workloads to time (default W1,W2,W3,W4,W5)
#   -t N         threads of every timed run (default 1)
#   -r REPEATS   runs of each window per executable; the minimum is taken
#                (default 3)
#   --area DIR   the build area (default build-compare in the repository)
#
# REV is checked out in a temporary detached worktree under the build area and
# built there (Release); the worktree is removed once the build is done, and
# the build is reused on the next call for the same commit. The working tree,
# with its uncommitted changes, is built under the build area too. The sieve
# files are prepared once, by REV, under the build area's files/ directory.
# Each table row is the time per prime of the window, minus the fixed cost of
# a run with a tiny window; ratio = REV / working tree, so > 1 means the
# working tree is faster.
set -euo pipefail

rev=ac83895
only=W1,W2,W3,W4,W5
threads=1
repeat=3
area=
while (($#)); do
  case "$1" in
    --only) only=$2; shift 2 ;;
    --only=*) only=${1#*=}; shift ;;
    -t|--threads) threads=$2; shift 2 ;;
    -r|--repeat) repeat=$2; shift 2 ;;
    --area) area=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    *) rev=$1; shift ;;
  esac
done

root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
area=$(realpath -m "${area:-$root/build-compare}")
sha=$(git -C "$root" rev-parse --verify --quiet "$rev^{commit}") ||
  { echo "compare.sh: $rev is not a commit" >&2; exit 2; }
short=$(git -C "$root" rev-parse --short "$sha")
mkdir -p "$area"

# The newest executable regular file called tolvane under a build tree, so
# that the target may sit in any subdirectory of it.
find_tolvane() {
  local found
  found=$(find "$1" -name CMakeFiles -prune -o -type f -name tolvane -perm -u+x -printf '%T@ %p\n' |
          sort -rn | head -n 1 | cut -d' ' -f2-)
  [[ -n $found ]] || { echo "compare.sh: no executable named tolvane under $1" >&2; return 1; }
  echo "$found"
}

configure_and_build() {  # source dir, build dir, extra cmake arguments
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF "$@" >"$build.log" 2>&1 &&
    cmake --build "$build" -j "${COMPARE_JOBS:-8}" >>"$build.log" 2>&1 ||
    { echo "compare.sh: the build in $build failed; see $build.log" >&2; tail -n 20 "$build.log" >&2; return 1; }
}

# The baseline: built once per commit. The stamp is written only after a
# complete build, so an interrupted one is built again.
rev_dir=$area/rev-$sha
rev_src=$rev_dir/src
remove_rev_worktree() {
  if [[ -e $rev_src ]]; then
    git -C "$root" worktree remove --force "$rev_src" 2>/dev/null || rm -rf "$rev_src"
  fi
}
if [[ ! -f $rev_dir/built ]]; then
  echo "building $short in $rev_dir" >&2
  mkdir -p "$rev_dir"
  remove_rev_worktree
  trap remove_rev_worktree EXIT
  # --force: a registration left behind by a worktree deleted by hand is reused.
  git -C "$root" worktree add --force --detach --quiet "$rev_src" "$sha"
  # A cache from an earlier source path would be refused; start afresh.
  rm -rf "$rev_dir/build"
  configure_and_build "$rev_src" "$rev_dir/build" -DTOLVANE_BENCH=OFF
  remove_rev_worktree
  trap - EXIT
  echo "$sha" >"$rev_dir/built"
fi
rev_exe=$(find_tolvane "$rev_dir/build")

# The working tree, rebuilt incrementally on every call. Its bench
# executables (count_primes) count the primes of each window.
echo "building the working tree in $area/work" >&2
configure_and_build "$root" "$area/work" -DTOLVANE_BENCH=ON
work_exe=$(find_tolvane "$area/work")

echo "baseline $short: $rev_exe" >&2
echo "working tree: $work_exe" >&2
exec python3 "$root/bench/workloads.py" --compare "$rev_exe,$work_exe" --labels "$short,working tree" \
  --build "$area/work" --work "$area/files" --only "$only" --threads "$threads" --repeat "$repeat"
