// Everything that depends only on the current subsequences, not on the prime:
// filter classes and prime filter, baby and giant step counts, the selected
// 64-bit step and preparation, the work arrays and the hashtable. Also the
// small-prime limit between the two phases.
#pragma once

#include <cstdint>

#include "sieve/sieve_plan.hpp"
#include "sieve/sieve_state.hpp"

uint32_t small_prime_limit();

// Sets up the plan (read-only from here until the next set-up) and sizes
// state (work arrays, hashtable) for it; state then reads the plan.
void bsgs_setup(sieve_plan& plan, sieve_state& state);
// Sizes an additional worker's state for plan, and makes it read plan.
void bsgs_prepare_state(const sieve_plan& plan, sieve_state& state);
void bsgs_teardown(sieve_state& state);
