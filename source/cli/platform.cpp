// Idle priority and processor affinity on Linux.
//
// On Linux the nice value and the scheduling policy belong to each thread, and
// a thread created later inherits both from its creator; so lowering the main
// thread at start-up lowers every sieve worker too. Nice 19 is the lowest
// priority of the normal policy; SCHED_IDLE then runs the thread only when the
// processor has nothing else to do. Neither call can stop the program: a
// refusal simply leaves the priority as it was.
//
// Affinity: a Linux machine can have more than 32 processors, so any processor
// number the cpu_set_t can hold (0 <= cpu < CPU_SETSIZE) is accepted; others,
// negative ones included, are ignored like a processor the machine does not
// have. Threads created afterwards inherit the mask.
#include "cli/platform.hpp"

#include <sched.h>
#include <sys/resource.h>

void set_idle_priority() {
  (void)setpriority(PRIO_PROCESS, 0, 19);
  sched_param param{};
  param.sched_priority = 0;
  (void)sched_setscheduler(0, SCHED_IDLE, &param);
}

void set_affinity(int cpu) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) return;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  CPU_SET(cpu, &mask);
  (void)sched_setaffinity(0, sizeof mask, &mask);
}
