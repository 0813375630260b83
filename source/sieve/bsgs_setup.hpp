// Everything that depends only on the current subsequences, not on the prime:
// filter classes and prime filter, baby and giant step counts, the selected
// 64-bit step and preparation, the work arrays and the hashtable. Also the
// small-prime limit between the two phases.
#pragma once

#include <cstdint>

#include "messages/messages.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/sieve_plan.hpp"
#include "sieve/sieve_state.hpp"

uint32_t small_prime_limit(const sequence_tables& tables);

// Sets up the plan for the subsequences of tables (whose filter codes it
// writes; both are read-only from here until the next set-up) by options
// and sizes state (work arrays, hashtable) for it; state then reads the two.
// The plan is described on out at verbosity 2.
void bsgs_setup(sieve_plan& plan, sequence_tables& tables, const sieve_options& options, const console& out,
                sieve_state& state);
// Sizes an additional worker's state for plan and tables, and makes it read them.
void bsgs_prepare_state(const sieve_plan& plan, const sequence_tables& tables, const sieve_options& options,
                        const console& out, sieve_state& state);
void bsgs_teardown(sieve_state& state);
