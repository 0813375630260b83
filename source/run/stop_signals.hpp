// The flags of the stop signals, SIGTERM and SIGINT. They belong to the
// process: whoever installs the signal handlers (the command line) owns one
// set and its handlers raise the flags, and every run given the set reads it
// after each batch of primes and stops before the next prime once either
// flag is up. A run never clears them
// and never installs a handler itself.
#pragma once

#include <csignal>

struct stop_signals {
  volatile std::sig_atomic_t sigterm = 0;
  volatile std::sig_atomic_t sigint = 0;
  volatile std::sig_atomic_t raised = 0;  // set with either, read after every batch

  // Safe in a signal handler.
  void raise(int sig) {
    if (sig == SIGTERM) sigterm = 1;
    else sigint = 1;
    raised = 1;
  }
};
