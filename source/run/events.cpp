// Acting on events between primes, and the handlers of SIGINT and SIGTERM.
//
// The handlers only raise flags; everything else happens here, on the main
// thread, at the prime boundary where the prime source calls in, so a save
// or a stop covers exactly the primes below p. The order is fixed: startup
// first (handlers and timers), then the removal of empty subsequences (so a
// save never lists a sequence that has just lost its last term), then the
// stops, SIGTERM before SIGINT, then the report and the timed save.
//
// A stop by a signal saves through report_stopped, flushes the console
// streams, restores the default action, unblocks the signal and raises it,
// so the process ends by that signal as its parent expects. Should the
// signal still not end the process, it exits with 128 plus the signal
// number, the status a shell would show. A second signal of the same kind
// that arrives before the first is handled only sets the flag again and is
// absorbed; one that arrives while the stop is saving is absorbed too.
// When that save fails, the report's error line says so and the process
// still ends by the signal: the parent asked for the end and is owed it, and
// a shell stops a script after Ctrl-C only when its child died by SIGINT
// (an exit status would let the script carry on); the files are as the last
// good save left them. The other stops end with status 1 then. A periodic
// save that fails only warns: the next one tries again.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "factors/factor_handling.hpp"
#include "files/checkpoint_file.hpp"
#include "run/events.hpp"
#include "run/status_reports.hpp"
#include "run/timers.hpp"
#include "sequences/sequence_table.hpp"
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

[[noreturn]] void stop_by_signal(int sig, const char* reason, uint64_t p) {
  (void)report_stopped(reason, p);
  std::fflush(stdout);
  std::fflush(stderr);
  set_action(sig, SIG_DFL);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(sig);
  _exit(128 + sig);
}

void report(uint64_t p) {
  const uint32_t now = elapsed_ms();
  progress_figures figures;
  if (!measure_progress(p, now, figures)) return;
  report_progress(p, figures.rate, figures.ms_per_term);
  if (stop_rate_strike(figures.ms_per_term, terms_eliminated)) {
    std::exit(report_stopped("--stop-rate was exceeded", p) ? 0 : 1);
  }
  remember_report(p, now);
}

void save(uint64_t p) {
  // The factors below p must be on disk before a file says to resume at p.
  sync_factors_file();
  (void)write_checkpoint(p);
}

}  // namespace

void handle_pending_events(uint64_t p) {
  events_pending = 0;
  if (take_event(EVENT_STARTUP)) {
    install_signal_handlers();
    reset_timers(p);
  }
  if (take_event(EVENT_EMPTY_SUBSEQUENCE)) remove_empty_subsequences(p);
  if (take_event(EVENT_SIGTERM)) stop_by_signal(SIGTERM, "SIGTERM was received", p);
  if (take_event(EVENT_SIGINT)) stop_by_signal(SIGINT, "SIGINT was received", p);
  if (take_event(EVENT_REPORT)) report(p);
  if (take_event(EVENT_SAVE)) save(p);
}
