// The command line's handlers of SIGINT and SIGTERM. They only raise the
// process's stop-signal flags, which the run reads between primes; the
// library installs no handler of its own.
#pragma once

#include "run/stop_signals.hpp"

// The flags the handlers raise, one set for the process.
const stop_signals& process_stop_signals();
// Installs both handlers, with interrupted calls restarted.
void install_stop_handlers();
