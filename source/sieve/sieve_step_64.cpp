// The 64-bit sieve steps: primes above the small-prime limit, below 2^51.
//
// The discrete logarithms G^m = t_j (mod p), G = b^Q, are solved as in the
// small-prime step, but without learning the order from the giant steps: a
// large prime rarely gives a subsequence two solutions in the span, so every
// subsequence is simply looked up in every giant step and every hit is
// reported. Only when the baby steps themselves cycle (the order of G is at
// most baby_count) are the solutions listed by stepping with the order.
//
// Every product is the double-precision quotient estimate of arith64, which
// is exact only under rounding toward zero: the whole body, including the
// factor sink, runs in that mode, and recip_p is computed inside it. A
// multiplier used many times in a row (G in the baby steps, b^(-Q*baby_count)
// in the giant steps) is scaled by recip_p once.
//
// The filtered step searches, per prime, only the subsequences whose filter
// class admits it; the preparation lists them with their subsequence index.
#include <cstdint>

#include "arith/arith64.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/subsequence.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"

namespace {

// A prime of the 64-bit phase exceeds b, but one that divides b has no
// inverse of b and must not reach the preparations.
inline bool divides_base(uint64_t p) { return p <= base_b && base_b % p == 0; }

// Searches the count targets against the baby steps; entry i stands for
// subsequence index_list[i] when filtered, for subsequence i otherwise.
template <bool filtered>
void search(sieve_state& state, uint64_t p, uint32_t count) {
  const double recip_p = state.recip_p;
  const uint32_t baby = bsgs.baby_count;
  const uint32_t giant = bsgs.giant_count;
  const uint64_t span = bsgs.bsgs_span;
  const uint32_t first_m = m_min;
  const uint32_t* subs = state.index_list.data();
  uint64_t* targets = state.targets.data();
  const bsgs_hashtable& table = state.hashtable;

  const uint32_t beta = static_cast<uint32_t>(p > base_b ? base_b : base_b % p);
  const uint64_t G = powmod64(beta, subseq_q, p, recip_p);
  const uint64_t h = powmod64(G, first_m, p, recip_p);
  const uint32_t order = baby_steps_64(state, G, h, p);

  if (order != 0) {
    // The table holds every power of G exactly once.
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t o = table.lookup(targets[i]);
      if (o == hashtable_none) continue;
      const uint32_t sub = filtered ? subs[i] : i;
      for (uint64_t offset = o; offset < span; offset += order)
        state.report(sub, first_m + static_cast<uint32_t>(offset), p);
    }
    return;
  }

  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t o = table.lookup(targets[i]);
    if (o != hashtable_none) state.report(filtered ? subs[i] : i, first_m + o, p);
  }
  if (giant < 2) return;

  const uint64_t mu = powmod64(state.inverse_base_q, baby, p, recip_p);
  const double z = static_cast<double>(static_cast<int64_t>(mu)) * recip_p;
  state.scaled_multiplier = z;
  for (uint32_t s = 1; s < giant; ++s) {
    const uint64_t first_offset = static_cast<uint64_t>(s) * baby;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t t = mulmod64(targets[i], mu, z, p);
      targets[i] = t;
      const uint32_t o = table.lookup(t);
      if (o == hashtable_none) continue;
      // Only the last giant step can reach past a span cut short for a
      // 32-bit m; such a hit names no term.
      const uint64_t offset = first_offset + o;
      if (offset < span) state.report(filtered ? subs[i] : i, first_m + static_cast<uint32_t>(offset), p);
    }
  }
}

}  // namespace

uint32_t baby_steps_64(sieve_state& state, uint64_t G, uint64_t h, uint64_t p) {
  bsgs_hashtable& table = state.hashtable;
  table.clear();
  const double z = static_cast<double>(static_cast<int64_t>(G)) * state.recip_p;
  state.scaled_multiplier = z;
  const uint32_t baby = bsgs.baby_count;
  uint64_t x = h;
  for (uint32_t i = 0; i < baby; ++i) {
    table.insert(x, i);
    x = mulmod64(x, G, z, p);
    if (x == h) return i + 1;
  }
  return 0;
}

void sieve_prime_64(sieve_state& state, uint64_t p) {
  const truncating_mode_scope mode;
  state.recip_p = reciprocal64(p);
  if (divides_base(p)) {
    report_zero_exponent_terms(state, p);
    return;
  }
  const uint32_t count = bsgs.selected_prepare(state, p);
  search<false>(state, p, count);
}

void sieve_prime_64_filtered(sieve_state& state, uint64_t p) {
  const truncating_mode_scope mode;
  state.recip_p = reciprocal64(p);
  if (divides_base(p)) {
    report_zero_exponent_terms(state, p);
    return;
  }
  const uint32_t active = bsgs.selected_prepare(state, p);
  if (active == 0) return;
  search<true>(state, p, active);
}
