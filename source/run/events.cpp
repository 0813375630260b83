// Acting on events between primes.
//
// Everything happens here, on the main thread, at the prime boundary where
// the prime source calls in, so a save or a stop covers exactly the primes
// below p. The order is fixed: startup first (the start hook, where the
// command line installs its signal handlers, and the timers), then the
// removal of empty subsequences (so a save never lists a sequence that has
// just lost its last term), then the stops in the order SIGTERM, SIGINT,
// SIGHUP, SIGPIPE, standard output closed (a caught SIGPIPE comes with the
// EPIPE that raises the last, and names the stop), then a stop request, then
// the report and the timed save.
//
// A stop saves through report_stopped and then unwinds the prime loop with
// the reason (run_stopped); the command line ends the process by the signal
// itself, as its parent expects. A second signal of the same kind
// that arrives before the first is handled only sets the flag again and is
// absorbed; one that arrives while the stop is saving is absorbed too.
// When that save fails, the report's error line says so and the command
// line still ends the process by the signal: the parent asked for the end
// and is owed it, and a shell stops a script after Ctrl-C only when its
// child died by SIGINT (an exit status would let the script carry on); the
// files are as the last good save left them. The other stops end with
// status 1 then; a stop by standard output closed does in any case, as
// SIGPIPE was ignored. A periodic save that fails only warns: the next one
// tries again. Each report and save first makes sure the run still holds
// its locks (keep_run_locks).
#include "run/events.hpp"

#include <atomic>
#include <cmath>
#include <csignal>
#include <string>

#include "arith/nearest_rounding.hpp"
#include "factors/factor_handling.hpp"
#include "run/run_file_locks.hpp"
#include "run/saves.hpp"
#include "run/stop_reason.hpp"
#include "run/status_reports.hpp"
#include "run/timers.hpp"
#include "sequences/table_removals.hpp"

namespace {

uint32_t whole_ms(double seconds) {
  const nearest_rounding nearest;
  const double ms = std::round(seconds * 1000.0);
  return ms >= 4294967295.0 ? 4294967295u : ms > 0 ? static_cast<uint32_t>(ms) : 0u;
}

[[noreturn]] void stop_by_signal(sieve_run& run, stop_reason reason, const char* text, uint64_t p) {
  const bool saved = report_stopped(run, text, p);
  throw run_stopped{{reason, saved}};
}

void report(sieve_run& run, uint64_t p) {
  keep_run_locks(run);
  const uint32_t now = run.timers.elapsed_ms();
  progress_figures figures;
  if (!run.timers.measure_progress(p, now, figures)) return;
  const std::string extra = run.progress.report(p, run.timers.elapsed_ms_total(), figures);
  // The processor time is shown where a stop rule is set in it.
  const uint32_t cpu_ms = run.options.stop_cpu_ms != 0 ? whole_ms(figures.cpu_seconds_per_term) : 0;
  report_progress(run, p, figures.rate, figures.ms_per_term, extra.c_str(), cpu_ms);
  if (run.options.on_report) run.options.on_report(p, figures.rate, figures.ms_per_term);
  const uint32_t eliminated = run.sequences.terms_eliminated;
  const bool wall_stop = run.timers.stop_rate_strike(figures.ms_per_term, eliminated, run.options);
  const bool cpu_stop = run.timers.stop_cpu_strike(figures.cpu_seconds_per_term, eliminated, run.options);
  if (wall_stop || cpu_stop) {
    const bool saved = report_stopped(run, wall_stop ? "--stop-rate was exceeded" : "--stop-cpu was exceeded", p);
    throw run_stopped{{stop_reason::STOP_RATE_EXCEEDED, saved}};
  }
  run.timers.remember_report(p, now);
}

// A periodic save that fails only warns: the next one tries again.
void save(sieve_run& run, uint64_t p) {
  keep_run_locks(run);
  (void)save_progress(run, p);
  run.progress.save(p);
}

}  // namespace

void remove_empty_subsequences_or_stop(sieve_run& run, uint64_t p) {
  if (remove_empty_subsequences(run.sequences, run.out)) return;
  const bool saved = report_stopped(run, "all candidate sequences were eliminated", p);
  throw run_stopped{{stop_reason::STOP_ALL_ELIMINATED, saved}};
}

void run_factor_sink(sieve_state& state, uint32_t sub, uint32_t m, uint64_t p) {
  sieve_run& run = *static_cast<sieve_run*>(state.sink_context);
  const factor_outcome outcome = run.factors.report_factor(sub, m, p);
  if (outcome == factor_outcome::FACTOR_KEPT) return;
  if (run.sequences.subsequence_table[sub].m_count == 0) run.events.raise_event(EVENT_EMPTY_SUBSEQUENCE);
  if (outcome == factor_outcome::FACTOR_REPORTED) run.timers.record_elimination_time();
}

void handle_pending_events(sieve_run& run, uint64_t p) {
  run.events.events_pending = 0;
  if (run.events.take_event(EVENT_STARTUP)) {
    if (run.on_sieving_start != nullptr) run.on_sieving_start(run.hook_context);
    run.timers.reset_timers(p, run.options);
  }
  if (run.events.take_event(EVENT_EMPTY_SUBSEQUENCE)) remove_empty_subsequences_or_stop(run, p);
  if (run.signals != nullptr) {
    const stop_signals& stops = *run.signals;
    if (stops.sigterm) stop_by_signal(run, stop_reason::STOP_SIGTERM, "SIGTERM was received", p);
    if (stops.sigint) stop_by_signal(run, stop_reason::STOP_SIGINT, "SIGINT was received", p);
    if (stops.sighup) stop_by_signal(run, stop_reason::STOP_SIGHUP, "SIGHUP was received", p);
    if (stops.sigpipe) stop_by_signal(run, stop_reason::STOP_SIGPIPE, "SIGPIPE was received", p);
    if (stops.output_closed)
      stop_by_signal(run, stop_reason::STOP_OUTPUT_CLOSED, "standard output was closed", p);
  }
  if (run.stop_requested.exchange(false, std::memory_order_relaxed))
    stop_by_signal(run, stop_reason::STOP_REQUESTED, "a stop was requested", p);
  if (run.events.take_event(EVENT_REPORT)) report(run, p);
  if (run.events.take_event(EVENT_SAVE)) save(run, p);
}

prime_loop event_loop(sieve_run& run, void (*step)(sieve_state&, uint64_t), sieve_state& state) {
  prime_loop loop;
  loop.step = step;
  loop.state = &state;
  loop.events_pending = &run.events.events_pending;
  loop.on_events = [](void* context, uint64_t p) { handle_pending_events(*static_cast<sieve_run*>(context), p); };
  // The stop signals are looked at once per batch: a second flag read
  // before every prime would cost the prime loop more than the batch's
  // delay costs a stop. Once raised, they make the run's events pending, so
  // the stop comes before the next prime.
  loop.after_batch = [](void* context) {
    sieve_run& run = *static_cast<sieve_run*>(context);
    run.timers.timer_tick(run.options, run.events);
    if (run.signals != nullptr && run.signals->raised) run.events.events_pending = 1;
    if (run.stop_requested.load(std::memory_order_relaxed)) run.events.events_pending = 1;
  };
  loop.context = &run;
  return loop;
}
