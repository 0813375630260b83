// The event flags: set by the signal handlers, the timers and the factor
// sink, and acted on only between primes. events_pending is set whenever
// any flag is; EVENT_STARTUP and events_pending start set.
#pragma once

#include <csignal>

enum event_kind {
  EVENT_STARTUP = 0,
  EVENT_SIGTERM,
  EVENT_SIGINT,
  EVENT_REPORT,
  EVENT_SAVE,
  EVENT_EMPTY_SUBSEQUENCE,
  EVENT_KIND_COUNT
};

// The flags of one run. Each is a volatile sig_atomic_t, so that a signal
// handler may raise them.
struct run_events {
  volatile std::sig_atomic_t event_flags[EVENT_KIND_COUNT] = {1, 0, 0, 0, 0, 0};
  volatile std::sig_atomic_t events_pending = 1;
};

// Transitional: the one process-wide flag set.
extern run_events process_events;
inline auto& events_pending = process_events.events_pending;

void raise_event(event_kind kind);  // safe in a signal handler
bool take_event(event_kind kind);
