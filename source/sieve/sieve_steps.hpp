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

// Per-prime preparations of the 64-bit steps, called inside a step (rounding
// toward zero, state.recip_p set for p, p not dividing b). The unfiltered
// ones return the subsequence count; the filtered ones the number of active
// entries.
uint32_t prepare_direct(sieve_state& state, uint64_t p);
uint32_t prepare_reducing(sieve_state& state, uint64_t p);
uint32_t prepare_filtered_direct(sieve_state& state, uint64_t p);
uint32_t prepare_filtered_reducing(sieve_state& state, uint64_t p);

// Fills the hashtable with h*G^i; returns the order of G if at most
// baby_count, else 0.
uint32_t baby_steps_64(sieve_state& state, uint64_t G, uint64_t h, uint64_t p);

// For a prime dividing b, which divides no term with n >= 1: reports the
// n = 0 term k + c of every subsequence with d = 0 that p divides (only when
// m_min = 0).
void report_zero_exponent_terms(sieve_state& state, uint64_t p);

// (-c) mod p, in 0..p-1, for any c.
inline uint64_t negated_residue(int64_t c, uint64_t p) {
  if (c > 0) {
    const uint64_t r = static_cast<uint64_t>(c) % p;
    return r == 0 ? 0 : p - r;
  }
  return (0 - static_cast<uint64_t>(c)) % p;
}
