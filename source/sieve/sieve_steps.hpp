// The sieve steps: one prime each, every solution (subsequence, m) of the
// discrete logarithm handed to the state's sink. The small-prime step works
// in 32-bit arithmetic and learns the order of b^Q; the 64-bit steps run
// under rounding toward zero for primes above the small-prime limit.
#pragma once

#include <cstdint>

#include "sieve/sieve_state.hpp"

void sieve_small_prime(sieve_state& state, uint64_t p);
void sieve_prime_64(sieve_state& state, uint64_t p);
void sieve_prime_64_filtered(sieve_state& state, uint64_t p);

// Per-prime preparations of the 64-bit steps. The unfiltered ones return the
// subsequence count; the filtered ones the number of active entries.
uint32_t prepare_direct(sieve_state& state, uint64_t p);
uint32_t prepare_reducing(sieve_state& state, uint64_t p);
uint32_t prepare_filtered_direct(sieve_state& state, uint64_t p);
uint32_t prepare_filtered_reducing(sieve_state& state, uint64_t p);

// Fills the hashtable with h*G^i; returns the order of G if at most
// baby_count, else 0.
uint32_t baby_steps_64(sieve_state& state, uint64_t G, uint64_t h, uint64_t p);
