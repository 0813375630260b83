// Events raised by signals, timers and the factor handling, acted on only
// between primes; the elapsed-time clock, the timers, the elimination ring
// and the stop rate.
#pragma once

#include <csignal>
#include <cstdint>

enum event_kind {
  EVENT_STARTUP = 0,
  EVENT_SIGTERM,
  EVENT_SIGINT,
  EVENT_REPORT,
  EVENT_SAVE,
  EVENT_EMPTY_SUBSEQUENCE,
  EVENT_KIND_COUNT
};

extern volatile std::sig_atomic_t events_pending;

void raise_event(event_kind kind);  // safe in a signal handler
bool take_event(event_kind kind);
void handle_pending_events(uint64_t p);
void timer_tick();
void record_elimination_time();
void reset_timers(uint64_t p);

// Monotonic elapsed time since the process started.
uint64_t elapsed_ms_total();
uint32_t elapsed_ms();
uint32_t elapsed_seconds();
