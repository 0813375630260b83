#!/usr/bin/env bash
# tolvane-slurm on a real one-node Slurm cluster of 4 CPUs. First a sieve
# split into 8 units runs as a job array; one running task is requeued by
# hand (scontrol requeue), saves and resumes; the merge job then leaves a
# sieve file byte for byte that of one straight run, the units' factors (the
# least for each term) are the straight run's, and no job output holds a
# factor line. Then a campaign of long units: a task whose time limit comes
# near gets Slurm's USR1, saves and requeues itself; a task cancelled alone
# ends for good; scancel of the whole array returns at once and ends every
# task for good (none requeued, none left), and a cancelled unit resumes
# from its checkpoint when run again.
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
# Every Slurm command of the operator's is given 5 s: it must return.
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
resumed_pid=""
finish() {
  local status=$?
  trap - TERM INT HUP
  cluster_stop
  for pid in $straight_pid $resumed_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ $status -ne 0 ] && [ -d "$work/cluster" ]; then
    echo "--- cluster and unit logs" >&2
    tail -n 15 "$work"/cluster/*.log "$work"/*.units/*.out "$work"/*.units/*.log "$work"/long/*.units/*.out \
      "$work"/long/*.units/*.log >&2 2>/dev/null || true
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

restarts() { timeout 10 scontrol show job "$1" 2>/dev/null | sed -n 's/.*Restarts=\([0-9]*\).*/\1/p' | head -n 1; }
# The p where the last run of a unit began, from its log.
last_start() { sed -n 's/.*started: .*, \([0-9]*\) <= p <=.*/\1/p' "$1" | tail -n 1; }
# An operator's command, which must return at once.
operator() { timeout 5 "$@" || fail "\`$*' did not return at once (status $?)"; }

# The first of the array's tasks (in the directory $1.units) that is running
# and whose log says it has begun sieving, but not the tasks given after it.
running_task() {
  local task other
  for _ in $(seq 600); do
    for task in $(timeout 10 squeue --noheader --array --states=RUNNING --jobs="$2" --format=%K 2>/dev/null); do
      for other in "${@:3}"; do [ "$task" = "$other" ] && continue 2; done
      if grep -q "started" "$1.units/$task.log" 2>/dev/null; then
        echo "$task"
        return 0
      fi
    done
    sleep 0.05
  done
  return 1
}

# A running task is requeued by hand: Slurm sends it SIGTERM, it saves, and
# Slurm runs it again.
victim=$(running_task sieve.txt "$array") || fail "no task was seen running"
operator scontrol requeue "${array}_${victim}"
log=sieve.txt.units/$victim.log
for _ in $(seq 600); do
  grep -q "because SIGTERM was received" "$log" && break
  sleep 0.05
done
grep -q "because SIGTERM was received" "$log" || fail "task $victim did not stop by SIGTERM: $(cat "$log")"
echo "task $victim stopped by SIGTERM"
# Slurm holds a requeued job back for two minutes, counted from the end of
# its run; the test lets it start whenever it is pending, until it has.
for _ in $(seq 300); do
  [ "$(grep -c "started" "$log")" -ge 2 ] && break
  if [ "$(restarts "${array}_${victim}")" -ge 1 ] 2>/dev/null && [ "$(job_state "${array}_${victim}")" = PENDING ]; then
    timeout 10 scontrol update JobId="${array}_${victim}" StartTime=now 2>/dev/null || true
  fi
  sleep 0.2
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
[ "$(last_start "$log")" != "$(sed -n 's/.*started: .*, \([0-9]*\) <= p <=.*/\1/p' "$log" | head -n 1)" ] ||
  fail "task $victim did not resume from its checkpoint: $(cat "$log")"
! grep -E -q '^[0-9]+ [|] ' sieve.txt.units/slurm-*.out || fail "factor lines in the job output"
for unit in $(seq 0 7); do [ -e "sieve.txt.units/$unit.done" ] || fail "unit $unit is not done"; done
cmp sieve.txt straight/sieve.txt || fail "the merged sieve differs from the straight run's"

