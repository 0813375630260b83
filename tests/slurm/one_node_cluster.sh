#!/usr/bin/env bash
# Starting and stopping a one-node Slurm cluster for the tests: munged,
# slurmctld and slurmd as root, every file of theirs (key, sockets, state,
# spool, logs, slurm.conf) in the directory $cluster, the daemons stopped by
# their own pids. Sourced; cluster_start sets SLURM_CONF for the commands.

cluster_pids=()

cluster_stop() {
  if [ -n "${SLURM_CONF-}" ]; then scancel --quiet --user=root 2>/dev/null || true; fi
  local pid
  for pid in "${cluster_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${cluster_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  cluster_pids=()
}

# cluster_start DIR CPUS
cluster_start() {
  cluster=$1
  local cpus=$2 host
  host=$(hostname -s)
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
SlurmctldPort=16817
SlurmdPort=16818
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
    if sinfo --noheader --states=idle --format=%n 2>/dev/null | grep -q .; then return 0; fi
    sleep 0.2
  done
  echo "the one-node cluster did not come up; its logs:" >&2
  tail -n 20 "$cluster"/*.log >&2
  return 1
}
