// One whole sieve over the prime range: set-up, the small-prime phase, the
// re-split, the 64-bit phase, and the final report and files. Returns how
// the run ended and whether its last save wrote every file; every end has
// saved and logged through the stopped report.
#pragma once

#include "run/sieve_run.hpp"
#include "run/stop_reason.hpp"

run_end run_sieve(sieve_run& run);
