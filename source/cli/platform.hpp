// Scheduling calls mapped to Linux: idle priority (nice 19 for the process and
// SCHED_IDLE for the thread) and processor affinity. Results are not examined.
#pragma once

void set_idle_priority();
void set_affinity(int cpu);
