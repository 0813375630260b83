#!/usr/bin/env bash
# tolvane-slurm on a real one-node Slurm cluster of 4 CPUs: a sieve split into
# 8 units runs as a job array; one running task gets SIGTERM (as a
# preemption sends it), saves, is requeued and resumes; the merge job then
# leaves a sieve file byte for byte that of one straight run, and the units'
# factors (the least for each term) are the straight run's.
#
# usage: slurm_units_test.sh TOLVANE SOURCE_DIR PMAX
# PMAX, the end of the range, is 10^8 for a Release build (about 12 s of one
# core for the straight run), less for a slower one.
# Skipped (status 77), with a line saying why, when not root or when
# Debian's slurm-wlm and munge are not installed; on CI (CI=true), where
# scripts/setup-debian.sh --tests installs them and the run is root's, their
# absence is a failure instead. The whole test has 210 s: then it gets
# SIGTERM, stops the cluster and its own runs by their pids and removes its
# files (SIGKILL 40 s later if that hangs), within ctest's limit of 300 s.
set -euo pipefail
tolvane=$1
source_dir=$2
pmax=$3

if [ -z "${TOLVANE_SLURM_TEST_LIMITED-}" ]; then
  TOLVANE_SLURM_TEST_LIMITED=1 exec timeout --foreground --kill-after=40 210 bash "$0" "$@"
fi

skip() {
  if [ "${CI-}" = true ]; then
    echo "FAILED: $* (CI installs it with scripts/setup-debian.sh --tests)" >&2
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || { echo "SKIPPED: the one-node cluster runs its daemons as root"; exit 77; }
for program in /usr/sbin/munged /usr/sbin/mungekey /usr/sbin/slurmctld /usr/sbin/slurmd; do
  [ -x "$program" ] || skip "$program is missing (apt-get install slurm-wlm munge)"
done
for program in sbatch squeue scontrol scancel sinfo srun; do
  command -v "$program" >/dev/null || skip "$program is missing (apt-get install slurm-wlm)"
done

work=$(mktemp -d /tmp/tolvane-slurm-test.XXXXXX)
source "$source_dir/tests/slurm/one_node_cluster.sh"
straight_pid=""
finish() {
  local status=$?
  trap - TERM INT HUP
  cluster_stop
  if [ -n "$straight_pid" ]; then
    kill "$straight_pid" 2>/dev/null || true
    wait "$straight_pid" 2>/dev/null || true
  fi
  if [ $status -ne 0 ] && [ -d "$work/cluster" ]; then
    echo "--- cluster and unit logs" >&2
    tail -n 15 "$work"/cluster/*.log "$work"/sieve.txt.units/*.out "$work"/sieve.txt.units/*.log 2>/dev/null >&2 || true
  fi
  rm -rf "$work"
  exit $status
}
trap finish EXIT
trap 'echo "FAILED: stopped by a signal (the time limit?)" >&2; exit 1' TERM INT HUP
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cd "$work"
sequences=('3*2^n-1' '5*2^n+1' '7*2^n-1' '11*2^n+1' '13*2^n-1' '15*2^n+1')
"$tolvane" -q -Z -n 1 -N 50000 -P 1000000 -o sieve.txt "${sequences[@]}"
mkdir straight
cp sieve.txt straight/
"$tolvane" -q -Z -f -m 0 -P $pmax -o straight/sieve.txt --factors-file straight/tvfactors.txt \
  --log-file straight/tolvane.log straight/sieve.txt &
straight_pid=$!

cluster_start "$work/cluster" 4 >"$work/cluster-start.log" 2>&1 || { cat "$work/cluster-start.log" >&2; fail "no cluster"; }
submitted=$(TOLVANE="$tolvane" timeout 60 "$source_dir/contrib/slurm/tolvane-slurm" sieve.txt 8 $pmax --time=10)
echo "$submitted"
array=$(sed -n 's/.*job array \([0-9]*\) .*/\1/p' <<<"$submitted")
merge=$(sed -n 's/.*as job \([0-9]*\)\.$/\1/p' <<<"$submitted")
[ -n "$array" ] && [ -n "$merge" ] || fail "no job ids in: $submitted"

job_state() { timeout 10 scontrol show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1; }

# A task that has begun sieving (its log says so) gets SIGTERM.
victim=""
for _ in $(seq 600); do
  for task in $(timeout 10 squeue --noheader --array --states=RUNNING --jobs="$array" --format=%K 2>/dev/null); do
    if grep -q "started" "sieve.txt.units/$task.log" 2>/dev/null; then
      victim=$task
      break 2
    fi
  done
  sleep 0.05
done
[ -n "$victim" ] || fail "no task was seen running"
# Once the task has requeued itself, scancel finds the job changing and
# retries for minutes; it is given a few seconds, and the unit's log tells
# what happened.
timeout 5 scancel --signal=TERM "${array}_${victim}" 2>/dev/null &
scancel_pid=$!
log=sieve.txt.units/$victim.log
for _ in $(seq 600); do
  grep -q "because SIGTERM was received" "$log" && break
  sleep 0.05
done
grep -q "because SIGTERM was received" "$log" || fail "task $victim did not stop by SIGTERM: $(cat "$log")"
echo "task $victim stopped by SIGTERM"
wait $scancel_pid || true
# Slurm holds a requeued job back for two minutes; the test lets it start
# as soon as it is pending again.
for _ in $(seq 600); do
  if timeout 10 scontrol show job "${array}_${victim}" 2>/dev/null | grep -q "Restarts=[1-9]"; then
    timeout 10 scontrol update JobId="${array}_${victim}" StartTime=now 2>/dev/null && break
  fi
  sleep 0.1
done

for _ in $(seq 1200); do
  state=$(job_state "$merge")
  case $state in COMPLETED | FAILED | CANCELLED | TIMEOUT) break ;; esac
  sleep 0.1
done
[ "$state" = COMPLETED ] || fail "the merge job ended $state"
wait $straight_pid
straight_pid=""

[ "$(grep -c "started" "$log")" -ge 2 ] || fail "task $victim was not run again after its SIGTERM"
grep -q "Resuming from checkpoint" sieve.txt.units/slurm-"${array}_${victim}".out ||
  fail "task $victim did not resume from its checkpoint"
for unit in $(seq 0 7); do [ -e "sieve.txt.units/$unit.done" ] || fail "unit $unit is not done"; done
cmp sieve.txt straight/sieve.txt || fail "the merged sieve differs from the straight run's"

# The least factor of each term among the units' lines is the straight run's.
least() { awk '{ if (!($3 in p) || $1 < p[$3]) p[$3] = $1 } END { for (t in p) print p[t], "|", t }' "$@" | sort; }
diff <(least sieve.txt.units/*.factors) <(sort straight/tvfactors.txt) >/dev/null || fail "the units' factors differ"
echo "PASSED: 8 units on a one-node cluster, task $victim stopped by SIGTERM, requeued and resumed; the merged sieve is the straight run's"
