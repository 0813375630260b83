// The elapsed-time clock of the run control: milliseconds since the process
// started, read from the monotonic clock (never CPU time). A run reads the
// clock through a source of its own, which unit tests may replace to drive
// the timers without waiting.
#pragma once

#include <cstdint>

// A source of elapsed milliseconds since the process started.
using clock_source = uint64_t (*)();

uint64_t monotonic_ms_since_start();
