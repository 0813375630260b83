// What a work unit tells the BOINC client as it runs, and the checkpoints the
// client asks for: hung on the run's report hook, which a unit run calls
// between primes, where a save covers exactly the primes below p.
#pragma once

#include "files/work_unit_plan.hpp"
#include "run/sieve_run.hpp"

// Sets run's reports to come every second, with the share of range done
// sent to the client at each and a save of the unit whenever the client says
// it is time to checkpoint (and no save by the run's own timer).
void report_to_client(sieve_run& run, work_unit range);
