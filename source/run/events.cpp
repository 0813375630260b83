// Acting on events between primes, and the handlers of SIGINT and SIGTERM.
//
// The handlers only raise flags; everything else happens here, on the main
// thread, at the prime boundary where the prime source calls in, so a save
// or a stop covers exactly the primes below p. The order is fixed: startup
// first (handlers and timers), then the removal of empty subsequences (so a
// save never lists a sequence that has just lost its last term), then the
// stops, SIGTERM before SIGINT, then the report and the timed save.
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
// status 1 then. A periodic save that fails only warns: the next one tries
// again.
#include <csignal>

#include "factors/factor_handling.hpp"
#include "settings/sieve_options.hpp"
#include "run/events.hpp"
#include "run/saves.hpp"
#include "run/stop_reason.hpp"
#include "run/status_reports.hpp"
#include "run/timers.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/table_removals.hpp"
#include "sequences/subsequence.hpp"

namespace {

extern "C" void on_stop_signal(int sig) {
  raise_event(sig == SIGTERM ? EVENT_SIGTERM : EVENT_SIGINT);
}

void set_action(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Restarting interrupted calls keeps a signal from failing a write of the
  // sieve files part-way; the flag is seen at the next prime anyway.
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void install_signal_handlers() {
  set_action(SIGINT, on_stop_signal);
  set_action(SIGTERM, on_stop_signal);
}

[[noreturn]] void stop_by_signal(stop_reason reason, const char* text, uint64_t p) {
  const bool saved = report_stopped(text, p);
  throw run_stopped{{reason, saved}};
}

void report(uint64_t p) {
  const uint32_t now = elapsed_ms();
  progress_figures figures;
  if (!measure_progress(p, now, figures)) return;
  report_progress(p, figures.rate, figures.ms_per_term);
  if (stop_rate_strike(figures.ms_per_term, terms_eliminated)) {
    const bool saved = report_stopped("--stop-rate was exceeded", p);
    throw run_stopped{{stop_reason::STOP_RATE_EXCEEDED, saved}};
  }
  remember_report(p, now);
}

// A periodic save that fails only warns: the next one tries again.
void save(uint64_t p) { (void)save_progress(p); }

}  // namespace

void remove_empty_subsequences_or_stop(uint64_t p) {
  if (remove_empty_subsequences()) return;
  const bool saved = report_stopped("all candidate sequences were eliminated", p);
  throw run_stopped{{stop_reason::STOP_ALL_ELIMINATED, saved}};
}

void run_factor_sink(sieve_state&, uint32_t sub, uint32_t m, uint64_t p) {
  const factor_outcome outcome = report_factor(sub, m, p);
  if (outcome == factor_outcome::kept) return;
  if (subsequence_table[sub].m_count == 0) raise_event(EVENT_EMPTY_SUBSEQUENCE);
  if (outcome == factor_outcome::reported) record_elimination_time();
}

void handle_pending_events(uint64_t p) {
  events_pending = 0;
  if (take_event(EVENT_STARTUP)) {
    if (options.signal_handlers) install_signal_handlers();
    reset_timers(p);
  }
  if (take_event(EVENT_EMPTY_SUBSEQUENCE)) remove_empty_subsequences_or_stop(p);
  if (take_event(EVENT_SIGTERM)) stop_by_signal(stop_reason::STOP_SIGTERM, "SIGTERM was received", p);
  if (take_event(EVENT_SIGINT)) stop_by_signal(stop_reason::STOP_SIGINT, "SIGINT was received", p);
  if (take_event(EVENT_REPORT)) report(p);
  if (take_event(EVENT_SAVE)) save(p);
}

prime_loop event_loop(void (*step)(sieve_state&, uint64_t), sieve_state& state) {
  prime_loop loop;
  loop.step = step;
  loop.state = &state;
  loop.events_pending = &events_pending;
  loop.on_events = [](void*, uint64_t p) { handle_pending_events(p); };
  loop.after_batch = [](void*) { timer_tick(); };
  return loop;
}
