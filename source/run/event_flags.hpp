// The event flags of one run: set by the timers and the factor sink, and
// acted on only between primes. events_pending is set whenever any flag is;
// EVENT_STARTUP and events_pending start set. The stop signals are flags of
// the process, not of a run (run/stop_signals.hpp).
#pragma once

#include <csignal>

enum event_kind {
  EVENT_STARTUP = 0,
  EVENT_REPORT,
  EVENT_SAVE,
  EVENT_EMPTY_SUBSEQUENCE,
  EVENT_KIND_COUNT
};

// events_pending is what the prime source reads before every prime, in the
// form it reads the stop signals' flag.
struct run_events {
  volatile std::sig_atomic_t event_flags[EVENT_KIND_COUNT] = {1, 0, 0, 0};
  volatile std::sig_atomic_t events_pending = 1;

  void raise_event(event_kind kind);
  bool take_event(event_kind kind);
};
