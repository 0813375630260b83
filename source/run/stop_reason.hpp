// How a run ended. Every orderly end other than pmax (a signal, the stop
// rate, no sequence left) is decided by the event handling between primes,
// after the stopped report has saved; it unwinds the prime loop as a
// run_stopped, which the sieve driver catches and returns as its result.
#pragma once

enum class stop_reason {
  STOP_PMAX_REACHED,
  STOP_SIGTERM,
  STOP_SIGINT,
  STOP_RATE_EXCEEDED,
  STOP_ALL_ELIMINATED,
};

struct run_stopped {
  stop_reason reason;
};
