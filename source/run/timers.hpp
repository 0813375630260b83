// The state behind the timed events: the report and save schedules, the
// baseline of the last report, the ring of the last 32 elimination times and
// the stop-rate strikes. handle_pending_events drives the report through
// these; they are separate so that the arithmetic can be tested on its own.
#pragma once

#include <array>
#include <cstdint>

#include "run/clock.hpp"

inline constexpr uint32_t timer_never = 0xFFFFFFFFu;
inline constexpr uint32_t elimination_ring_size = 32;

// The timers of one run: the due times, the baseline of the last report,
// the stop-rate strikes, the elimination ring, and the clock they read.
struct run_timers {
  uint32_t next_report = timer_never;
  uint32_t next_save = timer_never;
  uint64_t last_report_p = 0;
  uint32_t last_report_ms = 0;
  int strikes = 0;
  std::array<uint32_t, elimination_ring_size> ring{};
  uint32_t ring_index = 0;
  bool ring_wrapped = false;
  clock_source clock = monotonic_ms_since_start;
};

struct progress_figures {
  uint32_t rate = 0;         // growth of p per second since the last report
  uint32_t ms_per_term = 0;  // 0: no estimate yet
};

// The run's clock; nullptr restores the monotonic clock.
void set_clock_source(clock_source source);
uint64_t elapsed_ms_total();
// The total truncated to 32 bits, and the total in whole seconds.
uint32_t elapsed_ms();
uint32_t elapsed_seconds();

// Due times in elapsed seconds, timer_never when off.
uint32_t next_report_time();
uint32_t next_save_time();

// Puts the time of a reported elimination in the ring.
void record_elimination_time();
// Milliseconds per eliminated term at time now: over the last 32 reported
// eliminations once there were that many, else the average since the start.
uint32_t time_per_term(uint32_t now);
// The figures of a report at prime p and time now; false when now is the
// time of the last report (the report is skipped).
bool measure_progress(uint64_t p, uint32_t now, progress_figures& figures);
// Makes (p, now) the baseline of the next report.
void remember_report(uint64_t p, uint32_t now);
// The stop-rate test of one report; true when the run must stop (the third
// report in a row above the stop rate with more than two terms eliminated).
bool stop_rate_strike(uint32_t ms_per_term, uint32_t eliminated);

// Back to the state of a fresh process: no schedules, an empty ring, no
// strikes. For tests that drive the timers more than once.
void clear_timer_state();
