// The state behind the timed events of one run: the report and save
// schedules, the baseline of the last report, the ring of the last 32
// elimination times, the stop-rate strikes, and the clock they are read from.
// handle_pending_events drives the report through these; they are separate
// so that the arithmetic can be tested on its own.
#pragma once

#include <array>
#include <cstdint>

#include "run/clock.hpp"
#include "run/event_flags.hpp"
#include "settings/sieve_options.hpp"

inline constexpr uint32_t timer_never = 0xFFFFFFFFu;
inline constexpr uint32_t elimination_ring_size = 32;

struct progress_figures {
  uint32_t rate = 0;         // growth of p per second since the last report
  uint32_t ms_per_term = 0;  // 0: no estimate yet
  // The same time per term in seconds, not cut to whole milliseconds, and
  // in processor seconds (the wall-clock time per term times the processors
  // the process kept busy since the last report); 0: no estimate yet.
  double seconds_per_term = 0.0;
  double cpu_seconds_per_term = 0.0;
};

struct run_timers {
  // Due times in elapsed seconds, timer_never when off.
  uint32_t next_report = timer_never;
  uint32_t next_save = timer_never;
  uint64_t last_report_p = 0;
  uint32_t last_report_ms = 0;
  uint64_t last_report_cpu_us = 0;
  int strikes = 0;
  int cpu_strikes = 0;
  std::array<uint32_t, elimination_ring_size> ring{};
  uint32_t ring_index = 0;
  bool ring_wrapped = false;
  // The run's clock, which tests may replace.
  clock_source clock = monotonic_ms_since_start;
  cpu_clock_source cpu_clock = process_cpu_us;

  uint64_t elapsed_ms_total() const { return clock(); }
  // The total truncated to 32 bits, and the total in whole seconds.
  uint32_t elapsed_ms() const { return static_cast<uint32_t>(elapsed_ms_total()); }
  uint32_t elapsed_seconds() const { return static_cast<uint32_t>(elapsed_ms_total() / 1000u); }

  // The schedules from now, the baseline (p, now) and no strikes: the start
  // of the sieving.
  void reset_timers(uint64_t p, const sieve_options& options);
  // Raises EVENT_SAVE and EVENT_REPORT when due.
  void timer_tick(const sieve_options& options, run_events& events);
  // Puts the time of a reported elimination in the ring.
  void record_elimination_time();
  // Milliseconds per eliminated term at time now: over the last 32 reported
  // eliminations once there were that many, else the average since the start.
  uint32_t time_per_term(uint32_t now) const;
  // The same in seconds, not cut to whole milliseconds.
  double seconds_per_term(uint32_t now) const;
  // The figures of a report at prime p and time now; false when now is the
  // time of the last report (the report is skipped).
  bool measure_progress(uint64_t p, uint32_t now, progress_figures& figures) const;
  // Makes (p, now) and the processor time used so far the baseline of the
  // next report.
  void remember_report(uint64_t p, uint32_t now);
  // The stop-rate test of one report; true when the run must stop (the third
  // report in a row above the stop rate with more than two terms eliminated).
  bool stop_rate_strike(uint32_t ms_per_term, uint32_t eliminated, const sieve_options& options);
  // The same test of the processor time per term against --stop-cpu, with
  // strikes of its own.
  bool stop_cpu_strike(double cpu_seconds_per_term, uint32_t eliminated, const sieve_options& options);
};
