// The clocks of the run control: elapsed milliseconds since the process
// started, read from the monotonic clock, and the processor time the whole
// process (every thread) has used, in microseconds. A run reads both through
// sources of its own, which unit tests may replace to drive the timers
// without waiting.
#pragma once

#include <cstdint>

// A source of elapsed milliseconds since the process started.
using clock_source = uint64_t (*)();

uint64_t monotonic_ms_since_start();

// A source of the process's processor time in microseconds.
using cpu_clock_source = uint64_t (*)();

uint64_t process_cpu_us();
