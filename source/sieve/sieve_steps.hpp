// The sieve steps: one prime each, every solution (subsequence, m) of the
// discrete logarithm handed to the state's sink. A 64-bit step hands them
// on in the order of the plan's unskipped counts whatever counts it runs
// with (see sieve_plan.hpp). The small-prime step works
// in 32-bit arithmetic and learns the order of b^Q; the 64-bit steps take
// the primes above the small-prime limit, in one of the two arithmetics of
// step_arithmetic.hpp: the plain names run under rounding toward zero for
// primes up to max_sieve_prime (below 2^51), the _montgomery ones exactly
// for the primes above it, up to 2^64 - 1 (they are right for every odd
// prime above the small-prime limit, and run below 2^51 too where the
// set-up estimates them faster).
#pragma once

#include <cstdint>

#include "sieve/sieve_state.hpp"

void sieve_small_prime(sieve_state& state, uint64_t p);
void sieve_prime_64(sieve_state& state, uint64_t p);
void sieve_prime_64_filtered(sieve_state& state, uint64_t p);
void sieve_prime_64_montgomery(sieve_state& state, uint64_t p);
void sieve_prime_64_filtered_montgomery(sieve_state& state, uint64_t p);

// Per-prime preparations of the 64-bit steps, called inside a step of the
// same arithmetic (its mode scope in force, the arithmetic set up for p, p
// not dividing b). The unfiltered ones return the subsequence count; the
// filtered ones the number of active entries.
uint32_t prepare_direct(sieve_state& state, uint64_t p);
uint32_t prepare_reducing(sieve_state& state, uint64_t p);
uint32_t prepare_filtered_direct(sieve_state& state, uint64_t p);
uint32_t prepare_filtered_reducing(sieve_state& state, uint64_t p);
uint32_t prepare_direct_montgomery(sieve_state& state, uint64_t p);
uint32_t prepare_reducing_montgomery(sieve_state& state, uint64_t p);
uint32_t prepare_filtered_direct_montgomery(sieve_state& state, uint64_t p);
uint32_t prepare_filtered_reducing_montgomery(sieve_state& state, uint64_t p);

// The filtered preparations below 2^51 in two halves, for a step that thins
// the list between them (the power-residue skip leaves out entries before
// their targets are formed): listing_of(prepare) is the first half of
// prepare_filtered_direct or _reducing (nullptr for any other), which
// fills index_list as prepare does and everything the targets need, and
// returns the count of entries, or listing_unavailable (having changed
// nothing the step reads) when this set-up forms its targets in another
// way; prepare_listed_targets then forms the targets of index_list[0 ..
// count - 1], any count entries of the list the first half left, in
// order. Both run where prepare runs, floating_arithmetic's.
inline constexpr uint32_t listing_unavailable = 0xFFFFFFFFu;
using prepare_function_type = uint32_t (*)(sieve_state& state, uint64_t p);
prepare_function_type listing_of(prepare_function_type prepare);
void prepare_listed_targets(sieve_state& state, uint64_t p, uint32_t count);

// Fills the hashtable with h*G^i; returns the order of G if at most the
// plan's baby_count, else 0. G and h are residues of the arithmetic's
// representation; the first form is floating_arithmetic's with
// state.recip_p set for p (under rounding toward zero), the second takes
// any arithmetic of step_arithmetic.hpp (instantiated for both).
uint32_t baby_steps_64(sieve_state& state, uint64_t G, uint64_t h, uint64_t p);
template <typename Arithmetic>
uint32_t baby_steps_64(sieve_state& state, uint64_t G, uint64_t h, const Arithmetic& arith);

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
