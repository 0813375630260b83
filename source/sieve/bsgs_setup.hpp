// Everything that depends only on the current subsequences, not on the prime:
// filter classes and prime filter, baby and giant step counts, the selected
// 64-bit step and preparation, the work arrays and the hashtable. Also the
// small-prime limit between the two phases.
#pragma once

#include <cstdint>
#include <vector>

#include "sieve/sieve_state.hpp"

using sieve_step = void (*)(sieve_state& state, uint64_t p);
using prepare_function = uint32_t (*)(sieve_state& state, uint64_t p);

struct bsgs_plan {
  uint32_t baby_count = 0;
  uint32_t giant_count = 0;
  // giant_count * baby_count (>= number of m), cut where m_min + offset
  // would leave 32 bits; the steps report offsets below it only.
  uint32_t bsgs_span = 0;
  sieve_step selected_step_64 = nullptr;
  prepare_function selected_prepare = nullptr;
  // The power-residue skip (sieve/residue_skip): its orders, none when it
  // is off, and the preparation selected_prepare then wraps.
  std::vector<uint32_t> residue_orders;
  prepare_function unskipped_prepare = nullptr;
};

extern bsgs_plan bsgs;  // read-only between bsgs_setup and bsgs_teardown

uint32_t small_prime_limit();

// Sets up the plan and sizes state (work arrays, hashtable) for it.
void bsgs_setup(sieve_state& state);
// Sizes an additional worker's state for the current plan.
void bsgs_prepare_state(sieve_state& state);
void bsgs_teardown(sieve_state& state);
