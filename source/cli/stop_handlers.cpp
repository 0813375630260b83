// The handlers of the stop signals. Restarting interrupted calls keeps a
// signal from failing a write of the sieve files part-way; the flag is seen
// at the next prime anyway.
#include "cli/stop_handlers.hpp"

#include <csignal>

namespace {

// Written by the handlers only: the one piece of state of the process.
stop_signals flags;

extern "C" void on_stop_signal(int sig) { flags.raise(sig); }

void set_action(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

}  // namespace

const stop_signals& process_stop_signals() { return flags; }

void install_stop_handlers() {
  set_action(SIGINT, on_stop_signal);
  set_action(SIGTERM, on_stop_signal);
}
