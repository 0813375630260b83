// Elapsed time for reports, timers and the stop rate. CLOCK_MONOTONIC gives
// wall time that no clock adjustment moves backwards; clock() would count CPU
// time on Linux, which an idle-priority process may get far less of than the
// wall clock advances. The origin is taken during static initialisation, so
// elapsed time runs from the start of the process. A 64-bit millisecond count
// needs no wrap handling; the 32-bit views truncate it as the timers expect.
// The processor time is CLOCK_PROCESS_CPUTIME_ID, the sum over the threads
// of the process: the unit of one core's seconds, whatever the thread count
// or the machine's load.
#include "run/clock.hpp"

#include <time.h>

namespace {

uint64_t monotonic_now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint64_t process_origin_ms() {
  static const uint64_t origin = monotonic_now_ms();
  return origin;
}

[[maybe_unused]] const uint64_t origin_at_start = process_origin_ms();

}  // namespace

uint64_t monotonic_ms_since_start() { return monotonic_now_ms() - process_origin_ms(); }

uint64_t process_cpu_us() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return static_cast<uint64_t>(used.tv_sec) * 1000000u + static_cast<uint64_t>(used.tv_nsec) / 1000u;
}
