// The handlers of the stop signals. Restarting interrupted calls keeps a
// signal from failing a write of the sieve files part-way; the flag is seen
// at the next prime anyway.
//
// A broken pipe on standard output (its reader gone: `| head`, or `| tee`
// killed by the same Ctrl-C) stops the run as SIGTERM does, so that it saves
// first: by SIGPIPE when that is caught, and otherwise, with SIGPIPE ignored
// by the parent, by the EPIPE of the write, which the console reports to
// note_output_closed. A signal found ignored keeps being ignored, as the
// parent asked: under nohup a closed terminal is no reason to stop.
#include "cli/stop_handlers.hpp"

#include <csignal>

namespace {

// Written by the handlers (and note_output_closed) only: the one piece of
// state of the process.
stop_signals flags;

extern "C" void on_stop_signal(int sig) { flags.raise(sig); }

bool ignored(int sig) {
  struct sigaction current {};
  return sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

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
  if (!ignored(SIGHUP)) set_action(SIGHUP, on_stop_signal);
  if (!ignored(SIGPIPE)) set_action(SIGPIPE, on_stop_signal);
}

void note_output_closed(void*) { flags.raise_output_closed(); }
