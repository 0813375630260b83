// The elapsed-time clock of the run control: milliseconds since the process
// started, read from the monotonic clock (never CPU time). Unit tests may
// install their own source to drive the timers without waiting.
#pragma once

#include <cstdint>

// A source of elapsed milliseconds since the process started.
using clock_source = uint64_t (*)();

uint64_t monotonic_ms_since_start();
// nullptr restores the monotonic clock.
void set_clock_source(clock_source source);

uint64_t elapsed_ms_total();
// The total truncated to 32 bits, and the total in whole seconds.
uint32_t elapsed_ms();
uint32_t elapsed_seconds();
