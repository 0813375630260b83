// Everything that depends only on the current subsequences, not on the prime:
// filter classes and prime filter, baby and giant step counts, the selected
// 64-bit steps and preparations (a pair per arithmetic), the work arrays and
// the hashtable. Also the small-prime limit between the two phases.
#pragma once

#include <cstdint>

#include "sieve/sieve_state.hpp"

using sieve_step = void (*)(sieve_state& state, uint64_t p);
using prepare_function = uint32_t (*)(sieve_state& state, uint64_t p);

struct bsgs_plan {
  uint32_t baby_count = 0;
  uint32_t giant_count = 0;
  // giant_count * baby_count (>= number of m), cut where m_min + offset
  // would leave 32 bits; the steps report offsets below it only.
  uint32_t bsgs_span = 0;
  // The 64-bit step and preparation for the primes up to max_sieve_prime
  // (floating_arithmetic), and the same pair for the primes above it
  // (montgomery_arithmetic).
  sieve_step selected_step_64 = nullptr;
  prepare_function selected_prepare = nullptr;
  sieve_step selected_step_montgomery = nullptr;
  prepare_function selected_prepare_montgomery = nullptr;
};

extern bsgs_plan bsgs;  // read-only between bsgs_setup and bsgs_teardown

uint32_t small_prime_limit();

// Sets up the plan and sizes state (work arrays, hashtable) for it.
void bsgs_setup(sieve_state& state);
// Sizes an additional worker's state for the current plan.
void bsgs_prepare_state(sieve_state& state);
void bsgs_teardown(sieve_state& state);
