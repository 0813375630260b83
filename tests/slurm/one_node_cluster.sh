#!/usr/bin/env bash
# Starting and stopping a one-node Slurm cluster for the tests: munged,
# slurmctld and slurmd as root, every file of theirs (key, sockets, state,
# spool, logs, slurm.conf) in the directory $cluster, on two ports that no
# other program listens on, the daemons stopped by their own pids. Sourced;
# cluster_start sets SLURM_CONF for the commands. Every client command is
# run under a time limit, so that a daemon that does not answer fails the
# test instead of hanging it.

cluster_pids=()

# Whether a program listens on the port of this machine.
port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Cancels every job and waits (at most 20 s) until none is left, so that no
# task outlives the cluster; then stops the daemons, slurmd first: SIGTERM,
# and SIGKILL to whichever is still there after 15 s.
cluster_stop() {
  local pid i
  if [ -n "${SLURM_CONF-}" ] && [ "${#cluster_pids[@]}" != 0 ]; then
    timeout 10 scancel --quiet --user=root 2>/dev/null || true
    for i in $(seq 100); do
      [ -z "$(timeout 5 squeue --noheader --format=%i 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  for ((i = ${#cluster_pids[@]} - 1; i >= 0; --i)); do kill "${cluster_pids[i]}" 2>/dev/null || true; done
  for i in $(seq 150); do
    local alive=0
    for pid in "${cluster_pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.1
  done
  for pid in "${cluster_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${cluster_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  cluster_pids=()
}

# cluster_start DIR CPUS
cluster_start() {
  cluster=$1
  local cpus=$2 host port
  host=$(hostname -s)
  for port in $(seq 16817 2 16999); do
    port_in_use "$port" || port_in_use $((port + 1)) || break
  done
  mkdir -p "$cluster/state" "$cluster/spool"
  chmod 700 "$cluster"
  /usr/sbin/mungekey --create --keyfile="$cluster/munge.key" >/dev/null
  chmod 400 "$cluster/munge.key"
  /usr/sbin/munged --foreground --force --key-file="$cluster/munge.key" --socket="$cluster/munge.socket" \
    --pid-file="$cluster/munged.pid" --log-file="$cluster/munged.log" --seed-file="$cluster/munge.seed" &
  cluster_pids+=($!)
  cat > "$cluster/slurm.conf" <<CONF
ClusterName=tolvanetest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$cluster/munge.socket
CredType=cred/munge
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/slurmctld.log
SlurmdLogFile=$cluster/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$cluster/slurm.conf
  local i
  for i in $(seq 100); do [ -S "$cluster/munge.socket" ] && break; sleep 0.1; done
  /usr/sbin/slurmctld -D -i -f "$SLURM_CONF" &
  cluster_pids+=($!)
  /usr/sbin/slurmd -D -N "$host" -f "$SLURM_CONF" &
  cluster_pids+=($!)
  for i in $(seq 300); do
    if timeout 5 sinfo --noheader --states=idle --format=%n 2>/dev/null | grep -q .; then return 0; fi
    sleep 0.2
  done
  echo "the one-node cluster did not come up; its logs:" >&2
  tail -n 20 "$cluster"/*.log >&2
  return 1
}