# The least factor of each term among the units' lines is the straight run's.
least() { awk '{ if (!($3 in p) || $1 < p[$3]) p[$3] = $1 } END { for (t in p) print p[t], "|", t }' "$@" | sort; }
diff <(least sieve.txt.units/*.factors) <(sort straight/tvfactors.txt) >/dev/null || fail "the units' factors differ"
echo "8 units on a one-node cluster, task $victim requeued and resumed; the merged sieve is the straight run's"

# A campaign of long units, each of which would run for hours.
mkdir long
cp sieve.txt long/
submitted=$(TOLVANE="$tolvane" TOLVANE_NOTICE=170 timeout 60 "$source_dir/contrib/slurm/tolvane-slurm" long/sieve.txt 8 1e13 --time=10)
echo "$submitted"
long=$(sed -n 's/.*job array \([0-9]*\) .*/\1/p' <<<"$submitted")
[ -n "$long" ] || fail "no job ids in: $submitted"

# Its time limit brought within TOLVANE_NOTICE, a task gets USR1 from Slurm
# (within half a minute), saves and requeues itself.
timed=$(running_task long/sieve.txt "$long") || fail "no long task was seen running"
operator scontrol update JobId="${long}_${timed}" TimeLimit=3
for _ in $(seq 900); do
  [ "$(restarts "${long}_${timed}")" -ge 1 ] 2>/dev/null && break
  sleep 0.1
done
[ "$(restarts "${long}_${timed}")" -ge 1 ] 2>/dev/null || fail "task $timed was not requeued before its time limit"
grep -q "because SIGTERM was received" "long/sieve.txt.units/$timed.log" ||
  fail "task $timed did not save: $(cat "long/sieve.txt.units/$timed.log")"
echo "task $timed requeued itself before its time limit"

# A task cancelled alone saves and ends for good.
cancelled=$(running_task long/sieve.txt "$long" "$timed") || fail "no other long task was seen running"
operator scancel "${long}_${cancelled}"
for _ in $(seq 300); do
  [ "$(job_state "${long}_${cancelled}")" = CANCELLED ] && break
  sleep 0.1
done
# The task that takes its place must have begun sieving before it is
# cancelled: tolvane takes SIGTERM as a stop from its first sieving event on,
# which follows its log's "started" line soon (a moment later in a sanitized
# build).
for _ in $(seq 200); do
  running=$(timeout 10 squeue --noheader --array --states=RUNNING --jobs="$long" --format=%K)
  all=1
  for task in $running; do grep -q "started" "long/sieve.txt.units/$task.log" 2>/dev/null || all=0; done
  [ -n "$running" ] && [ $all = 1 ] && break
  sleep 0.05
done
sleep 2

# scancel of the whole array ends every task for good: the running ones save
# and none is requeued, however long one waits.
operator scancel "$long"
for _ in $(seq 100); do
  [ -z "$(timeout 10 squeue --noheader --array --jobs="$long" --format=%i)" ] && break
  sleep 0.1
done
sleep 3
left=$(timeout 10 squeue --noheader --array --jobs="$long" --format="%i %T")
[ -z "$left" ] || fail "tasks left after scancel: $left"
for task in $cancelled $running; do
  grep -q "because SIGTERM was received" "long/sieve.txt.units/$task.log" ||
    fail "task $task did not save when cancelled: $(cat "long/sieve.txt.units/$task.log")"
  [ "$(restarts "${long}_${task}")" = 0 ] || fail "cancelled task $task was requeued"
done
! grep -E -q '^[0-9]+ [|] ' long/sieve.txt.units/slurm-*.out || fail "factor lines in the job output"
echo "task $cancelled and then tasks" $running "cancelled for good"

# A cancelled unit resumes from its checkpoint.
checkpoint=$(sed -n 's/^pmin=\([0-9]*\)$/\1/p' "long/sieve.txt.units/$cancelled.checkpoint")
[ -n "$checkpoint" ] || fail "unit $cancelled has no checkpoint"
"$tolvane" -q -Z --unit "$cancelled" long/sieve.txt &
resumed_pid=$!
for _ in $(seq 300); do
  [ "$(grep -c "started" "long/sieve.txt.units/$cancelled.log")" -ge 2 ] && break
  sleep 0.05
done
[ "$(last_start "long/sieve.txt.units/$cancelled.log")" = "$checkpoint" ] ||
  fail "unit $cancelled did not resume at $checkpoint: $(cat "long/sieve.txt.units/$cancelled.log")"
kill -TERM $resumed_pid
status=0
wait $resumed_pid || status=$?
resumed_pid=""
[ $status = 143 ] || fail "the resumed unit $cancelled ended with status $status"
echo "PASSED: the merged sieve is the straight run's; a task near its time limit requeued itself; cancelled tasks ended for good and resume"
