// Events raised by signals, timers and the factor handling, acted on only
// between primes: the event flags, the signal handlers, the timers, the
// elimination ring and the stop rate. A second signal of a kind already
// pending is absorbed: the run stops once, after saving.
#pragma once

#include <csignal>
#include <cstdint>

#include "run/clock.hpp"
#include "sieve/prime_source.hpp"

enum event_kind {
  EVENT_STARTUP = 0,
  EVENT_SIGTERM,
  EVENT_SIGINT,
  EVENT_REPORT,
  EVENT_SAVE,
  EVENT_EMPTY_SUBSEQUENCE,
  EVENT_KIND_COUNT
};

// Set whenever any event flag is; EVENT_STARTUP and this flag start set.
extern volatile std::sig_atomic_t events_pending;

void raise_event(event_kind kind);  // safe in a signal handler
bool take_event(event_kind kind);
// Acts on every pending event at prime p; a stop (signal, stop rate, no
// sequence left) saves and then throws run_stopped.
void handle_pending_events(uint64_t p);
// remove_empty_subsequences, and the stop when no sequence is left.
void remove_empty_subsequences_or_stop(uint64_t p);
void timer_tick();
// The prime loop of a run: step on state, handle_pending_events before a
// prime while events are pending, timer_tick after every batch.
prime_loop event_loop(void (*step)(sieve_state&, uint64_t), sieve_state& state);
void record_elimination_time();
void reset_timers(uint64_t p);
