// Report and save schedules, the elimination ring and the stop-rate strikes.
//
// Due times are whole elapsed seconds. A due time advances from its old value,
// not from the time of the tick, so the schedule keeps its phase however late
// a tick comes; a due time still in the past after one advance fires again at
// the next tick. Sums that would pass 2^32-1 seconds mean "never" instead of
// wrapping to a time in the past (which would fire at every tick).
//
// The time per eliminated term comes from a ring of the elapsed milliseconds
// of the last 32 reported eliminations: once it has wrapped, the entry about
// to be overwritten is the one written 32 eliminations ago. Before that the
// average since the start of the process is the estimate. Whether the ring has
// wrapped is kept as a count, so an elimination at millisecond 0 is not taken
// for an unused entry.
//
// The processor time per term is the wall-clock time per term times the
// processors the process kept busy over the stretch since the last report
// (processor time used over elapsed time): a slower wall clock per term
// because the machine is loaded or the threads are fewer comes with fewer
// busy processors, so the product stays what one term costs in one core's
// time. It is rounded to six significant digits, as much as a measurement
// of it means.
#include "run/timers.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "arith/nearest_rounding.hpp"

namespace {

uint32_t due_after(uint64_t start, uint32_t step) {
  const uint64_t due = start + step;
  return due >= timer_never ? timer_never : static_cast<uint32_t>(due);
}

void fire_if_due(uint32_t now, uint32_t& due, uint32_t step, event_kind kind, run_events& events) {
  if (due == timer_never || now < due) return;
  due = due_after(due, step);
  events.raise_event(kind);
}

double six_digits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return std::strtod(text, nullptr);
}

}  // namespace

void run_timers::reset_timers(uint64_t p, const sieve_options& options) {
  remember_report(p, elapsed_ms());
  strikes = 0;
  cpu_strikes = 0;
  const uint32_t now = elapsed_seconds();
  next_save = options.save_seconds != 0 ? due_after(now, options.save_seconds) : timer_never;
  // With -q and no stop rate nobody would see or act on a report, unless
  // a status file or chart is kept from the reports or a hook watches them.
  next_report = (options.stop_rate_ms != 0 || options.stop_cpu_ms != 0 || options.verbosity != 0 || options.status_file != nullptr ||
                 options.chart_file != nullptr || options.on_report)
                    ? due_after(now, options.report_seconds)
                    : timer_never;
}

void run_timers::timer_tick(const sieve_options& options, run_events& events) {
  const uint32_t now = elapsed_seconds();
  fire_if_due(now, next_save, options.save_seconds, EVENT_SAVE, events);
  fire_if_due(now, next_report, options.report_seconds, EVENT_REPORT, events);
}

void run_timers::record_elimination_time() {
  ring[ring_index] = elapsed_ms();
  if (++ring_index == elimination_ring_size) {
    ring_index = 0;
    ring_wrapped = true;
  }
}

uint32_t run_timers::time_per_term(uint32_t now) const {
  if (ring_wrapped) return (now - ring[ring_index]) / elimination_ring_size;
  if (ring_index != 0) return now / ring_index;
  return 0;
}

double run_timers::seconds_per_term(uint32_t now) const {
  const nearest_rounding nearest;
  const uint32_t window = ring_wrapped ? now - ring[ring_index] : now;
  const uint32_t terms = ring_wrapped ? elimination_ring_size : ring_index;
  return terms != 0 ? static_cast<double>(window) / (terms * 1000.0) : 0.0;
}

bool run_timers::measure_progress(uint64_t p, uint32_t now, progress_figures& figures) const {
  if (now == last_report_ms) return false;
  figures.ms_per_term = time_per_term(now);
  const uint32_t interval = now - last_report_ms;
  {
    const nearest_rounding nearest;
    figures.seconds_per_term = seconds_per_term(now);
    const uint64_t cpu_now = cpu_clock();
    const double busy = cpu_now > last_report_cpu_us
                            ? static_cast<double>(cpu_now - last_report_cpu_us) / (interval * 1000.0)
                            : 0.0;
    figures.cpu_seconds_per_term = six_digits(figures.seconds_per_term * busy);
  }
  const uint64_t rate = (p - last_report_p) * 1000u / interval;
  // A rate beyond 32 bits is shown as the largest value rather than wrapped.
  figures.rate = rate > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                              : static_cast<uint32_t>(rate);
  return true;
}

void run_timers::remember_report(uint64_t p, uint32_t now) {
  last_report_p = p;
  last_report_ms = now;
  last_report_cpu_us = cpu_clock();
}

bool run_timers::stop_rate_strike(uint32_t ms_per_term, uint32_t eliminated, const sieve_options& options) {
  if (options.stop_rate_ms == 0 || eliminated <= 2) return false;
  if (ms_per_term <= options.stop_rate_ms) {
    strikes = 0;
    return false;
  }
  return ++strikes > 2;
}

bool run_timers::stop_cpu_strike(double cpu_seconds_per_term, uint32_t eliminated, const sieve_options& options) {
  if (options.stop_cpu_ms == 0 || eliminated <= 2) return false;
  const nearest_rounding nearest;
  if (!(cpu_seconds_per_term * 1000.0 > options.stop_cpu_ms)) {
    cpu_strikes = 0;
    return false;
  }
  return ++cpu_strikes > 2;
}
