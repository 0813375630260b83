// The event flags. Signal handlers write them and the main thread reads and
// clears them, so each is a volatile sig_atomic_t and raising one is two
// plain stores. The startup event is pending before anything else happens.
//
// take_event reads a flag and then clears it; a raise of the same kind that
// lands between the two is merged into the one being taken, which is the
// intended absorption of a repeated signal. A raise of a kind not yet taken
// leaves both its flag and events_pending set, so nothing is lost.
#include "run/event_flags.hpp"

run_events process_events;

namespace {

auto& event_flags = process_events.event_flags;

}  // namespace

void raise_event(event_kind kind) {
  event_flags[kind] = 1;
  events_pending = 1;
}

bool take_event(event_kind kind) {
  const bool raised = event_flags[kind] != 0;
  if (raised) event_flags[kind] = 0;
  return raised;
}
