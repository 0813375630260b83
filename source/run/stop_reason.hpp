// How a run ended. Every orderly end other than pmax (a signal, standard
// output closed, a stop request of the library's caller, the stop rate, no
// sequence left) is decided by the event handling between primes, after the
// stopped report has saved; it unwinds the prime loop as a run_stopped,
// which the sieve driver catches and returns as its result.
#pragma once

enum class stop_reason {
  STOP_PMAX_REACHED,
  STOP_SIGTERM,
  STOP_SIGINT,
  STOP_SIGHUP,
  STOP_SIGPIPE,
  STOP_OUTPUT_CLOSED,
  STOP_REQUESTED,
  STOP_RATE_EXCEEDED,
  STOP_ALL_ELIMINATED,
};

// The reason, and whether the stopped report's save wrote every file (when
// it did not, the report has printed an error line and the files are as the
// last good save left them).
struct run_end {
  stop_reason reason;
  bool saved = true;
};

struct run_stopped {
  run_end end;
};
