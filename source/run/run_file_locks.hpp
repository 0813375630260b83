// The locks of one run on the files it writes. Called once after the
// sequences are checked and before the sieve starts: it locks every file the
// run will replace or append to, ends the run with a fatal error when another
// run holds one, and then removes what interrupted saves of them left.
#pragma once

#include "run/sieve_run.hpp"

// The locks go to run.locks, which holds them until the run is destroyed.
void lock_run_files(sieve_run& run);
