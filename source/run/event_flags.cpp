// The event flags of one run. The main thread raises, reads and clears them;
// take_event reads a flag and then clears it, and a raise of a kind not yet
// taken leaves both its flag and events_pending set, so nothing is lost.
#include "run/event_flags.hpp"

void run_events::raise_event(event_kind kind) {
  event_flags[kind] = 1;
  events_pending = 1;
}

bool run_events::take_event(event_kind kind) {
  const bool raised = event_flags[kind] != 0;
  if (raised) event_flags[kind] = 0;
  return raised;
}
