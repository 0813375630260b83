// Ending by the signal that stopped the run.
#include "cli/signal_exit.hpp"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

void end_by_signal(int sig) {
  // Death by a signal skips stdio's flush at exit, so buffered output must go out first.
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, sig);
  // Were the signal still blocked, raise would leave it pending and control would reach _exit.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(sig);
  _exit(128 + sig);
}
