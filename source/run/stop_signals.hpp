// The flags of the stops that come from outside the run: SIGTERM, SIGINT,
// SIGHUP, SIGPIPE, and standard output found closed by a write that failed
// with EPIPE while SIGPIPE is ignored. They belong to the process: whoever
// installs the signal handlers (the command line) owns one set, its handlers
// and its console raise the flags, and every run given the set reads it
// after each batch of primes and stops before the next prime once any flag
// is up. A run never clears them and never installs a handler itself.
#pragma once

#include <csignal>

struct stop_signals {
  volatile std::sig_atomic_t sigterm = 0;
  volatile std::sig_atomic_t sigint = 0;
  volatile std::sig_atomic_t sighup = 0;
  volatile std::sig_atomic_t sigpipe = 0;
  volatile std::sig_atomic_t output_closed = 0;
  volatile std::sig_atomic_t raised = 0;  // set with any, read after every batch

  // Safe in a signal handler; sig is one of the four signals.
  void raise(int sig) {
    if (sig == SIGTERM) sigterm = 1;
    else if (sig == SIGHUP) sighup = 1;
    else if (sig == SIGPIPE) sigpipe = 1;
    else sigint = 1;
    raised = 1;
  }
  void raise_output_closed() {
    output_closed = 1;
    raised = 1;
  }
};
