// The command line's handlers of the stop signals (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE). They only raise the process's stop-signal flags, which the run
// reads between primes; the library installs no handler of its own.
#pragma once

#include "run/stop_signals.hpp"

// The flags the handlers raise, one set for the process.
const stop_signals& process_stop_signals();
// Installs the handlers, with interrupted calls restarted. SIGINT and
// SIGTERM are always caught; SIGHUP and SIGPIPE only when they are not
// ignored already (nohup, or a parent that ignores SIGPIPE), and stay
// ignored otherwise.
void install_stop_handlers();
// Raises the flag of standard output closed: the console's hook for a
// write to standard output that failed with EPIPE (context unused).
void note_output_closed(void* context);
